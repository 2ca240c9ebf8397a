/*
 * Builds and queries a map from text to the unitid nodes carrying it. Build walks the tree once
 * and appends nodes in document order, so the look-ups can take the first match in a list. The map
 * holds plain pointers into the tree and owns no node.
 */
#include "types/ead/index.hpp"

#include <algorithm>
#include <set>

namespace brevantis {

namespace {

// The values of the text and CDATA children, each once.
std::set<std::string> TextValues(const xmlNode* unitid) {
  // A set, so that a node with text "A", a comment and "A" again enters the list for "A" once.
  std::set<std::string> values;
  for (const xmlNode* child = unitid->children; child; child = child->next)
    if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)
      values.insert(child->content ? reinterpret_cast<const char*>(child->content) : "");
  return values;
}

// An attribute in a namespace, such as xlink:type, does not count.
const xmlAttr* TypeAttribute(const xmlNode* node) {
  for (const xmlAttr* attr = node->properties; attr; attr = attr->next)
    if (!attr->ns && xmlStrEqual(attr->name, BAD_CAST "type")) return attr;
  return nullptr;
}

bool HasType(const xmlNode* node, const std::string& type) {
  const xmlAttr* attr = TypeAttribute(node);
  if (!attr) return false;
  xmlChar* value = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(attr));
  const bool equal = type == (value ? reinterpret_cast<const char*>(value) : "");
  xmlFree(value);
  return equal;
}

}  // namespace

void UnitidIndex::Build(xmlNode* root, const std::function<bool(const xmlNode*)>& accept) {
  WalkElements(root, [&](xmlNode* node) {
    if (accept(node))
      for (const auto& value : TextValues(node)) byText_[value].push_back(node);
    return true;
  });
}

void UnitidIndex::Remove(xmlNode* unitid) {
  // The keys are read from the node's present text, so it must be unchanged since Build; otherwise
  // the pointer stays listed under the old text.
  for (const auto& value : TextValues(unitid)) {
    auto it = byText_.find(value);
    if (it == byText_.end()) continue;
    std::erase(it->second, unitid);
    if (it->second.empty()) byText_.erase(it);
  }
}

// The result refers into the map: a Remove that touches this text changes or destroys the list.
const std::vector<xmlNode*>& UnitidIndex::All(const std::string& text) const {
  static const std::vector<xmlNode*> none;
  auto it = byText_.find(text);
  return it == byText_.end() ? none : it->second;
}

xmlNode* UnitidIndex::First(const std::string& text, const std::string* type) const {
  for (xmlNode* node : All(text))
    if (!type || HasType(node, *type)) return node;
  return nullptr;
}

xmlNode* UnitidIndex::FirstUntyped(const std::string& text) const {
  for (xmlNode* node : All(text))
    if (!TypeAttribute(node)) return node;
  return nullptr;
}

}  // namespace brevantis
