#include "types/ead/validate.hpp"

#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/xmlschemas.h>
#include <libxml/xmlschemastypes.h>

#include <filesystem>
#include <mutex>

#include "base/trim.hpp"
#include "base/unicode.hpp"
#include "base/xml_namespaces.hpp"
#include "schema/schemas.hpp"
#include "types/ead/entity_budget.hpp"
#include "types/ead/xmlio.hpp"

namespace brevantis {

namespace {

// xmllint's exit codes.
constexpr int kUnclassified = 1;  // also: the document is not well-formed
constexpr int kInvalid = 3;
constexpr int kUnreadable = 4;
constexpr int kSchemaCompile = 5;

constexpr const char* kProfileName = "file_0.xsd";
constexpr const char* kXlinkName = "xlink.xsd";

struct Document {
  std::string name;
  std::optional<std::string_view> memory;  // else read from disk
};

// A schema to compile: the name of its entry file and every file it loads,
// by the name (or URL) it is asked for, all from memory.
struct SchemaFiles {
  std::string entry;
  std::vector<std::pair<std::string, std::string_view>> files;
};

SchemaFiles EadSchema(std::string_view profile, std::string_view xlink) {
  SchemaFiles schema{kProfileName, {}};
  if (!profile.empty()) schema.files.emplace_back(kProfileName, profile);
  if (!xlink.empty()) schema.files.emplace_back(kXlinkName, xlink);
  return schema;
}

// METS and MODS import XLink and the XML namespace schema from their
// published addresses; those are answered from the built-in copies.
SchemaFiles MetsSchema() {
  return {"mets-mods.xsd",
          {{"mets-mods.xsd", schema::Builtin(schema::kMetsMods)},
           {"mets.xsd", schema::Builtin(schema::kMets)},
           {"mods-3-8.xsd", schema::Builtin(schema::kMods)},
           {"http://www.loc.gov/standards/xlink/xlink.xsd", schema::Builtin(schema::kXlink)},
           {"http://www.loc.gov/mods/xml.xsd", schema::Builtin(schema::kXml)}}};
}

// libxml2 sets up its built-in schema types when a schema is first compiled,
// without a lock: two validations starting together would each make a set,
// one of them lost, while the other is being read.
void SetUpSchemaTypesOnce() {
  static std::once_flag once;
  std::call_once(once, [] { xmlSchemaInitTypes(); });
}

// A compiled schema, or none after xmllint's compile error line.
class CompiledSchema {
 public:
  CompiledSchema(const SchemaFiles& files, xmlio::ErrorCapture& errors) {
    SetUpSchemaTypesOnce();
    xmlio::Sandbox sandbox;
    for (const auto& [name, bytes] : files.files) sandbox.AddMemory(name, bytes);
    xmlSchemaParserCtxtPtr parser = xmlSchemaNewParserCtxt(files.entry.c_str());
    xmlSchemaSetParserErrors(parser, xmlGenericError, xmlGenericError, nullptr);
    schema_ = xmlSchemaParse(parser);
    xmlSchemaFreeParserCtxt(parser);
    if (!schema_) errors.Print("WXS schema " + files.entry + " failed to compile\n");
  }
  ~CompiledSchema() {
    if (schema_) xmlSchemaFree(schema_);
  }
  CompiledSchema(const CompiledSchema&) = delete;
  CompiledSchema& operator=(const CompiledSchema&) = delete;

  xmlSchemaPtr get() const { return schema_; }

