// Digital-object links: the group written into a unit and the finding aid
// written back to disk.
#include "core/console.hpp"
#include "base/atomic_file.hpp"
#include "base/percent_encoding.hpp"
#include "base/url_path.hpp"
#include "types/ead/ead.hpp"
#include "types/ead/layout.hpp"

namespace brevantis {

namespace {

// The first ead:daogrp of the unit in document order, looking into the
// unit's own blocks but not into the units nested in it: their groups link
// their own METS files.
xmlNode* FirstOwnDaoGrp(xmlNode* unit) {
  xmlNode* found = nullptr;
  WalkElements(unit, [&](xmlNode* node) {
    if (node == unit || !IsElement(node, "daogrp", NameForm::Prefixed)) return true;
    for (xmlNode* up = node->parent; up != unit; up = up->parent)
      if (IsComponentName(up)) return true;
    found = node;
    return false;
  });
  return found;
}

// The xlink:role of a locator (a plain role attribute where the document
// writes it without namespace).
std::string Role(xmlNode* locator) {
  xmlChar* role = xmlGetNsProp(locator, BAD_CAST "role", BAD_CAST kNsXlink);
  if (!role) role = xmlGetNoNsProp(locator, BAD_CAST "role");
  std::string value = role ? reinterpret_cast<const char*>(role) : "";
  xmlFree(role);
  return value;
}

bool IsMetsLocator(xmlNode* node) { return IsElement(node, "daoloc", NameForm::Prefixed) && Role(node) == "METS"; }

// True when the group holds more than a description and METS locators: an
// image, a viewer, a PDF the archive linked. Such a group is the archive's,
// not ours to replace.
bool HoldsOtherLinks(xmlNode* group) {
  for (xmlNode* child = group->children; child; child = child->next) {
    if (child->type != XML_ELEMENT_NODE || IsElement(child, "daodesc", NameForm::Prefixed)) continue;
    if (!IsMetsLocator(child)) return true;
  }
  return false;
}

// Points the group's first METS locator at target, or adds one after its
// other locators; everything else in the group stays as it is.
void SetMetsLocator(xmlNode* group, const std::string& target) {
  xmlNode* locator = nullptr;
  for (xmlNode* child = group->children; child && !locator; child = child->next)
    if (IsMetsLocator(child)) locator = child;
  if (!locator) locator = xmlNewChild(group, group->ns, BAD_CAST "daoloc", nullptr);
  xmlNs* xlink = xmlSearchNsByHref(locator->doc, locator, BAD_CAST kNsXlink);
  if (!xlink) xlink = xmlNewNs(locator, BAD_CAST kNsXlink, BAD_CAST "xlink");
  xmlSetNsProp(locator, xlink, BAD_CAST "href", BAD_CAST target.c_str());
  if (Role(locator).empty()) xmlSetNsProp(locator, xlink, BAD_CAST "role", BAD_CAST "METS");
}

// Adds the group to the unit in the place EAD gives it: after the unit's
// description, in front of the units nested in it, which must come last.
void AddGroup(xmlNode* unit, XmlNodePtr group) {
  for (xmlNode* child = unit->children; child; child = child->next)
    if (IsComponentName(child)) {
      xmlAddPrevSibling(child, group.release());
      return;
    }
  xmlAddChild(unit, group.release());
}

}  // namespace

std::string DaoLinkTarget(const std::string& internetDir, std::string_view folder) {
  return JoinUrlPath(internetDir, PercentEncodeSegments(folder)) + "/mets.xml";
}

XmlNodePtr Ead::CreateDaoGrp(const std::string& target) const {
  xmlDoc* doc = ParsedEAD ? ParsedEAD->doc() : nullptr;
  xmlNode* group = xmlNewDocNode(doc, nullptr, BAD_CAST "daogrp", nullptr);
  xmlNs* ead = xmlNewNs(group, BAD_CAST kNsEad, BAD_CAST "ead");
  xmlNs* xlink = xmlNewNs(group, BAD_CAST kNsXlink, BAD_CAST "xlink");
  xmlSetNs(group, ead);
  xmlNode* desc = xmlNewChild(group, ead, BAD_CAST "daodesc", nullptr);
  xmlNode* list = xmlNewChild(desc, ead, BAD_CAST "list", nullptr);
  xmlNode* item = xmlNewChild(list, ead, BAD_CAST "item", nullptr);
  xmlNewTextChild(item, ead, BAD_CAST "genreform", BAD_CAST "TEXT");
  xmlNode* loc = xmlNewChild(group, ead, BAD_CAST "daoloc", nullptr);
  xmlNewNsProp(loc, xlink, BAD_CAST "href", BAD_CAST target.c_str());
  xmlNewNsProp(loc, xlink, BAD_CAST "role", BAD_CAST "METS");
  return XmlNodePtr(group);
}

xmlNode* Ead::FileUnitid(const std::string& signature, const std::string& type) {
  const bool typed = !type.empty() && type != "Signatur";
  return ParsedEAD ? ParsedEAD->LinkIndex(Form()).First(signature, typed ? &type : nullptr) : nullptr;
}

bool Ead::HasFileUnit(const std::string& signature, const std::string& type) {
  return FileUnitid(signature, type) != nullptr;
}

Status Ead::WriteBackToEAD(const std::string& internetDir, const std::string& signature, const std::string& type,
                           const std::string& folder) {
  if (console::Verbose()) {  // only shown; built for every unit of a run otherwise
    const NameForm form = Form();
    console::Line("Written via" + signature);
    const std::string c = form == NameForm::Prefixed ? "//ead:c" : "//c";
    const std::string step = form == NameForm::Prefixed ? "ead:" : "";
    console::Line(c + "[@level=\"file\"]/" + step + "did/" + step + "unitid[text() = " + XPathLiteral(signature) + "]");
  }

  xmlNode* unitid = FileUnitid(signature, type);
  if (!unitid) {
    console::Line("Keine VE mit der Signatur " + signature + " gefunden");
    return brevantis::Error::NotFound("could not find Signature " + signature + " in EAD");
  }
  const std::string target = DaoLinkTarget(internetDir, folder);
  xmlNode* unit = unitid->parent->parent;
  xmlNode* old = FirstOwnDaoGrp(unit);
  if (old && HoldsOtherLinks(old)) {
    console::Line("Alte Daogrp gefunden, METS-Verweis darin gesetzt");
    SetMetsLocator(old, target);
    return {};
  }
  XmlNodePtr group = CreateDaoGrp(target);
  if (old) {
    console::Line("Alte Daogrp gefunden");
    ParsedEAD->Forget(old);
    xmlUnlinkNode(old);
    xmlFreeNode(old);
  } else {
    console::Line("Keine Daogrp gefunden");
  }
  AddGroup(unit, std::move(group));
  return {};
}

Result<StagedFile> Ead::StageToDisk(const std::string& path) const {
  if (!ParsedEAD) return brevantis::Error::InvalidArgument("WriteToDisk: kein Findbuch geladen");
  const EadDocument& document = *ParsedEAD;
  return StageFile(
      path, [&](const ByteSink& sink) { SerializeEad(document, EadLayout::WriteBack, sink); }, Durability::Synced);
}

bool Ead::WriteToDisk(const std::string& path) const {
  const Status written = CommitFile(StageToDisk(path), Durability::Synced);
  if (!written) console::Line(written.error());
  return written.ok();
}

}  // namespace brevantis
