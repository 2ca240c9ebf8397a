/*
 * Turns the text of a finding aid into a libxml2 tree and answers questions about its elements.
 * Parse feeds a push parser whose element and reference handlers are wrapped: the wrappers charge
 * an entity budget and note tags that mix attributes with namespace declarations. Each noted
 * element carries its number in the document's list in _private, so that field must not be used
 * for anything else. The unitid indexes are built on first use under one mutex and dropped by
 * Forget.
 */
#include "types/ead/document.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "base/trim.hpp"
#include "base/unicode.hpp"
#include "types/ead/ead.hpp"
#include "types/ead/entity_budget.hpp"
#include "types/ead/xmlio.hpp"

namespace brevantis {

namespace {

// Prefixed goes by the namespace URI alone and Plain by the missing prefix alone, so an element in
// a default EAD namespace matches both forms.
bool InForm(const xmlNode* node, NameForm form) {
  if (form == NameForm::Prefixed) return node->ns && node->ns->href && xmlStrEqual(node->ns->href, BAD_CAST kNsEad);
  return !node->ns || !node->ns->prefix;
}

}  // namespace

bool IsElement(const xmlNode* node, std::string_view local, NameForm form) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  if (std::string_view(reinterpret_cast<const char*>(node->name)) != local) return false;
  return InForm(node, form);
}

bool IsComponentName(const xmlNode* node) {
  if (!node || node->type != XML_ELEMENT_NODE) return false;
  const std::string_view name(reinterpret_cast<const char*>(node->name));
  if (name == "c") return true;
  if (name.size() != 3 || name[0] != 'c') return false;
  // Accepts c01 to c09 and c10 to c12; c00 and c13 fail the digit ranges.
  return (name[1] == '0' && name[2] >= '1' && name[2] <= '9') || (name[1] == '1' && name[2] >= '0' && name[2] <= '2');
}

bool IsComponent(const xmlNode* node, NameForm form) { return IsComponentName(node) && InForm(node, form); }

bool IsFileUnitid(const xmlNode* node, NameForm form) {
  if (!IsElement(node, "unitid", form) || !IsElement(node->parent, "did", form)) return false;
  // The parent is known to be an element by now, so its own parent can be read; if that is null or
  // the document node, PlainAttribute returns null and the test fails.
  const xmlNode* unit = node->parent->parent;
  const xmlChar* level = PlainAttribute(unit, "level");
  return IsComponent(unit, form) && level && xmlStrEqual(level, BAD_CAST "file");
}

// An attribute with an empty value has no child node and yields an empty string, which keeps it
// apart from null for a missing one. The caller must not free the result.
const xmlChar* PlainAttribute(const xmlNode* node, const char* name) {
  if (!node || node->type != XML_ELEMENT_NODE) return nullptr;
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
    if (!attr->ns && xmlStrEqual(attr->name, BAD_CAST name))
      return attr->children && attr->children->content ? attr->children->content : BAD_CAST "";
  return nullptr;
}

std::string InnerText(const xmlNode* node) {
  xmlChar* content = xmlNodeGetContent(node);
  std::string text = content ? reinterpret_cast<const char*>(content) : "";
  xmlFree(content);
  return text;
}