 private:
  xmlSchemaPtr schema_ = nullptr;
};

// The parser's own handlers, with every entity reference charged first: the
// references in attribute values are expanded into the tree, so a short
// file could otherwise grow to gigabytes here as in the finding-aid reader.
void BudgetedReference(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  if (!static_cast<EntityBudget*>(ctxt->_private)->ChargeReference(ctxt, name)) return;
  xmlSAX2Reference(ctx, name);
}

void BudgetedStartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri,
                            int nbNamespaces, const xmlChar** namespaces, int nbAttributes, int nbDefaulted,
                            const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* budget = static_cast<EntityBudget*>(ctxt->_private);
  for (int i = 0; i < nbAttributes; ++i)
    if (!budget->ChargeAttribute(ctxt, attributes[i * 5 + 3], attributes[i * 5 + 4])) return;
  xmlSAX2StartElementNs(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
}

// What xmlReadFile does, with the entity budget of a source of sourceBytes.
// A document over the budget is no document; its German reason is printed
// as a line of the output.
xmlDocPtr ReadWithinBudget(const std::string& name, int options, size_t sourceBytes, xmlio::ErrorCapture& errors) {
  xmlParserCtxtPtr ctxt = xmlCreateURLParserCtxt(name.c_str(), options);
  if (!ctxt) return nullptr;
  EntityBudget budget(EntityBudget::LimitFor(sourceBytes));
  ctxt->_private = &budget;
  ctxt->sax->reference = BudgetedReference;
  ctxt->sax->startElementNs = BudgetedStartElementNs;
  xmlParseDocument(ctxt);
  xmlDocPtr doc = ctxt->wellFormed || ctxt->recovery ? ctxt->myDoc : nullptr;
  if (!doc && ctxt->myDoc) xmlFreeDoc(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  xmlFreeParserCtxt(ctxt);
  if (budget.Exceeded()) {
    if (doc) xmlFreeDoc(doc);
    errors.Print(name + ": " + budget.Reason() + "\n");
    return nullptr;
  }
  return doc;
}

bool IsMetsDocument(xmlDocPtr doc) {
  const xmlNode* root = xmlDocGetRootElement(doc);
  return root && root->ns && root->ns->href && std::string_view(reinterpret_cast<const char*>(root->name)) == "mets" &&
         std::string_view(reinterpret_cast<const char*>(root->ns->href)) == kNsMets;
}

// The steps xmllint takes for "--schema S [--noout|--format] FILE...", with
// the same libxml2 calls, so that its messages come out unchanged. With
// recognizeMets, a document whose root is mets:mets is checked against
// METS and MODS instead (compiled when the first such document comes).
ValidationReport Run(const std::vector<Document>& documents, bool format, std::string_view profile,
                     std::string_view xlink, bool recognizeMets = false) {
  ValidationReport report;
  xmlio::ErrorCapture errors;
  // xmllint keeps line numbers on every node; the error lines name them.
  const int oldLineNumbers = xmlLineNumbersDefault(1);
  CompiledSchema ead(EadSchema(profile, xlink), errors);
  if (!ead.get()) report.exitCode = kSchemaCompile;
  std::optional<CompiledSchema> mets;
  int options = XML_PARSE_COMPACT | XML_PARSE_BIG_LINES;
  if (format) options |= XML_PARSE_NOBLANKS;
  for (const Document& document : documents) {
    xmlDocPtr doc = nullptr;
    {
      xmlio::Sandbox sandbox;
      if (document.memory) sandbox.AddMemory(document.name, *document.memory);
      else sandbox.AllowDisk(document.name);
      // A text in memory came from the page and is Unicode already, whatever
      // its declaration names; a file is read in the encoding it declares.
      const bool text = document.memory && IsValidUtf8(*document.memory);
      std::error_code unknown;
      const size_t bytes = document.memory ? document.memory->size()
                                           : static_cast<size_t>(std::filesystem::file_size(document.name, unknown));
      doc = ReadWithinBudget(document.name, text ? options | XML_PARSE_IGNORE_ENC : options, unknown ? 0 : bytes,
                             errors);
    }
    if (!doc) {
      report.exitCode = kUnclassified;
      continue;
    }
    xmlSchemaPtr schema = ead.get();
    if (recognizeMets && IsMetsDocument(doc)) {
      if (!mets) {
        mets.emplace(MetsSchema(), errors);
        if (!mets->get()) report.exitCode = kSchemaCompile;
      }
      schema = mets->get();
    }
    if (schema) {
      xmlio::Sandbox sandbox;  // validation loads nothing
      xmlSchemaValidCtxtPtr validator = xmlSchemaNewValidCtxt(schema);
      if (!validator) {
        errors.Print("Couldn't create validation context\n");
        report.exitCode = kInvalid;
      } else {
        xmlSchemaSetValidErrors(validator, xmlGenericError, xmlGenericError, nullptr);
        const int result = xmlSchemaValidateDoc(validator, doc);
        if (result == 0) {
          errors.Print(document.name + " validates\n");
        } else if (result > 0) {
          errors.Print(document.name + " fails to validate\n");
          report.exitCode = kInvalid;
        } else {
          errors.Print(document.name + " validation generated an internal error\n");
          report.exitCode = kInvalid;
        }
        xmlSchemaFreeValidCtxt(validator);
      }
    }
    xmlFreeDoc(doc);
  }
  xmlLineNumbersDefault(oldLineNumbers);
  report.output = errors.Text();
  if (report.exitCode == kInvalid || report.exitCode == kUnreadable) report.errors = ReadValidationErrors(report.output);
  return report;
}

}  // namespace

ValidationReport ValidateEadText(std::string_view text) {
  return ValidateEadTextWith(text, schema::Builtin(schema::kEadDdb), schema::Builtin(schema::kXlink));
}

ValidationReport ValidateEadTextWith(std::string_view text, std::string_view profile, std::string_view xlink) {
  return Run({{"editor.xml", text}}, true, profile, xlink);
}

ValidationReport ValidateEadFile(const std::string& path) {
  return Run({{path, std::nullopt}}, true, schema::Builtin(schema::kEadDdb), schema::Builtin(schema::kXlink));
}

ValidationReport ValidateEadFiles(const std::vector<std::string>& files) {
  std::vector<Document> documents;
  for (const auto& file : files) documents.push_back({file, std::nullopt});
  return Run(documents, false, schema::Builtin(schema::kEadDdb), schema::Builtin(schema::kXlink), true);
}

ValidationReport ValidateMetsText(std::string_view text) {
  return Run({{"mets.xml", text}}, false, schema::Builtin(schema::kEadDdb), schema::Builtin(schema::kXlink), true);
}

std::vector<ValidationError> ReadValidationErrors(std::string_view output) {
  std::vector<std::string_view> lines;
  for (size_t start = 0;;) {
    const size_t end = output.find('\n', start);
    lines.push_back(output.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  lines.resize(lines.size() >= 2 ? lines.size() - 2 : 0);
  std::vector<ValidationError> errors;
  for (std::string_view line : lines) {
    const size_t first = line.find(':');
    const size_t second = first == std::string_view::npos ? first : line.find(':', first + 1);
    if (second == std::string_view::npos) {
      if (!line.ends_with(" validates")) errors.push_back({"", std::nullopt, std::string(line)});
      continue;
    }
    ValidationError error{std::string(line.substr(0, first)), std::nullopt,
                          std::string(Trim(line.substr(second + 1), kXmlSpace))};
    const std::string number(Trim(line.substr(first + 1, second - first - 1), kXmlSpace));
    if (!number.empty() && number.size() < 18 && number.find_first_not_of("0123456789") == std::string::npos)
      error.line = std::stol(number);
    errors.push_back(std::move(error));
  }
  return errors;
}

nlohmann::ordered_json ToJson(const ValidationReport& report) {
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  for (const auto& error : report.errors)
    errors.push_back({{"file", error.file},
                      {"line", error.line ? nlohmann::ordered_json(*error.line) : nlohmann::ordered_json()},
                      {"message", error.message}});
  return {{"exitCode", report.exitCode}, {"errors", std::move(errors)}, {"output", report.output}};
}

}  // namespace brevantis
