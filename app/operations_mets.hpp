// METS generation as the bound operations and the command line run it.
#pragma once

#include <cstddef>
#include <functional>

#include "app/run_result.hpp"
#include "generator/generate.hpp"
#include "core/result.hpp"
#include "core/front_door.hpp"
#include "types/settings/config.hpp"

namespace brevantis {

class App;

// Checks the configuration, opens a new session log, runs the generator
// (single job or batch) and, when the configuration enables it, the upload;
// reports to the user interface and stores the log. onFolder is told after
// every folder of the image tree (folders done, folders in all).
// Only one run at a time: a second call while one runs is refused at once
// (code kBusy) and changes nothing. Notices and events go to ctx.
// Every run that is not a dry run leaves its RunResult as the App's last
// run result. A dry run checks, matches and counts the same way and writes nothing: no
// METS file, no finding aid, no stored log, no upload; its summary lists
// what a run would write and link. Without keepBackups the finding aid is
// replaced without the copies beside it (the person chose so).
struct RunChoices {
  bool dryRun = false;
  bool keepBackups = true;
};
Result<RunSummary> CreateMets(App& app, const front_door::Context& ctx, const Config& config,
                              const std::function<void(size_t, size_t)>& onFolder = {}, RunChoices choices = {});

// The upload step of CreateMets, after all METS files are written; outcome
// as UploadFTP fills it.
Status UploadAfterGeneration(App& app, const front_door::Context& ctx, const Config& config,
                             UploadOutcome* outcome = nullptr);

// The configuration with quvstructure, lfdnumber and quvdivider preset from
// how the folder names of its image folder match its finding aid's
// signatures. Never fails: without signatures or folders nothing changes.
Config GetAssertions(const front_door::Context& ctx, Config config);
// The same with the finding aid read from its file instead of the "ead"
// setting, which stays as it is: the page that names the file need not send
// or receive its text.
Config GetAssertionsFromFile(const front_door::Context& ctx, Config config, const std::string& path);

}  // namespace brevantis