namespace {

// The DOCTYPE as written (between "<!" and ">"), found in front of the root.
std::string RawDoctype(std::string_view text) {
  // White space, comments, processing instructions and a byte order mark may come before the
  // DOCTYPE; anything else, such as the root tag, ends the search with an empty result.
  size_t i = 0;
  while (i < text.size()) {
    if (IsXmlSpace(text[i])) {
      ++i;
    } else if (text.compare(i, 4, "<!--") == 0) {
      size_t end = text.find("-->", i + 4);
      if (end == std::string_view::npos) return {};
      i = end + 3;
    } else if (text.compare(i, 2, "<?") == 0) {
      size_t end = text.find("?>", i + 2);
      if (end == std::string_view::npos) return {};
      i = end + 2;
    } else if (text.compare(i, 9, "<!DOCTYPE") == 0) {
      break;
    } else if (text.compare(i, 3, "\xEF\xBB\xBF") == 0) {
      i += 3;
    } else {
      return {};
    }
  }
  if (i >= text.size()) return {};
  const size_t start = i + 2;
  // A closing angle bracket ends the DOCTYPE only outside quotes, comments and square brackets, so
  // one inside an entity value or declaration does not cut the text short.
  int depth = 0;
  char quote = 0;
  for (size_t j = start; j < text.size(); ++j) {
    const char c = text[j];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (depth > 0 && text.compare(j, 4, "<!--") == 0) {
      size_t end = text.find("-->", j + 4);
      if (end == std::string_view::npos) return {};
      j = end + 2;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '[') {
      ++depth;
    } else if (c == ']') {
      --depth;
    } else if (c == '>' && depth <= 0) {
      return std::string(text.substr(start, j - start));
    }
  }
  return {};
}

bool AsciiCompatible(std::string_view text) {
  if (text.size() >= 2 && ((text[0] == '\xFE' && text[1] == '\xFF') || (text[0] == '\xFF' && text[1] == '\xFE')))
    return false;
  return text.empty() || text[0] != '\0';
}

// 'n' for each namespace declaration and 'a' for each attribute of a raw
// start tag "<name attr="v" ...", in order.
std::string AttributeKinds(std::string_view tag) {
  std::string kinds;
  // Starts behind the opening angle bracket. For an element c with id="1" and then xmlns:x="u",
  // the element name is skipped, id adds 'a' and xmlns:x adds 'n', which gives "an".
  size_t i = 1;
  while (i < tag.size() && !IsXmlSpace(tag[i]) && tag[i] != '>' && tag[i] != '/') ++i;
  while (i < tag.size()) {
    while (i < tag.size() && IsXmlSpace(tag[i])) ++i;
    if (i >= tag.size() || tag[i] == '>' || tag[i] == '/') break;
    const size_t nameStart = i;
    while (i < tag.size() && !IsXmlSpace(tag[i]) && tag[i] != '=') ++i;
    const std::string_view name = tag.substr(nameStart, i - nameStart);
    kinds += name == "xmlns" || name.starts_with("xmlns:") ? 'n' : 'a';
    const size_t open = tag.find_first_of("\"'", i);
    if (open == std::string_view::npos) break;
    const size_t close = tag.find(tag[open], open + 1);
    if (close == std::string_view::npos) break;
    i = close + 1;
  }
  return kinds;
}

// What the two handlers need during one parse, reached through the context's _private: libxml2's
// own handlers to pass the work on to, the budget and the orders found so far.
struct OrderCapture {
  startElementNsSAX2Func original = nullptr;
  referenceSAXFunc originalReference = nullptr;
  std::vector<std::string> orders;
  EntityBudget* budget = nullptr;
};

// Builds the reference node as libxml2 does, once the text the entity
// stands for fits the budget.
void Reference(void* ctx, const xmlChar* name) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* capture = static_cast<OrderCapture*>(ctxt->_private);
  if (!capture->budget->ChargeReference(ctxt, name)) return;
  if (capture->originalReference) capture->originalReference(ctx, name);
}

// Builds the element as libxml2 does, then notes how its namespace
// declarations and attributes were interleaved in the source tag.
void StartElementNs(void* ctx, const xmlChar* localname, const xmlChar* prefix, const xmlChar* uri, int nbNamespaces,
                    const xmlChar** namespaces, int nbAttributes, int nbDefaulted, const xmlChar** attributes) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  auto* capture = static_cast<OrderCapture*>(ctxt->_private);
  // Each attribute takes five pointers, the last two marking the start and end of its value.
  // Values are charged before the element is built, so a refused one never reaches the tree.
  for (int i = 0; i < nbAttributes; ++i)
    if (!capture->budget->ChargeAttribute(ctxt, attributes[i * 5 + 3], attributes[i * 5 + 4])) return;
  capture->original(ctx, localname, prefix, uri, nbNamespaces, namespaces, nbAttributes, nbDefaulted, attributes);
  if (nbNamespaces == 0 || nbAttributes == 0 || !ctxt->node || !ctxt->input) return;
  // The whole start tag is still in the input buffer, up to cur.
  const xmlChar* base = ctxt->input->base;
  // A raw opening angle bracket is not allowed inside an attribute value, so the nearest one going
  // backwards opens this tag.
  const xmlChar* start = ctxt->input->cur;
  while (start > base && *start != '<') --start;
  if (*start != '<') return;
  const std::string kinds = AttributeKinds(
      std::string_view(reinterpret_cast<const char*>(start), static_cast<size_t>(ctxt->input->cur - start)));
  if (kinds.find("an") == std::string::npos) return;  // declarations first: the order libxml2 writes anyway
  capture->orders.push_back(kinds);
  // The number is taken after the push, so the first order gets 1 and a null _private keeps
  // meaning none.
  ctxt->node->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(capture->orders.size()));
}

}  // namespace

