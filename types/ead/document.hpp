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

#include "base/xml_text.hpp"
#include "core/result.hpp"
#include "types/ead/index.hpp"

namespace brevantis {

// How element names in a query step are matched (see ead.hpp).
enum class NameForm {
  Prefixed,  // "ead:c": local name c in the EAD namespace, whatever prefix the document uses
  Plain,     // "c": local name c written without a prefix, whatever its namespace
};

// How the bytes of a finding aid are read. The declaration keeps its
// encoding either way, and a tree written out is encoded as it names.
enum class TextEncoding {
  Declared,  // bytes as stored in a file: in the encoding the document declares
  Utf8,      // text that was already decoded (by XmlTextAsUtf8, or handed in by
             // the user interface): UTF-8 whatever the declaration names, as
             // long as it is valid UTF-8; raw bytes are read as declared
};

bool IsElement(const xmlNode* node, std::string_view local, NameForm form);
// A unit of the tree: an element c or one of the numbered c01 ... c12, which
// EAD allows in its place, in the name form given.
bool IsComponent(const xmlNode* node, NameForm form);
// A unit in any name form: the element name alone.
bool IsComponentName(const xmlNode* node);
// The identifier of a unit that receives images: c[@level="file"]/did/unitid.
bool IsFileUnitid(const xmlNode* node, NameForm form);
// The value of the attribute without namespace of that name, or null.
const xmlChar* PlainAttribute(const xmlNode* node, const char* name);
// Text and CDATA below the node in document order; an attribute's value.
std::string InnerText(const xmlNode* node);

class EadDocument {
 public:
  ~EadDocument();
  EadDocument(const EadDocument&) = delete;
  EadDocument& operator=(const EadDocument&) = delete;

  // Parses text as it is. Network access, DTD loading and external entities
  // are off, entities are not substituted, documents may be huge. The empty
  // text is an empty document. url names the document in error messages.
  static Result<std::shared_ptr<EadDocument>> Parse(std::string_view text, const std::string& url = "",
                                                    TextEncoding encoding = TextEncoding::Declared);

  xmlDoc* doc() const { return doc_; }
  xmlNode* Root() const { return xmlDocGetRootElement(doc_); }
  bool HasDeclaration() const { return hasDeclaration_; }
  const std::vector<PseudoAttribute>& Declaration() const { return declaration_; }
  // The raw DOCTYPE text between "<!" and ">" when the source had one.
  const std::string& Doctype() const { return doctype_; }

  // The file-level unit index of one name form: unitid elements of
  // c[@level="file"]/did/unitid by the text they carry. Built on first use.
  const UnitidIndex& LinkIndex(NameForm form);
  // c/did/unitid of one name form at any level, for title look-ups.
  const UnitidIndex& TitleIndex(NameForm form);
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
  std::unique_ptr<UnitidIndex> titleIndex_[2];
};

}  // namespace brevantis
