// Bringing configurations into the store: a fresh one for the editor, the
// editor's save, and the import of a settings file from a folder.
#pragma once

#include <string>

#include "config/store.hpp"
#include "types/settings/config.hpp"

namespace brevantis::config {

// Default settings named "Neue Konfiguration" under a new identifier; not stored.
Config CreateNewConfig();

// Whether the save compares the finding-aid text with the file at EADPath.
enum class EadPathCheck {
  Compare,      // the text may be older than the file: the file's text wins
  AlreadyRead,  // the text was just read from that file: reading it again changes nothing
};

// The editor's save. Refuses a configuration without identifier, settings,
// finding-aid text, image folder or web folder. When the finding-aid file
// at EADPath differs from the stored text (letter case aside), the file's
// text (its characters as UTF-8, as reading a finding aid gives them) is
// taken. True when the configuration was stored.
bool NewConfig(const Store& store, Config config, EadPathCheck check = EadPathCheck::Compare);

// True when the import of the folder's settings file raised no error.
bool ImportConfigs(const Store& store, const std::string& path);

}  // namespace brevantis::config
