// One parsed finding aid: the libxml2 tree, what the tree itself does not
// keep (the XML declaration as written), and the look-up indexes over it.
// Accessors that are copies of one another share one EadDocument.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "functions/result.hpp"
#include "types/ead/index.hpp"

namespace brevantis {

// How element names in a query step are matched (see ead.hpp).
enum class NameForm {
  Prefixed,  // "ead:c": local name c in the EAD namespace, whatever prefix the document uses
  Plain,     // "c": local name c written without a prefix, whatever its namespace
};

bool IsElement(const xmlNode* node, std::string_view local, NameForm form);
// The value of the attribute without namespace of that name, or null.
const xmlChar* PlainAttribute(const xmlNode* node, const char* name);
// Text and CDATA below the node in document order; an attribute's value.
std::string InnerText(const xmlNode* node);

// A pseudo-attribute of the XML declaration, as written in the source.
using PseudoAttribute = std::pair<std::string, std::string>;

class EadDocument {
 public:
  ~EadDocument();
  EadDocument(const EadDocument&) = delete;
  EadDocument& operator=(const EadDocument&) = delete;

  // Parses text as it is. Network access, DTD loading and external entities
  // are off, entities are not substituted, documents may be huge, the
  // declared encoding is honoured. The empty text is an empty document.
  // url names the document in error messages.
  static Result<std::shared_ptr<EadDocument>> Parse(std::string_view text, const std::string& url = "");

  xmlDoc* doc() const { return doc_; }
  xmlNode* Root() const { return xmlDocGetRootElement(doc_); }
  bool HasDeclaration() const { return hasDeclaration_; }
  const std::vector<PseudoAttribute>& Declaration() const { return declaration_; }
  // The raw DOCTYPE text between "<!" and ">" when the source had one.
  const std::string& Doctype() const { return doctype_; }

  // The file-level unit index of one name form: unitid elements of
  // c[@level="file"]/did/unitid by the text they carry. Built on first use.
  const UnitidIndex& LinkIndex(NameForm form);
  // ead:c/ead:did/ead:unitid at any level, for title look-ups.
  const UnitidIndex& TitleIndex();
  // Call before a subtree is detached from the tree: keeps the indexes true.
  void Forget(xmlNode* subtree);

  // The order of an element's namespace declarations ('n') among its
  // attributes ('a') as written, when it is not "all declarations first";
  // libxml2 keeps the two apart. Null for the usual order.
  const std::string* AttributeOrder(const xmlNode* element) const;
  // Gives copy (a deep copy of original, which belongs to from) the
  // attribute orders that original's subtree has in from.
  void AdoptAttributeOrders(xmlNode* copy, const EadDocument& from, const xmlNode* original);

 private:
  explicit EadDocument(xmlDoc* doc) : doc_(doc) {}

  xmlDoc* doc_;
  bool hasDeclaration_ = false;
  std::vector<PseudoAttribute> declaration_;
  std::string doctype_;
  std::vector<std::string> attributeOrders_;  // element->_private holds index + 1
  std::mutex indexMutex_;
  std::unique_ptr<UnitidIndex> linkIndex_[2];
  std::unique_ptr<UnitidIndex> titleIndex_;
};

// Reads the pseudo-attributes of an XML declaration at the start of text
// (after a UTF-8 byte-order mark); false when there is none.
bool ReadDeclaration(std::string_view text, std::vector<PseudoAttribute>& out);
// Reads pseudo-attributes (name="value" or name='value' separated by
// blanks); false when the text is not made of them alone.
bool ReadPseudoAttributes(std::string_view text, std::vector<PseudoAttribute>& out);

}  // namespace brevantis
