/*
 * Turns the result of a run into the JSON object its readers get, with the failures of the run and
 * of its upload joined in one list.
 */
#include "app/run_result.hpp"

namespace brevantis {

nlohmann::ordered_json ToJson(const RunResult& result) {
  using Json = nlohmann::ordered_json;
  Json failures = Json::array();
  // The run's own failures come first, then the upload's, which are listed whether or not an
  // upload was attempted.
  for (const auto* list : {&result.failures, &result.upload.failures})
    for (const auto& failure : *list) failures.push_back({{"subject", failure.subject}, {"reason", failure.reason}});
  Json upload = nullptr;
  // Null means that no upload was attempted, which differs from one that had nothing to send and
  // reports zero.
  if (result.upload.attempted)
    upload = {{"sent", result.upload.sent},
              {"bytes", result.upload.bytesSent},
              {"unchanged", result.upload.unchanged},
              {"cancelled", result.upload.cancelled}};
  return {{"outcome", result.outcome},
          {"configName", result.configName},
          {"sessionId", result.sessionId},
          {"dryRun", result.dryRun},
          {"metsWritten", result.metsWritten},
          {"unitsLinked", result.unitsLinked},
          {"foldersWithoutImages", result.foldersWithoutImages},
          {"filesNotTaken", result.filesNotTaken},
          {"upload", std::move(upload)},
          {"failures", std::move(failures)},
          {"milliseconds", result.milliseconds}};
}

}  // namespace brevantis
