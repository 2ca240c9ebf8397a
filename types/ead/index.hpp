// Signature look-up without a whole-tree query per unit: unitid elements by
// the text they carry, so that linking or titling N units stays linear in N.
#pragma once

#include <libxml/tree.h>

#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace brevantis {

// Visits root and every element below it in document order, without
// recursion (finding aids nest deeply). visit answers false to stop.
template <class Visit>
void WalkElements(xmlNode* root, Visit visit) {
  for (xmlNode* node = root; node;) {
    if (node->type == XML_ELEMENT_NODE && !visit(node)) return;
    if (node->children && node->type == XML_ELEMENT_NODE) {
      node = node->children;
      continue;
    }
    while (node && node != root && !node->next) node = node->parent;
    if (!node || node == root) return;
    node = node->next;
  }
}

class UnitidIndex {
 public:
  // Adds every unitid below root (in document order) that accepts() allows.
  // A unitid is found under each text or CDATA child it has, as the XPath
  // test text() = "value" finds it.
  void Build(xmlNode* root, const std::function<bool(const xmlNode*)>& accept);

  // The first unitid in document order that carries text and, when type is
  // not null, has the type attribute type.
  xmlNode* First(const std::string& text, const std::string* type) const;
  // The first unitid in document order that carries text and has no type
  // attribute.
  xmlNode* FirstUntyped(const std::string& text) const;
  // Every unitid that carries text, in document order.
  const std::vector<xmlNode*>& All(const std::string& text) const;

  // Call before the unitid leaves the tree.
  void Remove(xmlNode* unitid);

 private:
  std::unordered_map<std::string, std::vector<xmlNode*>> byText_;
};

}  // namespace brevantis
