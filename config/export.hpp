// Saving a stored configuration as a YAML settings file, the form that the
// import reads back. The password is never written.
#pragma once

#include <string>
#include <string_view>

#include "config/store.hpp"
#include "core/result.hpp"

namespace brevantis::config {

// The file name stem for a configuration's name: characters that no file
// system or shell takes well in a name (path separators, control
// characters, :*?"<>|) become "_", blanks and dots at either end go, and a
// name that leaves nothing becomes "Konfiguration".
std::string SettingsFileStem(std::string_view name);

// Writes the configuration with that identifier into folder as
// "<stem>.yaml"; when that name is taken, as "<stem>_2.yaml", "<stem>_3.yaml"
// and so on: an existing file is never replaced. Answers the path written.
// NotFound when no such configuration is stored, IOError when the folder
// does not take the file. Tells the user the outcome either way.
// withText false leaves the finding aid's text out ("ead" empty): importing
// the file then reads the finding aid at its eadpath.
Result<std::string> ExportConfig(const Store& store, std::string_view id, const std::string& folder,
                                 bool withText = true);

}  // namespace brevantis::config
