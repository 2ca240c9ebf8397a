#include "types/mets/mets.hpp"

#include <cstdio>

#include "base/unicode.hpp"
#include "functions/console.hpp"

namespace brevantis {
namespace {

// The mdWrap of a section with empty links, MODS record and rights.
MdWrap EmptyWrap(const char* mdtype, const char* othermdtype) {
  MdWrap wrap;
  wrap.MIMETYPE = "text/xml";
  wrap.MDTYPE = mdtype;
  wrap.OTHERMDTYPE = othermdtype;
  return wrap;
}

FileGrp Group(const char* id, const char* use) {
  FileGrp group;
  group.ID = id;
  group.USE = use;
  return group;
}

StructMap Map(const char* id, const char* type) {
  StructMap map;
  map.XmlnsMods = kNsMods;
  map.ID = id;
  map.TYPE = type;
  return map;
}

}  // namespace

std::string PadNumberWithZero(int n) {
  if (n < 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%010d", n);
    return buffer;
  }
  // The common case without the cost of a format string: ten digits.
  std::string digits(10, '0');
  for (size_t i = digits.size(); n > 0; n /= 10) digits[--i] = static_cast<char>('0' + n % 10);
  return digits;
}

std::string PageID(int page) { return "ID_" + PadNumberWithZero(page); }

void Mets::Init() {
  *this = Mets{};
  XmlnsEad = kNsEadSchema;
  XmlnsMods = kNsMods;
  XmlnsXsi = kNsXsi;
  XmlnsXlink = kNsXlink;
  XmlnsMets = kNsMets;
  XmlnsDv = kNsDv;

  MetsHdr.Agents = {Agent{"", "ARCHIVIST", "Individual", "", ""},
                    Agent{"", "CREATOR", "Individual", "", ""}};

  DmdSec.emplace();
  DmdSec->XmlnsMods = kNsMods;
  DmdSec->ID = "mets-dmd-00001";
  DmdSec->MdRef.LOCTYPE = "URL";
  DmdSec->MdRef.MIMETYPE = "text/xml";
  DmdSec->MdRef.MDTYPE = "MODS";
  DmdSec->MdRef.LABEL = "MODS metadata";
  DmdSec->MdWrap = EmptyWrap("MODS", "");

  AmdSec.emplace();
  AmdSec->XmlnsMods = kNsMods;
  AmdSec->ID = "mets-amd-00001";
  AmdSec->RightsMD.ID = "mets-rmd-00001";
  AmdSec->RightsMD.MdWrap = EmptyWrap("OTHER", "PREMIS:RIGHTS");
  AmdSec->DigiprovMD.ID = "mets-digiprov-00001";
  AmdSec->DigiprovMD.MdWrap = EmptyWrap("OTHER", "PREMIS:EVENT");

  FileSec.FileGrps = {Group("mets-fgrp-def", "DEFAULT"), Group("mets-fgrp-max", "MAX"),
                      Group("mets-fgrp-min", "MIN"), Group("mets-fgrp-tmb", "THUMBS"),
                      Group("mets-fgrp-dlt", "DOWNLOAD")};

  StructMaps = {Map("mets-struct-00001", "LOGICAL"), Map("mets-struct-00002", "PHYSICAL")};
  StructMaps[1].Div.TYPE = "physSequence";
}

void Mets::AddArchivist(const std::string& name) {
  if (MetsHdr.Agents.size() > 0) MetsHdr.Agents[0].Name = name;
}

void Mets::AddCreator(const std::string& name) {
  if (MetsHdr.Agents.size() > 1) MetsHdr.Agents[1].Name = name;
}

void Mets::AddOwner(const std::string& text) {
  if (AmdSec) AmdSec->RightsMD.MdWrap.XmlData.Rights.Owner = text;
}

void Mets::AddOwnerContact(const std::string& text) {
  if (AmdSec) AmdSec->RightsMD.MdWrap.XmlData.Rights.OwnerContact = text;
}

void Mets::AddOwnerLogo(const std::string& text) {
  if (AmdSec) AmdSec->RightsMD.MdWrap.XmlData.Rights.OwnerLogo = text;
}

void Mets::AddOwnerSiteURL(const std::string& text) {
  if (AmdSec) AmdSec->RightsMD.MdWrap.XmlData.Rights.OwnerSiteURL = text;
}

void Mets::AddAccessCondition(const std::string& license) {
  if (!DmdSec) return;
  auto& condition = DmdSec->MdWrap.XmlData.Mods.AccessCondition;
  condition.Text = license;
  condition.Type.clear();
  condition.DisplayLabel = license + "-Lizenz";
}

void Mets::SetTitle(const std::string& title) {
  if (DmdSec) DmdSec->MdWrap.XmlData.Mods.TitleInfo.Title = title;
}

void Mets::AddMonograph(const std::string& id, const std::string& label, const std::string& order) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "LOGICAL") continue;
    map.Div = Div{};
    map.Div.TYPE = "monograph";
    map.Div.ID = id;
    map.Div.ADMID = "mets-amd-00001";
    map.Div.DMDID = "mets-dmd-00001";
    map.Div.LABEL = label;
    map.Div.ORDER = order;
  }
}

void Mets::AddSection(const std::string& name, const std::string& order) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "LOGICAL") continue;
    DivSub section;
    section.ID = name;
    section.TYPE = "section";
    section.LABEL = name;
    section.ORDER = order;
    map.Div.Divs.push_back(std::move(section));
    return;
  }
}

void Mets::AddDivSub(int page, int order, const std::vector<std::string>& uses) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "PHYSICAL") continue;
    DivSub division;
    division.ID = PageID(page);
    division.TYPE = "page";
    division.ORDER = std::to_string(order);
    division.Fptrs.reserve(uses.size());
    for (const auto& use : uses) {
      std::string fileId;
      fileId.reserve(2 + division.ID.size() + use.size());
      fileId.append("F").append(division.ID).append("_").append(AsciiUpper(use));
      division.Fptrs.push_back(Fptr{"", std::move(fileId)});
    }
    map.Div.Divs.push_back(std::move(division));
    return;
  }
}

void Mets::AddFile(int page, const std::string& size, const std::string& href, const std::string& use) {
  const std::string id = "FID_" + PadNumberWithZero(page) + (use == "DOWNLOAD" ? "_DLT" : "_DEF");
  for (auto& group : FileSec.FileGrps) {
    if (group.USE != use) continue;
    File file;
    file.ID = id;
    file.MIMETYPE = "image/jpeg";
    file.SIZE = size;
    file.FLocat.LOCTYPE = "URL";
    file.FLocat.Href = href;
    group.Files.push_back(std::move(file));
  }
  if (console::Verbose()) {
    console::Line(use);
    console::Line(href);
  }
}

void Mets::AddStructLink(const std::string& from, const std::string& to) {
  StructLink.SmLinks.push_back(SmLink{"", from, to});
}

}  // namespace brevantis
