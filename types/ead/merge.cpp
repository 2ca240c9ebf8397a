// Merge: the unit identifiers of a source finding aid carried into a target.
#include "core/console.hpp"
#include "base/atomic_file.hpp"
#include "types/ead/backups.hpp"
#include "types/ead/ead.hpp"
#include "types/ead/layout.hpp"

namespace brevantis {

namespace {

int CountNamespaces(const xmlNs* ns) {
  int count = 0;
  for (; ns; ns = ns->next) ++count;
  return count;
}

// A deep copy of node for doc. libxml2 declares on the copy the namespaces
// it used from outside the copied subtree; the source never wrote those
// declarations there, so they are marked and not written out.
xmlNode* CopyInto(xmlNode* node, const EadDocument& from, EadDocument& into) {
  xmlNode* copy = xmlDocCopyNode(node, into.doc(), 1);
  if (!copy) return nullptr;
  int keep = CountNamespaces(node->nsDef);
  for (xmlNs* ns = copy->nsDef; ns; ns = ns->next)
    if (keep-- <= 0) MarkCopiedNamespace(ns);
  into.AdoptAttributeOrders(copy, from, node);
  return copy;
}

}  // namespace

Result<size_t> Ead::MergeEAD(std::string_view source, std::string_view target, const std::string& type,
                             const std::string& outputPath, TextEncoding encoding) const {
  auto merged = MergeEADText(source, target, type, encoding);
  if (!merged) return merged.error_value();
  // The target of a merge is kept as a run keeps its finding aid.
  const Status written = ReplaceKeepingBackups(outputPath, merged->text);
  if (!written) return written.error_value();
  return merged->carried;
}

Result<Ead::Merged> Ead::MergeEADText(std::string_view source, std::string_view target, const std::string& type,
                                      TextEncoding encoding) const {
  console::Line("Quelle: " + std::to_string(source.size()) + " Bytes");
  console::Line("Ziel: " + std::to_string(target.size()) + " Bytes");
  console::Line(type.empty() ? "//unitid[not(@type)]" : "//unitid[@type=" + XPathLiteral(type) + "]");

  auto from = EadDocument::Parse(source, "", encoding);
  if (!from) return from.error_value();
  std::vector<xmlNode*> moving;
  WalkElements((*from)->Root(), [&](xmlNode* node) {
    if (IsElement(node, "unitid", NameForm::Plain)) {
      const xmlChar* value = PlainAttribute(node, "type");
      if (type.empty() ? value == nullptr : (value && type == reinterpret_cast<const char*>(value)))
        moving.push_back(node);
    }
    return true;
  });

  auto to = EadDocument::Parse(target, "", encoding);
  if (!to) {
    console::Line(to.error());
    return to.error_value();
  }
  EadDocument& into = **to;
  // Every unprefixed unitid of the target by its text. An identifier taken
  // out leaves the index; one put in never enters it: a later source
  // identifier with the same text would otherwise take it out again and
  // land one level higher, beside the unit instead of in it.
  UnitidIndex index;
  index.Build(into.Root(), [](const xmlNode* node) { return IsElement(node, "unitid", NameForm::Plain); });

  size_t carried = 0;
  for (xmlNode* unitid : moving) {
    const std::string text = InnerText(unitid);
    const xmlChar* typeValue = PlainAttribute(unitid, "type");
    const std::string attr = typeValue ? reinterpret_cast<const char*>(typeValue) : "";
    console::Line("prebuild query string:\tstartTo: //unitid[text()=" + XPathLiteral(text) + "]");
    // An identifier without type stands for the unit's own signature: it
    // takes the place of an untyped one only, never of an old or foreign
    // signature of another type that happens to carry the same text.
    xmlNode* match = typeValue ? index.First(text, &attr) : index.FirstUntyped(text);
    if (!match) {
      console::Line("No unitid found in xmlFileTo: " + text + " with type: " + attr);
      continue;
    }
    console::Line("Found unitid in xmlFileTo: " + text + " with type: " + attr);
    xmlNode* parent = match->parent;
    if (!parent || parent->type != XML_ELEMENT_NODE) {
      console::Line("No parent found for unitid:" + text);
      continue;
    }
    xmlNode* copy = CopyInto(unitid, **from, into);
    if (!copy) continue;
    // Freeing the identifier frees what it holds: an identifier nested in it
    // leaves the index with it.
    WalkElements(match, [&](xmlNode* node) {
      if (IsElement(node, "unitid", NameForm::Plain)) index.Remove(node);
      return true;
    });
    // The source identifier takes the matched one's place in its did: EAD
    // allows a unitid only there, so a unit that got it after its did would
    // fail the schema.
    xmlReplaceNode(match, copy);
    xmlFreeNode(match);
    ++carried;
  }

  return Merged{SerializeEad(into, EadLayout::Merge), carried};
}

std::string MergeReport(size_t carried) {
  if (carried == 0) return "Keine Signaturen übernommen: keine passende Signatur im Zielfindbuch gefunden";
  return std::to_string(carried) + (carried == 1 ? " Signatur übernommen" : " Signaturen übernommen");
}

}  // namespace brevantis
