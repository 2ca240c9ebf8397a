// What a unit's METS record takes from the finding aid: the unit's
// identifier and date, and the finding aid's own identifier.
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

// Compares the name without its prefix, which libxml2 keeps in the node's namespace, so prefixed
// and plain elements both match.
bool LocalNameIs(const xmlNode* node, std::string_view name) {
  return node && node->type == XML_ELEMENT_NODE && name == reinterpret_cast<const char*>(node->name);
}

// Looks at direct children only and returns the first match; a null parent gives null, so lookups
// can be nested.
xmlNode* Child(const xmlNode* parent, std::string_view name) {
  for (xmlNode* child = parent ? parent->children : nullptr; child; child = child->next)
    if (LocalNameIs(child, name)) return child;
  return nullptr;
}

}  // namespace

std::optional<UnitRecord> Ead::FileUnitRecord(const std::string& signature) {
  xmlNode* unitid = FileUnitid(signature, "");
  if (!unitid) return std::nullopt;
  UnitRecord record;
  const xmlNode* did = unitid->parent;
  // The id sits on the element around the did, two levels above the unitid.
  if (const xmlChar* id = PlainAttribute(did->parent, "id")) record.id = reinterpret_cast<const char*>(id);
  // Only the first unitdate counts; dateNormal is set only if that one has the attribute.
  if (const xmlNode* date = Child(did, "unitdate")) {
    record.date = InnerText(date);
    if (const xmlChar* normal = PlainAttribute(date, "normal")) record.dateNormal = reinterpret_cast<const char*>(normal);
  }
  return record;
}

std::string Ead::EadId() const {
  if (!ParsedEAD) return {};
  // Without an eadheader the inner lookup passes null on, and the result is empty.
  const xmlNode* eadid = Child(Child(ParsedEAD->Root(), "eadheader"), "eadid");
  return eadid ? InnerText(eadid) : std::string();
}

}  // namespace brevantis
