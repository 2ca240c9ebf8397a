#include "app/run_preview.hpp"

#include <algorithm>
#include <chrono>
#include <future>

#include "app/operations_transfer.hpp"
#include "generator/generate.hpp"
#include "generator/run_settings.hpp"
#include "logger/session_log.hpp"

namespace brevantis {

std::string DeeperFoldersHint(size_t deeper, size_t maxDepth) {
  if (deeper == 0) return {};
  const std::string where = maxDepth <= 2 ? "eine Ebene tiefer" : "mehr als eine Ebene tiefer";
  return std::to_string(deeper) + (deeper == 1 ? " Ordner liegt " : " Ordner liegen ") + where +
         " – ist der Bilderordner richtig gewählt?";
}

Result<nlohmann::ordered_json> PreviewRun(App& app, const front_door::Context&, const Config& config) {
  using Json = nlohmann::ordered_json;
  const auto started = std::chrono::steady_clock::now();
  if (RunSettingsProblem problem; !CheckRunSettings(config.Settings.get(), &problem)) {
    Error error = problem.error;
    if (!problem.notice.empty()) error.message = problem.notice;
    return error;
  }
  const FileValues& settings = *config.Settings;
  // Counted by name and file type as the upload selects, without opening a
  // file: the upload's own look at the contents (the first bytes of every
  // image, the password in every file) would read the whole archive, which
  // a look before the run cannot afford (image files and METS files are the
  // only ones it lets through by name anyway). It walks the tree beside the
  // plan: both are mostly system calls, which two cores share.
  auto uploading = std::async(std::launch::async, [&app, &settings] { return PlanUpload(app, settings); });
  // A log of its own that is never stored: the plan is no run.
  RunServices services;
  services.log = logger::Init();
  services.preview = true;
  auto plan = GenerateMets(settings, services);
  const auto planned = std::chrono::steady_clock::now();
  auto publication = uploading.get();
  if (!plan) return plan.error_value();

  Json units = Json::array();
  size_t matched = 0, deeper = 0, maxDepth = 0;
  for (const auto& unit : plan->planned) {
    if (unit.matched) ++matched;
    if (unit.depth > 1) ++deeper;
    maxDepth = std::max(maxDepth, unit.depth);
    units.push_back({{"folder", unit.folder},
                     {"signature", unit.signature},
                     {"title", unit.title},
                     {"images", unit.images},
                     {"notTaken", unit.notTaken},
                     {"depth", unit.depth},
                     {"matched", unit.matched}});
  }
  Json upload = nullptr;
  if (publication)
    upload = {{"files", publication->files.size()},
              {"bytes", publication->bytes},
              {"leftHome", publication->leftHome.size()},
              {"refused", publication->refused.size()}};
  const size_t folders = plan->planned.size();
  return Json{{"folders", folders},
              {"matched", matched},
              {"unmatched", folders - matched},
              {"deeper", deeper},
              {"hint", DeeperFoldersHint(deeper, maxDepth)},
              {"units", std::move(units)},
              {"foldersWithoutImages", plan->foldersWithoutImages},
              {"notTaken", plan->filesSkipped},
              {"upload", std::move(upload)},
              {"milliseconds", std::chrono::duration_cast<std::chrono::milliseconds>(
                                   std::chrono::steady_clock::now() - started)
                                   .count()},
              {"planMilliseconds",
               std::chrono::duration_cast<std::chrono::milliseconds>(planned - started).count()}};
}

}  // namespace brevantis
