// Reading a finding aid and the queries of the reader.
#include "types/ead/ead.hpp"

#include <libxml/xpath.h>
#include <libxml/xpathInternals.h>

#include <algorithm>

#include "base/read_file.hpp"
#include "core/console.hpp"
#include "schema/schemas.hpp"

namespace brevantis {

namespace {

constexpr const char* kNoEad = "no EAD File loaded";
constexpr const char* kNoNode = "no Node found";
constexpr const char* kNoTypes = "Keine weiteren Signaturtypen gefunden";
constexpr const char* kDefaultType = "Signatur";

// std::unique only drops equal neighbours, so the sort must come first: {"b", "a", "b"} becomes
// {"a", "b", "b"} and then {"a", "b"}.
void SortUnique(std::vector<std::string>& values) {
  std::sort(values.begin(), values.end());  // std::string compares bytes
  values.erase(std::unique(values.begin(), values.end()), values.end());
}

// Visits, in document order, the unitid elements of c[@level="file"]/did/unitid.
template <class Visit>
void ForEachFileUnitid(xmlNode* root, NameForm form, Visit visit) {
  WalkElements(root, [&](xmlNode* node) {
    if (IsFileUnitid(node, form)) visit(node);
    return true;
  });
}

}  // namespace

// XPath 1.0 has no escape inside a literal, so the quote character is chosen by what value holds:
// with quote '\'' the value O'Neil comes out as "O'Neil". Only a value holding both kinds needs
// concat().
std::string XPathLiteral(std::string_view value, char quote) {
  const char other = quote == '"' ? '\'' : '"';
  if (value.find(quote) == std::string_view::npos) return quote + std::string(value) + quote;
  if (value.find(other) == std::string_view::npos) return other + std::string(value) + other;
  // Both quotes: pieces in double quotes, each double quote in single quotes.
  std::string out = "concat(";
  std::string piece;
  // concat() takes at least two arguments. That holds here: value has a double quote, which is
  // emitted on its own, and a single quote, which ends up in some piece.
  bool first = true;
  auto emit = [&](const std::string& literal) {
    if (!first) out += ", ";
    out += literal;
    first = false;
  };
  // The value a"b'c gives concat("a", '"', "b'c"). Empty pieces, as before a leading double quote
  // or between two adjacent ones, are left out.
  for (char c : value) {
    if (c == '"') {
      if (!piece.empty()) emit('"' + piece + '"');
      piece.clear();
      emit("'\"'");
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) emit('"' + piece + '"');
  return out + ")";
}

// makeXPathQuery registers exactly this map. Without Init a prefixed expression names an unknown
// prefix, cannot be evaluated and ends as "no Node found".
void Ead::Init() {
  NsMap = {{"ead", kNsEad}, {"xlink", kNsXlink}, {"mets", kNsMets}, {"mods", kNsMods}};
}

void Ead::Release() {
  ParsedEAD.reset();
  // Swapping with a temporary hands the buffer back, where clear() could keep its capacity.
  std::string().swap(eadFile_);
}

// Sets the text and its query form together but leaves ParsedEAD alone; a caller that wants a
// matching tree has to parse as well.
void Ead::SetEADFile(std::string text) {
  eadFile_ = std::move(text);
  prefixed_ = eadFile_.find("ead:ead") != std::string::npos;
}

// The failures before SetEADFile leave the earlier text and tree in place. A parse failure comes
// after it: the new text stays, the tree is gone, and queries answer "no Node found" rather than
// "no EAD File loaded".
Status Ead::GetFindbuch() {
  if (PathToEAD.empty()) return brevantis::Error::InvalidArgument("no Path to EAD File given");
  console::Line(PathToEAD);
  auto text = ReadWholeFile(PathToEAD);
  if (!text) {
    console::Line(text.error());
    return text.error_value();
  }
  if (text->empty()) {
    // An empty file would leave the accessor looking as if nothing was loaded.
    const std::string message = "Die Findbuch-Datei ist leer: " + PathToEAD;
    console::Line(message);
    return brevantis::Error::InvalidArgument(message);
  }
  SetEADFile(std::move(*text));
  console::Line("Reading EAD File from Disk");
  // Parses eadFile_, since *text was moved from two lines above and must not be read again.
  return Keep(EadDocument::Parse(eadFile_, PathToEAD));
}

// Touches neither eadFile_ nor prefixed_. The queries test eadFile_ first and take their name form
// from prefixed_, so the raw text has to be set through SetEADFile for them to use this tree.
Status Ead::ParseEAD(std::string_view text) {
  console::Line("ParseEAD: " + std::to_string(text.size()) + " Bytes");
  return Keep(EadDocument::Parse(text, "", TextEncoding::Utf8));
}

Status Ead::Keep(Result<std::shared_ptr<EadDocument>> parsed) {
  if (!parsed) {
    // Drops the earlier tree so that no query answers from a document the caller meant to replace.
    // Copies of this accessor hold their own share and keep it.
    ParsedEAD.reset();
    console::Line(parsed.error());
    return parsed.error_value();
  }
  ParsedEAD = std::move(*parsed);
  return {};
}

// The answered pointers are not owned by the caller: they point into the parsed tree and must not
// be used after its last share is gone.
Result<std::vector<xmlNode*>> Ead::makeXPathQuery(const std::string& expression) const {
  if (eadFile_.empty()) return brevantis::Error::InvalidArgument(kNoEad);
  if (!ParsedEAD) return brevantis::Error::NotFound(kNoNode);
  xmlXPathContextPtr context = xmlXPathNewContext(ParsedEAD->doc());
  if (!context) return brevantis::Error::NotFound(kNoNode);
  for (const auto& [prefix, uri] : NsMap)
    xmlXPathRegisterNs(context, BAD_CAST prefix.c_str(), BAD_CAST uri.c_str());
  // Compile errors would otherwise be printed by libxml2.
  void* oldContext = xmlStructuredErrorContext;
  // The handler is libxml2 state outside this context, so the previous one is saved here and put
  // back right after the evaluation.
  xmlStructuredErrorFunc oldHandler = xmlStructuredError;
  xmlSetStructuredErrorFunc(nullptr, [](void*, xmlErrorPtr) {});
  xmlXPathObjectPtr result = xmlXPathEvalExpression(BAD_CAST expression.c_str(), context);
  xmlSetStructuredErrorFunc(oldContext, oldHandler);
  std::vector<xmlNode*> nodes;
  // An expression that fails gives a null result, and one like count(//c) gives a number; both
  // leave nodes empty and end as "no Node found".
  if (result && result->type == XPATH_NODESET && result->nodesetval)
    for (int i = 0; i < result->nodesetval->nodeNr; ++i) nodes.push_back(result->nodesetval->nodeTab[i]);
  xmlXPathFreeObject(result);
  xmlXPathFreeContext(context);
  if (nodes.empty()) return brevantis::Error::NotFound(kNoNode);
  return nodes;
}

Result<std::vector<std::string>> Ead::GetSignatureTypes() {
  if (eadFile_.empty()) {
    console::Line("EAD Datei noch nicht geladen");
    return brevantis::Error::InvalidArgument(kNoEad);
  }
  // The default type is in the list from the start, so its size cannot show whether the document
  // named a type; found records that. Types "Altsignatur", "Signatur", "Altsignatur" give
  // {"Altsignatur", "Signatur"}.
  std::vector<std::string> types{kDefaultType};
  bool found = false;
  if (ParsedEAD)
    ForEachFileUnitid(ParsedEAD->Root(), Form(), [&](xmlNode* unitid) {
      if (const xmlChar* type = PlainAttribute(unitid, "type")) {
        types.emplace_back(reinterpret_cast<const char*>(type));
        found = true;
      }
    });
  if (!found) {
    SigTypes = {kDefaultType};
    return brevantis::Error::NotFound(kNoTypes);  // the one-element list is kept in SigTypes
  }
  SortUnique(types);
  SigTypes = types;
  return types;
}

Result<std::vector<std::string>> Ead::GetSignatures() {
  if (eadFile_.empty()) {
    console::Line("EAD Datei noch nicht geladen");
    return brevantis::Error::InvalidArgument(kNoEad);
  }
  std::vector<std::string> signatures;
  bool found = false;
  if (ParsedEAD)
    ForEachFileUnitid(ParsedEAD->Root(), Form(), [&](xmlNode* unitid) {
      signatures.push_back(InnerText(unitid));
      found = true;
    });
  if (!found) return brevantis::Error::NotFound(kNoTypes);
  SortUnique(signatures);
  // Replaced only on success; the error returns above leave the list of the last successful call.
  Signatures = signatures;
  return signatures;
}

Result<std::string> Ead::GetTitleFromVE(const std::vector<std::string>& values) const {
  if (eadFile_.empty()) return brevantis::Error::InvalidArgument(kNoEad);
  if (values.empty()) return brevantis::Error::InvalidArgument("no params given");
  const std::string& signature = values[0];
  // Null means units of any type match. With a type given, a unitid without a type attribute is
  // skipped.
  const std::string* type = values.size() > 1 ? &values[1] : nullptr;
  if (console::Verbose()) {  // the query is only shown; built for every unit of a run otherwise
    const std::string test = type ? "@type=" + XPathLiteral(*type, '\'') + " and text()=" + XPathLiteral(signature, '\'')
                                  : "text()=" + XPathLiteral(signature, '\'');
    const std::string step = Prefixed() ? "ead:" : "";
    console::Line("//" + step + "c/" + step + "did/" + step + "unitid[" + test + "]/ancestor::" + step + "c/" + step +
                  "did/" + step + "unittitle");
  }
  if (!ParsedEAD) return brevantis::Error::NotFound(kNoNode);
  const NameForm form = Form();
  // Every unit carrying the signature, first in document order first; for
  // each its enclosing units, nearest first; the first unittitle wins.
  for (xmlNode* unitid : ParsedEAD->TitleIndex(form).All(signature)) {
    if (type) {
      const xmlChar* value = PlainAttribute(unitid, "type");
      if (!value || *type != reinterpret_cast<const char*>(value)) continue;
    }
    // Starts at the unit holding the unitid and climbs. If that unit has no unittitle, the title
    // of the unit around it is answered; if none of them has one, the next unitid with this
    // signature is tried.
    for (xmlNode* unit = unitid->parent; unit; unit = unit->parent) {
      if (!IsComponent(unit, form)) continue;
      // Looks only at direct children, unit to did to unittitle, so the title of a nested unit is
      // never taken for this one.
      for (xmlNode* did = unit->children; did; did = did->next) {
        if (!IsElement(did, "did", form)) continue;
        for (xmlNode* title = did->children; title; title = title->next)
          if (IsElement(title, "unittitle", form)) return InnerText(title);
      }
    }
  }
  return brevantis::Error::NotFound(kNoNode);
}

Result<std::string> Ead::GetTitle() {
  // A title once found is kept and answered without another walk; an empty one is looked up again
  // on each call.
  if (!title.empty()) return title;
  if (eadFile_.empty()) return brevantis::Error::InvalidArgument(kNoEad);
  xmlNode* found = nullptr;
  if (ParsedEAD)
    WalkElements(ParsedEAD->Root(), [&](xmlNode* node) {
      if (IsElement(node, "titleproper", Form()) && IsElement(node->parent, "titlestmt", Form()))
        found = node;
      // Answers false once a match is noted, so that the first titleproper directly inside a
      // titlestmt is the one used.
      return !found;
    });
  if (!found) return brevantis::Error::NotFound(kNoNode);
  title = InnerText(found);
  return title;
}

// Looks one level deep and compares the name without its prefix or namespace, so "did" finds both
// did and ead:did. Null, for the node or the answer, means there is none, which lets calls be
// chained.
xmlNode* Ead::FindNode(xmlNode* node, std::string_view name) {
  if (!node) return nullptr;
  for (xmlNode* child = node->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && std::string_view(reinterpret_cast<const char*>(child->name)) == name) return child;
  return nullptr;
}

std::string Ead::GetXSDasString() { return std::string(schema::Builtin(schema::kEadDdb)); }

std::string Ead::GetXSDXLinkasString() { return std::string(schema::Builtin(schema::kXlink)); }

}  // namespace brevantis
