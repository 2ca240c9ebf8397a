// The settings a run cannot start without, checked once before anything is
// read or written. Both front doors (the page's operation and the command
// line) use this one check, so they refuse the same settings in the same
// order and name the same setting.
#pragma once

#include <string>

#include "core/result.hpp"
#include "types/settings/file_values.hpp"

namespace brevantis {

// What the check found wrong: the error (its code, its unchanged text, and
// the settings key in `setting`), plus the two texts the page and the log
// have always shown for it.
struct RunSettingsProblem {
  Error error = Error::InvalidArgument({});
  std::string notice;    // for the page; empty: none
  std::string logEntry;  // for the session log; empty: none
};

// Ok, or the first problem in this order: no settings, ead (the text, or
// eadpath when that names the file), imagefolder (empty, then missing),
// internetdir, metsformat.
Status CheckRunSettings(const FileValues* settings, RunSettingsProblem* problem = nullptr);

}  // namespace brevantis
