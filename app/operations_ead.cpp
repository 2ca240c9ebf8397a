// Bound operations of finding aids: reading, signature types, merge, the
// built-in schemas and validation. All work on the one shared accessor
// app.mets.Ead.
#include "app/app.hpp"
#include "app/operations.hpp"
#include "functions/console.hpp"
#include "functions/events.hpp"
#include "types/settings/config.hpp"
#include "types/ead/validate.hpp"

namespace brevantis {

namespace {

// The signature types of a finding-aid text, reported as notices.
Json SignatureTypesOf(App& app, const std::string& text) {
  if (text.empty()) {
    EmitError(app.ctx, "Findbuch noch nicht geladen");
    return Json::array();
  }
  Ead& ead = app.mets.Ead;
  console::Line("EAD: " + std::to_string(text.size()) + " Bytes");
  ead.SetEADFile(text);
  (void)ead.ParseEAD(text);  // a parse error leaves no tree; the query below then reports it
  auto types = ead.GetSignatureTypes();
  if (!types) {
    EmitError(app.ctx, types.error());
    return Json::array();
  }
  EmitError(app.ctx, "Signaturtypen erfolgreich abgerufen");
  return Json(*types);
}

std::string Text(const nlohmann::json& value) { return value.get<std::string>(); }

}  // namespace

void RegisterEadOperations(Registry& registry) {
  registry.Add({"ReadEAD", {"text"}, "text", [](App& app, const nlohmann::json& args) -> Result<Json> {
                  Ead& ead = app.mets.Ead;
                  ead.PathToEAD = Text(args[0]);
                  console::Line("Path: " + ead.PathToEAD);
                  if (auto read = ead.GetFindbuch(); !read) {
                    EmitError(app.ctx, read.error());
                    return Json("");
                  }
                  return Json(ead.EADFile());
                }});
  registry.Add({"GetSignatureTypes", {"Config"}, "list of texts",
                [](App& app, const nlohmann::json& args) -> Result<Json> {
                  const Config config = ConfigFromJson(args[0]);
                  return SignatureTypesOf(app, config.Settings ? config.Settings->EAD : std::string());
                }});
  registry.Add({"GetSignatureTypesPerString", {"text"}, "list of texts",
                [](App& app, const nlohmann::json& args) -> Result<Json> {
                  // The default settings with the text as finding aid: only the text matters.
                  return SignatureTypesOf(app, Text(args[0]));
                }});
  registry.Add({"GetTitle", {"text"}, "text",
                [](App&, const nlohmann::json&) -> Result<Json> { return Json("Signature1"); }});
  registry.Add({"GetEadError", {}, "text",
                [](App& app, const nlohmann::json&) -> Result<Json> { return Json(app.mets.Ead.Error); }});
  registry.Add({"MergeEAD", {"text", "text", "text", "text"}, "yes/no",
                [](App& app, const nlohmann::json& args) -> Result<Json> {
                  EmitProgress(app.ctx, 0, 0, 0, 0, "Daten werden verarbeitet... bitte warten");
                  auto merged = app.mets.Ead.MergeEAD(Text(args[0]), Text(args[1]), Text(args[2]), Text(args[3]));
                  if (!merged) {
                    EmitError(app.ctx, merged.error());
                    return Json(false);
                  }
                  EmitProgressReset(app.ctx);
                  return Json(*merged);
                }});
  registry.Add({"GetXSD", {}, "text", [](App&, const nlohmann::json&) -> Result<Json> {
                  console::Line("Getting XSD");
                  return Json(Ead::GetXSDasString());
                }});
  registry.Add({"GetXSD_XLINK", {}, "text",
                [](App&, const nlohmann::json&) -> Result<Json> { return Json(Ead::GetXSDXLinkasString()); }});
  registry.Add({"ValidateEAD", {"text"}, "{exitCode, errors, output}",
                [](App&, const nlohmann::json& args) -> Result<Json> {
                  return ToJson(ValidateEadText(Text(args[0])));
                }});
}

}  // namespace brevantis