EadDocument::~EadDocument() { xmlFreeDoc(doc_); }

Result<std::shared_ptr<EadDocument>> EadDocument::Parse(std::string_view text, const std::string& url,
                                                        TextEncoding encoding) {
  xmlInitParser();
  // The parser would reject empty input, so a document without a root element is made by hand.
  if (text.empty()) {
    xmlDoc* empty = xmlNewDoc(BAD_CAST "1.0");
    return std::shared_ptr<EadDocument>(new EadDocument(empty));
  }
  if (text.size() > static_cast<size_t>(INT_MAX)) return Error::InvalidArgument("Das Findbuch ist zu groß (mehr als 2 GiB).");

  xmlio::Sandbox sandbox;  // a finding aid may load nothing from outside
  // Fed in slices to the push parser: no second copy of a large text. The
  // first bytes go in with the context so that the encoding is detected.
  const size_t head = std::min<size_t>(text.size(), 4);
  xmlParserCtxtPtr ctxt = xmlCreatePushParserCtxt(nullptr, nullptr, text.data(), static_cast<int>(head),
                                                  url.empty() ? nullptr : url.c_str());
  if (!ctxt) return Error::IOError("XML-Parser konnte nicht angelegt werden");
  // Decoded text may still declare another encoding, and decoding it again would garble it: the
  // two bytes of a UTF-8 ä would become two characters under ISO-8859-1.
  xmlCtxtUseOptions(ctxt, XML_PARSE_NONET | XML_PARSE_BIG_LINES | XML_PARSE_NOERROR | XML_PARSE_NOWARNING |
                              (encoding == TextEncoding::Utf8 && IsValidUtf8(text) ? XML_PARSE_IGNORE_ENC : 0));
  EntityBudget budget(EntityBudget::LimitFor(text.size()));
  OrderCapture capture;
  capture.original = ctxt->sax->startElementNs;
  capture.originalReference = ctxt->sax->reference;
  capture.budget = &budget;
  // The originals have to be saved before this, since the new handlers call them. capture and
  // budget are locals, so the context that points to them is freed before each return below.
  ctxt->sax->startElementNs = StartElementNs;
  ctxt->sax->reference = Reference;
  ctxt->_private = &capture;
  constexpr size_t kSlice = 4 << 20;
  // Four bytes went in with the context. For 10 MiB the slices are 4 MiB, 4 MiB and 2 MiB less
  // those four bytes; a syntax error or an exceeded budget ends the loop early.
  for (size_t done = head; done < text.size() && ctxt->wellFormed && !budget.Exceeded();) {
    const size_t n = std::min(kSlice, text.size() - done);
    xmlParseChunk(ctxt, text.data() + done, static_cast<int>(n), 0);
    done += n;
  }
  // Tells the parser that no more input follows; without it a text cut off in the middle would not
  // be reported.
  if (ctxt->wellFormed && !budget.Exceeded()) xmlParseChunk(ctxt, nullptr, 0, 1);
  // Freeing the context does not free the tree, so each path below frees it or hands it to the
  // EadDocument.
  xmlDoc* doc = ctxt->myDoc;
  ctxt->myDoc = nullptr;
  if (budget.Exceeded()) {
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return Error::InvalidArgument(budget.Reason());
  }
  if (!ctxt->wellFormed || !doc) {
    Error failure = Error::InvalidArgument("XML-Fehler");
    // The error belongs to the context, so it is copied out before that is freed. The message
    // reads "url:12: text", or "Zeile 12: text" without a url.
    if (const xmlError* error = xmlCtxtGetLastError(ctxt); error && error->message) {
      std::string text(error->message);
      while (!text.empty() && IsXmlSpace(text.back())) text.pop_back();
      failure.message = (url.empty() ? std::string("Zeile ") : url + ":") + std::to_string(error->line) + ": " + text;
      failure.line = error->line;
    }
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return failure;
  }
  xmlFreeParserCtxt(ctxt);

  std::shared_ptr<EadDocument> result(new EadDocument(doc));
  result->attributeOrders_ = std::move(capture.orders);
  if (AsciiCompatible(text)) {
    result->hasDeclaration_ = ReadDeclaration(text, result->declaration_);
    if (doc->intSubset) result->doctype_ = RawDoctype(text);
  } else {
    // The bytes cannot be scanned as ASCII here, so the declaration is put together from what
    // libxml2 read; a negative standalone means that none was stated.
    result->hasDeclaration_ = true;
    result->declaration_.emplace_back("version", doc->version ? reinterpret_cast<const char*>(doc->version) : "1.0");
    if (doc->encoding) result->declaration_.emplace_back("encoding", reinterpret_cast<const char*>(doc->encoding));
    if (doc->standalone >= 0) result->declaration_.emplace_back("standalone", doc->standalone ? "yes" : "no");
  }
  return result;
}

