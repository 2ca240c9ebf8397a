// Bound operations of finding aids: reading, signature types, merge, the
// built-in schemas and validation. Each call works on a finding-aid accessor
// of its own, so calls on parallel threads share no finding-aid state.
#include <filesystem>

#include "app/operations_ead.hpp"

#include "app/app.hpp"
#include "app/operations.hpp"
#include "base/xml_text.hpp"
#include "core/console.hpp"
#include "core/events.hpp"
#include "types/settings/config.hpp"
#include "types/ead/ead.hpp"
#include "types/ead/file_kind.hpp"
#include "types/ead/signature_counts.hpp"
#include "types/ead/validate.hpp"

namespace brevantis {

namespace {

// The signature types of a loaded finding aid, with the outcome as a notice.
Json SignatureTypesReported(const front_door::Context& ctx, Ead& ead) {
  auto types = ead.GetSignatureTypes();
  if (!types) {
    // A finding aid without typed signatures is common and no failure.
    Notify(ctx, types.error(), types.IsNotFound() ? Severity::Info : Severity::Error);
    return Json::array();
  }
  Notify(ctx, "Signaturtypen erfolgreich abgerufen", Severity::Success);
  return Json(*types);
}

// The signature types with the number of units carrying each, for the
// editor: {"types": [...], "units": {"Signatur": n, type: m, ...}}.
Json SignatureTypesCounted(const front_door::Context& ctx, Ead& ead) {
  Json types = SignatureTypesReported(ctx, ead);
  Json units = Json::object();
  for (const auto& [type, count] : CountSignatureTypes(ead)) units[type] = count;
  return Json{{"types", std::move(types)}, {"units", std::move(units)}};
}

// The signature types of a finding-aid text, reported as notices.
Json SignatureTypesOf(const front_door::Context& ctx, const std::string& text) {
  if (text.empty()) {
    Notify(ctx, "Findbuch noch nicht geladen", Severity::Error);
    return Json::array();
  }
  Ead ead;
  ead.Init();
  console::Line("EAD: " + std::to_string(text.size()) + " Bytes");
  ead.SetEADFile(text);
  (void)ead.ParseEAD(text);  // a parse error leaves no tree; the query below then reports it
  return SignatureTypesReported(ctx, ead);
}

std::string Text(const nlohmann::json& value) { return value.get<std::string>(); }

// What the page shows of a chosen file: its name and size, and whether it
// is a finding aid, else why not.
Json KindToJson(const FindingAidKind& kind, const std::string& name, std::uintmax_t size) {
  return Json{{"isEad", kind.isEad},
              {"name", name},
              {"size", size},
              {"root", kind.root},
              {"reason", kind.reason},
              {"line", kind.line ? Json(*kind.line) : Json(nullptr)}};
}

// Reads the finding aid at path into ead; the error says why it could not.
Status LoadFindingAid(Ead& ead, const std::string& path) {
  ead.Init();
  ead.PathToEAD = path;
  console::Line("Path: " + path);
  return ead.GetFindbuch();
}

}  // namespace

Result<std::string> ReadFindingAidText(const std::string& path) {
  Ead ead;
  if (const Status read = LoadFindingAid(ead, path); !read) return read.error_value();
  // The tree only told that the file is well-formed: it goes before the text
  // is converted, so a finding aid of a hundred megabytes is not held as
  // bytes, tree and text at once.
  ead.ParsedEAD.reset();
  return XmlTextAsUtf8(ead.EADFile());
}

void RegisterEadOperations(Registry& registry) {
  registry.Add({"ReadEAD", {"text"}, "text", [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Ead ead;
                  if (const Status read = LoadFindingAid(ead, Text(args[0])); !read) {
                    Notify(ctx, read.error(), Severity::Error);
                    return Json("");
                  }
                  // The page keeps the text as the job's "ead" setting: the characters,
                  // whatever encoding the file stores them in.
                  return Json(XmlTextAsUtf8(ead.EADFile()));
                }});
  registry.Add({"GetSignatureTypes", {"Config"}, "list of texts",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  const Config config = ConfigFromJson(args[0]);
                  return SignatureTypesOf(ctx, config.Settings ? config.Settings->EAD : std::string());
                }});
  // The page names the file instead of sending its text: a finding aid of a
  // hundred megabytes then never passes through the page (a call with the
  // text took seconds each way).
  // null tells the page that the file could not be read (the notice says why).
  registry.Add({"GetSignatureTypesOfFile", {"text"}, "list of texts, or null",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Ead ead;
                  if (const Status read = LoadFindingAid(ead, Text(args[0])); !read) {
                    Notify(ctx, read.error(), Severity::Error);
                    return Json(nullptr);
                  }
                  return SignatureTypesReported(ctx, ead);
                }});
  // The signature types of the finding aid a stored configuration holds,
  // read where it is stored: the editor of a stored configuration never
  // holds its text.
  registry.Add({"GetSignatureTypesOfStoredConfig", {"text"}, "list of texts",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto text = app.Configs(ctx).GetStoredText(Text(args[0]));
                  if (!text) return text.error_value();
                  return SignatureTypesOf(ctx, *text);
                }});
  // As the two above, with the number of units carrying each type; null
  // when the file cannot be read (the notice says why).
  registry.Add({"GetSignatureTypeCountsOfFile", {"text"}, "{types, units}, or null",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  Ead ead;
                  if (const Status read = LoadFindingAid(ead, Text(args[0])); !read) {
                    Notify(ctx, read.error(), Severity::Error);
                    return Json(nullptr);
                  }
                  return SignatureTypesCounted(ctx, ead);
                }});
  registry.Add({"GetSignatureTypeCountsOfStoredConfig", {"text"}, "{types, units}",
                [](App& app, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  auto text = app.Configs(ctx).GetStoredText(Text(args[0]));
                  if (!text) return text.error_value();
                  if (text->empty()) {
                    Notify(ctx, "Findbuch noch nicht geladen", Severity::Error);
                    return Json{{"types", Json::array()}, {"units", Json::object()}};
                  }
                  Ead ead;
                  ead.Init();
                  ead.SetEADFile(*text);
                  (void)ead.ParseEAD(*text);
                  return SignatureTypesCounted(ctx, ead);
                }});
  registry.Add({"GetSignatureTypesPerString", {"text"}, "list of texts",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  // The default settings with the text as finding aid: only the text matters.
                  return SignatureTypesOf(ctx, Text(args[0]));
                }});
  registry.Add({"GetTitle", {"text"}, "text",
                [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> { return Json("Signature1"); }});
  registry.Add({"GetEadError", {}, "text",
                [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  // The user interface asks for the finding-aid error of the last read;
                  // every failure is already told as a notice, so there is none to keep.
                  return Json(std::string());
                }});
  registry.Add({"MergeEAD", {"text", "text", "text", "text"}, "yes/no",
                [](App&, const front_door::Context& ctx, const nlohmann::json& args) -> Result<Json> {
                  EmitProgress(ctx, 0, 0, 0, 0, "Daten werden verarbeitet... bitte warten");
                  Ead ead;
                  ead.Init();
                  auto merged = ead.MergeEAD(Text(args[0]), Text(args[1]), Text(args[2]), Text(args[3]),
                                             TextEncoding::Utf8);
                  if (!merged) {
                    Notify(ctx, merged.error(), Severity::Error);
                    return Json(false);
                  }
                  EmitProgressReset(ctx);
                  Notify(ctx, MergeReport(*merged), Severity::Success);
                  return Json(true);
                }});
  registry.Add({"GetXSD", {}, "text", [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> {
                  console::Line("Getting XSD");
                  return Json(Ead::GetXSDasString());
                }});
  registry.Add({"GetXSD_XLINK", {}, "text",
                [](App&, const front_door::Context&, const nlohmann::json&) -> Result<Json> { return Json(Ead::GetXSDXLinkasString()); }});
  registry.Add({"ValidateEAD", {"text"}, "{exitCode, errors, output}",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(ValidateEadText(Text(args[0])));
                }});
  // For large files in the window: the file is read where it lies instead
  // of passing its text through the page.
  registry.Add({"ValidateEADFile", {"text"}, "{exitCode, errors, output}",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(ValidateEadFile(Text(args[0])));
                }});
  // Asked when a file is chosen as a finding aid, before it is used: a METS
  // file, a CSV export or a broken file is refused with the reason.
  registry.Add({"InspectFindingAidFile", {"text"}, "{isEad, name, size, root, reason, line}",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  const std::string path = Text(args[0]);
                  std::error_code ec;
                  const auto size = std::filesystem::file_size(path, ec);
                  return KindToJson(InspectFindingAidFile(path), std::filesystem::path(path).filename().string(),
                                    ec ? 0 : size);
                }});
  registry.Add({"InspectFindingAidText", {"text", "text"}, "{isEad, name, size, root, reason, line}",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  const std::string text = Text(args[0]);
                  const std::string name = Text(args[1]);
                  return KindToJson(InspectFindingAidText(text, name), name, text.size());
                }});
  registry.Add({"GetFileSize", {"text"}, "number of bytes",
                [](App&, const front_door::Context&, const nlohmann::json& args) -> Result<Json> {
                  std::error_code ec;
                  const auto size = std::filesystem::file_size(Text(args[0]), ec);
                  if (ec) return Error::NotFound(Text(args[0]) + ": " + ec.message());
                  return Json(size);
                }});
}

}  // namespace brevantis
