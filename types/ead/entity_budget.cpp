/*
 * Adds up the text that entity references stand for and stops the parser once the sum passes the
 * limit. ChargeReference and ChargeAttribute look each name up in the parser's document,
 * ExpandedSize measures the entity, and Charge adds the size to the running total. ExpandedSize
 * and NodesSize call each other for nested references, and sizes_ keeps each result, so an entity
 * is walked once however often it is used.
 */
#include "types/ead/entity_budget.hpp"

#include <libxml/entities.h>
#include <libxml/parserInternals.h>

#include <algorithm>
#include <limits>

namespace brevantis {

size_t EntityBudget::LimitFor(size_t sourceBytes) {
  constexpr size_t kMiB = size_t{1} << 20;
  // Tests by division, so that the sum below cannot wrap around. A source of 2 MiB gets 21 MiB.
  if (sourceBytes > (std::numeric_limits<size_t>::max() - kMiB) / 10) return std::numeric_limits<size_t>::max();
  return sourceBytes * 10 + kMiB;
}

std::string EntityBudget::Reason() const {
  return "Das Findbuch wird nicht verarbeitet: seine Entitäten stehen für mehr als " +
         std::to_string(limit_ >> 20) +
         " MB Text (zulässig ist das Zehnfache der Datei plus 1 MB). Bitte die Entitätsdefinitionen im DOCTYPE "
         "prüfen.";
}

size_t EntityBudget::NodesSize(const xmlNode* node) {
  size_t total = 0;
  for (; node; node = node->next) {
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        total += node->content ? static_cast<size_t>(xmlStrlen(node->content)) : 0;
        break;
      case XML_ENTITY_REF_NODE:
        // A reference node's children is the entity it names.
        if (node->children && node->children->type == XML_ENTITY_DECL)
          total += ExpandedSize(reinterpret_cast<xmlEntityPtr>(node->children));
        break;
      case XML_ELEMENT_NODE:
        // References inside attribute values are expanded too, so attributes are measured like
        // content.
        for (const xmlAttr* attr = node->properties; attr; attr = attr->next) total += NodesSize(attr->children);
        total += NodesSize(node->children);
        break;
      default:
        break;
    }
  }
  return total;
}

size_t EntityBudget::ExpandedSize(xmlEntityPtr entity) {
  if (!entity || entity->etype == XML_INTERNAL_PREDEFINED_ENTITY) return 0;
  if (auto known = sizes_.find(entity); known != sizes_.end()) return known->second;
  sizes_[entity] = 0;  // a loop back to this entity adds nothing
  // The parser fills children on the first reference; before that (or for
  // an entity it could not parse) the declared text stands in.
  const size_t size = entity->children ? NodesSize(entity->children)
                                       : static_cast<size_t>(entity->length > 0 ? entity->length : 0);
  sizes_[entity] = size;
  return size;
}

bool EntityBudget::Charge(xmlParserCtxtPtr ctxt, size_t bytes) {
  if (exceeded_) return false;
  // Compares bytes with what is left instead of adding first, so the sum cannot overflow. With a
  // limit of 100 and 90 used, 10 more bytes are accepted and 11 set used_ to 101.
  used_ = bytes > limit_ - std::min(used_, limit_) ? limit_ + 1 : used_ + bytes;
  if (used_ <= limit_) return true;
  exceeded_ = true;
  xmlStopParser(ctxt);
  return false;
}

bool EntityBudget::ChargeReference(xmlParserCtxtPtr ctxt, const xmlChar* name) {
  if (!name || !ctxt->myDoc) return !exceeded_;
  return Charge(ctxt, ExpandedSize(xmlGetDocEntity(ctxt->myDoc, name)));
}

bool EntityBudget::ChargeAttribute(xmlParserCtxtPtr ctxt, const xmlChar* value, const xmlChar* end) {
  if (!value || !end || !ctxt->myDoc) return !exceeded_;
  for (const xmlChar* at = value; at < end; ++at) {
    // Character references such as &#38; name no entity and are passed over.
    if (*at != '&' || at + 1 >= end || at[1] == '#') continue;
    const xmlChar* semicolon = at + 1;
    while (semicolon < end && *semicolon != ';') ++semicolon;
    if (semicolon >= end) break;
    const std::string name(reinterpret_cast<const char*>(at + 1), static_cast<size_t>(semicolon - at - 1));
    // Charged per occurrence: "&x;&x;" with an x of 50 bytes costs 100. Predefined ones such as
    // &amp; cost 0.
    if (!Charge(ctxt, ExpandedSize(xmlGetDocEntity(ctxt->myDoc, BAD_CAST name.c_str())))) return false;
    at = semicolon;
  }
  return true;
}

}  // namespace brevantis
