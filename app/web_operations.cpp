/*
 * Gives the web page its server-side operations and runs the calls it makes. The page can list
 * folders of the server, ask where a chooser starts and have the chosen path remembered; these
 * handlers are put into a registry by name. Dispatch is the entry for a call: it finds the
 * operation, swaps password placeholders for stored passwords, runs it and masks passwords in the
 * answer before it leaves. Failures travel as error results and end up as one of the outcome
 * kinds.
 */
#include "app/web_operations.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>

#include "app/app.hpp"
#include "app/choosers.hpp"
#include "app/page_passwords.hpp"
#include "core/platform.hpp"

namespace brevantis {

namespace {

// Validates the kind, settles on a folder, reads its entries and answers them sorted. For kind
// "file" the folders are listed as well, so that the user can move through them.
Result<Json> ListFolder(const std::string& kind, const std::string& path) {
  if (kind != "file" && kind != "folder")
    return Error::InvalidArgument("Unbekannte Art der Auswahl: " + kind + " (erwartet: file oder folder)");
  auto options = ChooserOptionsFor(kind == "folder");
  if (!options) return options.error_value();
  namespace fs = std::filesystem;
  std::error_code ec;
  // Resolves links and ".." but tolerates parts that do not exist, so an absent folder gets the
  // clearer "nicht gefunden" answer below.
  fs::path folder = fs::weakly_canonical(platform::PathFromUtf8(path.empty() ? options->startFolder : path), ec);
  if (ec || !folder.is_absolute()) return Error::InvalidArgument("Kein absoluter Ordnerpfad: " + path);
  if (!fs::is_directory(folder, ec)) return Error::NotFound("Ordner nicht gefunden: " + platform::PathToUtf8(folder));

  struct Entry {
    std::string name;
    bool folder;
    std::uintmax_t size;
    std::int64_t modified;  // seconds since 1970, 0 when unknown
  };
  std::vector<Entry> entries;
  // With this option a folder that may not be read gives an empty list and no error; other
  // failures are reported.
  fs::directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return Error::IOError("Ordner nicht lesbar: " + platform::PathToUtf8(folder) + ": " + ec.message());
  // The increment that takes an error code does not throw. A read error midway ends the loop, and
  // the entries gathered so far are still answered.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    // Each query has its own error code, so a dangling link or a file deleted meanwhile is listed
    // with size or time 0 and does not spoil the listing.
    std::error_code typeEc;
    const bool isFolder = it->is_directory(typeEc);
    std::error_code sizeEc;
    const std::uintmax_t size = isFolder ? 0 : it->file_size(sizeEc);
    std::error_code timeEc;
    const auto written = it->last_write_time(timeEc);
    // The file clock may count from an epoch of its own, so the time is converted to the system
    // clock before the seconds are taken.
    const std::int64_t modified =
        timeEc ? 0
               : std::chrono::duration_cast<std::chrono::seconds>(
                     std::chrono::file_clock::to_sys(written).time_since_epoch())
                     .count();
    entries.push_back({platform::PathToUtf8(it->path().filename()), isFolder, sizeEc ? 0 : size, modified});
  }
  // Names are compared byte by byte in UTF-8: "Z" comes before "a", and "Ä" after "z".
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.folder != b.folder ? a.folder : a.name < b.name;
  });
  // Starts as an array so that an empty folder answers [] and not null.
  Json list = Json::array();
  for (const auto& e : entries)
    list.push_back({{"name", e.name}, {"folder", e.folder}, {"size", e.size}, {"modified", e.modified}});
  // The parent is empty at the root, where there is no way up: "/srv" answers "/", and "/" answers
  // "".
  return Json{{"title", options->title},
              {"path", platform::PathToUtf8(folder)},
              {"parent", folder.has_parent_path() && folder != folder.root_path() ? platform::PathToUtf8(folder.parent_path()) : ""},
              {"entries", std::move(list)}};
}

}  // namespace

void RegisterWebOperations(Registry& registry) {
  registry.Add({"ListFolder", {"text", "text"}, "folder listing",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  return ListFolder(args.at(0).get<std::string>(), args.at(1).get<std::string>());
                }});
  // A browser's page lists the server's folders itself; the window on
  // Windows serves the same page but opens the system's dialogs.
  registry.Add({"ChoosesInPage", {}, "bool",
                [](App&, const front_door::Context& ctx, const nlohmann::json&) -> Result<Json> {
                  // Without a front door the answer is false.
                  return Json(ctx && ctx->PageChooses());
                }});
  // The page's chooser for a purpose: where it starts and its title; and the
  // chosen path, kept as the purpose's next start.
  registry.Add({"ChooserStart", {"text", "text"}, "{title, folder}",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  // Any kind other than "folder" counts as a file here, whereas ListFolder refuses
                  // unknown kinds.
                  const auto options = ChooserOptionsForPurpose(args.at(0).get<std::string>() == "folder",
                                                                args.at(1).get<std::string>());
                  return Json{{"title", options.title}, {"folder", options.startFolder}};
                }});
  registry.Add({"RememberChosen", {"text", "text", "text"}, "none",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  RememberChosen(args.at(0).get<std::string>() == "folder", args.at(1).get<std::string>(),
                                 args.at(2).get<std::string>());
                  return Json(nullptr);
                }});
}

// Without the macro the body is empty and the parameter unused, hence the attribute.
void RegisterTestOperations([[maybe_unused]] Registry& registry) {
#ifdef BREVANTIS_TEST_OPERATIONS
  // Raises one event at the calling front door, so that browser tests can
  // drive the page's views without a real generation or upload.
  registry.Add({"RaiseEvent", {"text", "any"}, "none",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  const std::string name = args.at(0).get<std::string>();
                  if (name != "message" && name != "progress" && name != "infoscreen")
                    return Error::InvalidArgument("Unbekanntes Ereignis: " + name);
                  // Without a front door the event is dropped and the call still succeeds.
                  if (ctx) ctx->Emit(name, Json(args.at(1)));
                  return Json(nullptr);
                }});
#endif
}

shell::CallOutcome Dispatch(App& app, const front_door::Context& ctx, const Registry& extra, const std::string& name,
                            const nlohmann::json& args) {
  using Kind = shell::CallOutcome::Kind;
  // The front door's own registry wins when both know the name.
  const Operation* op = extra.Find(name);
  if (!op) op = Operations().Find(name);
  if (!op) return {Kind::kUnknownOperation, nullptr, "Unbekannte Operation: " + name};
  // Both front doors that serve the page come here: the page never holds a
  // stored password, only its placeholder.
  const std::set<std::string> sent = PasswordsIn(args);
  // The arguments are copied only when they hold a placeholder, since args itself is const. If
  // resolving fails, the operation is not run.
  std::optional<nlohmann::json> resolved;
  if (HasPlaceholder(args)) {
    resolved = args;
    if (Status status = ResolvePlaceholders(app.Configs(ctx), *resolved); !status)
      return {Kind::kError, nullptr, status.error()};
  }
  // Set by Call, it separates arguments that do not fit from an operation that failed by itself.
  bool badArguments = false;
  auto result = Call(app, ctx, *op, resolved ? *resolved : args, &badArguments);
  if (!result)
    return {badArguments ? Kind::kBadArguments : Kind::kError, nullptr, result.error(), ErrorCodeName(result.code()),
            result.error_value().setting};
  // Must happen before the result is moved out. The set sent was taken from the arguments as they
  // arrived, so passwords filled in from the store are not in it.
  MaskPasswords(*result, sent);
  return {Kind::kResult, std::move(*result), {}};
}

}  // namespace brevantis
