// Bound operations of the session logs: listing, export and database dump.
#include <filesystem>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "core/events.hpp"
#include "logger/log_pages.hpp"
#include "logger/log_retention.hpp"
#include "logger/logs.hpp"

namespace brevantis {

namespace {
// Turns a JSON number into an offset or count. It is read as signed first because a direct cast
// would wrap: -1 would become 18446744073709551615 with a 64-bit size_t. A negative value leaves
// as a type_error, the same exception type the library throws when the value is no number at all,
// so callers meet one kind of failure for both.
std::size_t Count(const nlohmann::json& value, const char* what) {
  const auto n = value.get<long long>();
  if (n < 0) throw nlohmann::json::type_error::create(302, std::string(what) + " must not be negative", &value);
  return static_cast<std::size_t>(n);
}
}  // namespace

// How a failure reaches the page depends on the operation: the two listings answer null,
// ExportLogByID answers false after a notice, and the paging, removal, retention and dump
// operations return the error itself. Keep the form when changing one, since the page can only
// tell the cases apart by it.
void RegisterLogOperations(Registry& registry) {
  registry.Add({"GetAllLogs", {}, "list of SessionLog", [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto logs = GetAllLogs(ctx, app.Storage());
                  // null stands for a failed read; a store without logs gives an empty list
                  // instead.
                  if (!logs) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& log : *logs) out.push_back(ToJson(log));
                  return out;
                }});
  registry.Add({"ExportLogs", {"SessionLog"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  // Exports the log exactly as the page sent it, without looking it up in the
                  // storage; ExportLogByID is the variant that reads the stored one.
                  return Json(ExportLogs(ctx, app.Home(), SessionLogFromJson(args[0])));
                }});
  // The log pages read summaries and windows of entries instead of whole
  // logs: one large run stores a log of tens of megabytes.
  registry.Add({"GetLogSummaries", {}, "list of {sessionId, date, entries}",
                [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  auto summaries = GetLogSummaries(ctx, app.Storage());
                  if (!summaries) return Json(nullptr);
                  Json out = Json::array();
                  for (const auto& summary : *summaries) out.push_back(ToJson(summary));
                  return out;
                }});
  registry.Add({"GetLogEntries", {"text", "number", "number"}, "{sessionId, date, total, offset, entries}",
                [](App& app, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  auto page = GetLogPage(app.Storage(), args[0].get<std::string>(), Count(args[1], "offset"),
                                         Count(args[2], "count"));
                  if (!page) return page.error_value();
                  return ToJson(*page);
                }});
  // The same window over the entries a filter lets through:
  // {"problemsOnly": bool, "text": "…"}; total counts those entries.
  registry.Add({"GetLogEntriesFiltered", {"text", "number", "number", "filter"},
                "{sessionId, date, total, offset, entries}",
                [](App& app, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  LogFilter filter;
                  // at() throws when the fourth argument is absent, whereas operator[] on a const
                  // array does not check the index.
                  const auto& given = args.at(3);
                  // Checked first because value() throws on anything but an object. A key that is
                  // absent takes the default given below, so {} is accepted; a key that is present
                  // with the wrong type still throws.
                  if (!given.is_object())
                    return Error::InvalidArgument("Der Filter muss ein Objekt sein: {\"problemsOnly\", \"text\"}");
                  filter.problemsOnly = given.value("problemsOnly", false);
                  filter.text = given.value("text", std::string());
                  auto page = GetLogPage(app.Storage(), args[0].get<std::string>(), Count(args[1], "offset"),
                                         Count(args[2], "count"), filter);
                  if (!page) return page.error_value();
                  return ToJson(*page);
                }});
  registry.Add({"ExportLogByID", {"text"}, "yes/no", [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto log = ReadStoredLog(app.Storage(), args[0].get<std::string>());
                  if (!log) {
                    Notify(ctx, log.error(), Severity::Error);
                    return Json(false);
                  }
                  return Json(ExportLogs(ctx, app.Home(), *log));
                }});
  registry.Add({"RemoveLogs", {"list of text"}, "number removed",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  // RemoveLogs fills this with the ids it found no log for. They do not fail the
                  // call: each gets its own notice, and the answer is still the number removed.
                  std::vector<std::string> missing;
                  auto removed = RemoveLogs(app.Storage(), args[0].get<std::vector<std::string>>(), &missing);
                  if (!removed) return removed.error_value();
                  for (const auto& id : missing) Notify(ctx, "Kein Fehlerprotokoll mit der Session-ID " + id, Severity::Error);
                  return Json(*removed);
                }});
  registry.Add({"GetLogRetention", {}, "\"alle\" or number of runs",
                [](App& app, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  auto keep = GetLogRetention(app.Storage());
                  if (!keep) return keep.error_value();
                  // Two layers are unwrapped: the first * opens the Result, the second the
                  // optional inside it. A limit of 20 runs answers the number 20, no limit answers
                  // "alle".
                  return *keep ? Json(**keep) : Json("alle");
                }});
  registry.Add({"SetLogRetention", {"text"}, "null",
                [](App& app, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  // The page may send a number or a text, and both go through the same parser: 20
                  // becomes "20". A negative or fractional number is not unsigned, so it falls to
                  // the text branch and throws there.
                  const std::string text = args[0].is_number_unsigned() ? std::to_string(args[0].get<std::size_t>())
                                                                        : args[0].get<std::string>();
                  auto keep = ParseLogRetention(text);
                  if (!keep) return keep.error_value();
                  // Reached only with a parsed value, so a rejected text leaves the stored setting
                  // as it was. CreateMets applies the retention after it has stored a run's log.
                  if (Status set = SetLogRetention(app.Storage(), *keep); !set) return set.error_value();
                  return Json(nullptr);
                }});
  registry.Add({"DumpDB", {}, "error", [](App& app, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  std::error_code ec;
                  // The dump goes to the working directory of the process, not to app.Home() as
                  // the exports do. The error_code overload turns a failure, such as a deleted
                  // working directory, into an IOError instead of an exception.
                  std::filesystem::path folder = std::filesystem::current_path(ec);
                  if (ec) return Error::IOError(ec.message());
                  if (Status dumped = DumpDB(ctx, app.Storage(), folder); !dumped) return dumped.error_value();
                  return Json(nullptr);
                }});
}

}  // namespace brevantis