const std::string* EadDocument::AttributeOrder(const xmlNode* element) const {
  const auto index = reinterpret_cast<uintptr_t>(element->_private);
  return index > 0 && index <= attributeOrders_.size() ? &attributeOrders_[index - 1] : nullptr;
}

void EadDocument::AdoptAttributeOrders(xmlNode* copy, const EadDocument& from, const xmlNode* original) {
  if (!copy || !original || copy->type != XML_ELEMENT_NODE) return;
  // A number counts only in the list of its own document, so the copy gets a new one: entry 5 of
  // from becomes 1 if the list here is empty.
  copy->_private = nullptr;
  if (const std::string* order = from.AttributeOrder(original)) {
    attributeOrders_.push_back(*order);
    copy->_private = reinterpret_cast<void*>(static_cast<uintptr_t>(attributeOrders_.size()));
  }
  // A deep copy has the shape of its original: walk both side by side.
  const xmlNode* child = original->children;
  for (xmlNode* copied = copy->children; copied && child; copied = copied->next, child = child->next)
    AdoptAttributeOrders(copied, from, child);
}

const UnitidIndex& EadDocument::LinkIndex(NameForm form) {
  // The lock covers the building, so threads asking at once share one index. It does not cover the
  // returned reference, which ends when Forget resets the index.
  std::lock_guard lock(indexMutex_);
  auto& index = linkIndex_[form == NameForm::Prefixed ? 0 : 1];
  if (!index) {
    index = std::make_unique<UnitidIndex>();
    index->Build(Root(), [form](const xmlNode* node) { return IsFileUnitid(node, form); });
  }
  return *index;
}

const UnitidIndex& EadDocument::TitleIndex(NameForm form) {
  std::lock_guard lock(indexMutex_);
  auto& index = titleIndex_[form == NameForm::Prefixed ? 0 : 1];
  if (!index) {
    index = std::make_unique<UnitidIndex>();
    // Unlike the link index this does not ask for level "file". The parent test comes before the
    // last one, which reads two steps up.
    index->Build(Root(), [form](const xmlNode* node) {
      return IsElement(node, "unitid", form) && IsElement(node->parent, "did", form) &&
             IsComponent(node->parent->parent, form);
    });
  }
  return *index;
}

void EadDocument::Forget(xmlNode* subtree) {
  // Only a detached unitid can leave an index pointing at a freed node.
  bool holdsUnitid = false;
  // Compares the local name alone, so a unitid of either name form counts. The walk has to end at
  // the first hit, because the flag is overwritten at each element.
  WalkElements(subtree, [&](xmlNode* node) {
    holdsUnitid = xmlStrEqual(node->name, BAD_CAST "unitid");
    return !holdsUnitid;
  });
  if (!holdsUnitid) return;
  std::lock_guard lock(indexMutex_);
  for (auto& index : linkIndex_) index.reset();
  for (auto& index : titleIndex_) index.reset();
}

}  // namespace brevantis
