/*
 * Walks the parsed tree once, gathering the distinct parents of matching unitids in a set per
 * type, then returns the set sizes.
 */
#include "types/ead/signature_counts.hpp"

#include <set>

#include "types/ead/document.hpp"
#include "types/ead/index.hpp"

namespace brevantis {

std::map<std::string, std::size_t> CountSignatureTypes(const Ead& ead) {
  std::map<std::string, std::set<const xmlNode*>> units;
  // Makes this key exist, with count 0, even when nothing is parsed or matches.
  units["Signatur"];
  if (ead.ParsedEAD) {
    const NameForm form = ead.Prefixed() ? NameForm::Prefixed : NameForm::Plain;
    WalkElements(ead.ParsedEAD->Root(), [&](xmlNode* node) {
      if (!IsFileUnitid(node, form)) return true;
      // Two unitids in one did share this parent and count once.
      units["Signatur"].insert(node->parent);
      if (const xmlChar* type = PlainAttribute(node, "type")) units[reinterpret_cast<const char*>(type)].insert(node->parent);
      return true;
    });
  }
  std::map<std::string, std::size_t> counts;
  for (const auto& [type, set] : units) counts[type] = set.size();
  return counts;
}

}  // namespace brevantis
