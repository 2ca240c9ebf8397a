// What each key of a settings file means, in the words shown to users: the
// commented template that `brevantis configs template` prints is made from
// it, and docs/settings.md lists the same keys.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace brevantis {

// Every key of the YAML settings file (the connection's keys after
// "ftpconn"), each with a one-line German description, in file order.
const std::vector<std::pair<std::string_view, std::string_view>>& SettingDescriptions();

// A complete settings file with every key at its default, each key under a
// comment that says what it does. Reading it back gives the defaults.
std::string SettingsTemplate();

}  // namespace brevantis
