/*
 * Builds a METS document in memory, from the header and the descriptive and rights sections to
 * file groups, page and section trees and links. Init lays down the skeleton, and the other
 * methods fill its slots or append to its lists. Because they look up groups and maps by USE and
 * TYPE and skip what is absent, Init has to run first. Identifiers made here tie the parts
 * together: a page's division names its files by the same strings AddFile gives them. The format
 * chosen in Init decides several values in both Init and later calls.
 */
#include "types/mets/mets.hpp"

#include <cstdio>

#include "base/unicode.hpp"
#include "core/console.hpp"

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

// The end of a file's identifier by its group, as its page's fptr names it
// (AddDivSub with "def", "dlt", "tmb", "max").
const char* FileIdSuffix(const std::string& use) {
  // Page 7 in DOWNLOAD becomes FID_0000000007_DLT in AddFile; AddDivSub reaches the same string
  // from "dlt", so a suffix changed here must change in its callers' uses too.
  if (use == "DOWNLOAD") return "_DLT";
  if (use == "THUMBS") return "_TMB";
  if (use == "MAX") return "_MAX";
  return "_DEF";
}

StructMap Map(const char* id, const char* type) {
  StructMap map;
  map.XmlnsMods = kNsMods;
  map.ID = id;
  map.TYPE = type;
  return map;
}

}  // namespace

// The sign counts towards the ten characters: -5 gives "-000000005".
std::string PadNumberWithZero(int n) {
  if (n < 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%010d", n);
    return buffer;
  }
  // The common case without the cost of a format string: ten digits.
  std::string digits(10, '0');
  // Fills from the right, so 42 becomes "0000000042"; zero skips the loop and stays all zeros. The
  // largest 32-bit int has ten digits, so the index cannot run below 0.
  for (size_t i = digits.size(); n > 0; n /= 10) digits[--i] = static_cast<char>('0' + n % 10);
  return digits;
}

// The letters in front keep the result a valid XML identifier, which may not start with a digit.
std::string PageID(int page) { return "ID_" + PadNumberWithZero(page); }

// An empty name selects the DFG-Viewer form; an unknown one yields nullopt, leaving the reaction
// to the caller.
std::optional<MetsFormat> ParseMetsFormat(std::string_view name) {
  if (name.empty() || name == kMetsFormatDfgViewer) return MetsFormat::DfgViewer;
  if (name == kMetsFormatLegacy) return MetsFormat::Legacy;
  return std::nullopt;
}

std::string_view MimeTypeOf(std::string_view fileName) {
  const auto dot = fileName.rfind('.');
  const auto slash = fileName.rfind('/');
  // A dot before the last slash belongs to a folder: "scans.tif/0001" has its dot at 5 and its
  // slash at 14 or earlier, so it has no extension.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && slash > dot)) return "application/octet-stream";
  const std::string extension = AsciiLower(fileName.substr(dot + 1));
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  if (extension == "png") return "image/png";
  if (extension == "jp2") return "image/jp2";
  if (extension == "gif") return "image/gif";
  return "application/octet-stream";
}

// Starts from a fresh object, so whatever was set or reserved earlier is lost.
void Mets::Init(MetsFormat format) {
  *this = Mets{};
  // Must follow the reset, which would otherwise wipe it; AddAccessCondition, AddSection and
  // AddFile read it later.
  Format = format;
  XmlnsEad = kNsEadSchema;
  XmlnsMods = kNsMods;
  XmlnsXsi = kNsXsi;
  XmlnsXlink = kNsXlink;
  XmlnsMets = kNsMets;
  XmlnsDv = kNsDv;

  const bool legacy = format == MetsFormat::Legacy;
  if (!legacy)
    SchemaLocation = std::string(kNsMets) + " http://www.loc.gov/standards/mets/mets.xsd " + kNsMods +
                     " http://www.loc.gov/standards/mods/v3/mods-3-8.xsd";
  // The METS schema only accepts the upper-case value; the legacy form keeps its own spelling.
  const char* agentType = legacy ? "Individual" : "INDIVIDUAL";
  // The order is fixed: AddArchivist writes to the first agent, AddCreator to the second.
  MetsHdr.Agents = {Agent{"", "ARCHIVIST", agentType, "", ""}, Agent{"", "CREATOR", agentType, "", ""}};

  DmdSec.emplace();
  DmdSec->XmlnsMods = kNsMods;
  // AddMonograph repeats this identifier and that of the AmdSec as literals, so they must change
  // together.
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
  // The viewer finds rights and links by its own metadata types.
  AmdSec->RightsMD.MdWrap = EmptyWrap("OTHER", legacy ? "PREMIS:RIGHTS" : "DVRIGHTS");
  AmdSec->DigiprovMD.ID = "mets-digiprov-00001";
  AmdSec->DigiprovMD.MdWrap = EmptyWrap("OTHER", legacy ? "PREMIS:EVENT" : "DVLINKS");

  // AddFile and ReservePages find a group by these USE strings, compared exactly.
  FileSec.FileGrps = {Group("mets-fgrp-def", "DEFAULT"), Group("mets-fgrp-max", "MAX"),
                      Group("mets-fgrp-min", "MIN"), Group("mets-fgrp-tmb", "THUMBS"),
                      Group("mets-fgrp-dlt", "DOWNLOAD")};

  StructMaps = {Map("mets-struct-00001", "LOGICAL"), Map("mets-struct-00002", "PHYSICAL")};
  // Index 1 is the PHYSICAL map from the line above; reordering the two would put the page
  // sequence into the logical tree.
  StructMaps[1].Div.TYPE = "physSequence";
  if (!legacy) StructMaps[1].Div.ID = "PHYS_0000";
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
  condition.Type = Format == MetsFormat::Legacy ? "" : "use and reproduction";
  condition.DisplayLabel = license + "-Lizenz";
}

void Mets::SetCreateDate(const std::string& dateTime) { MetsHdr.CREATEDATE = dateTime; }

void Mets::SetRecordIdentifier(const std::string& identifier, const std::string& source) {
  if (!DmdSec) return;
  auto& mods = DmdSec->MdWrap.XmlData.Mods;
  mods.RecordIdentifier = identifier;
  mods.RecordIdentifierSource = source;
}

void Mets::SetPhysicalLocation(const std::string& location) {
  if (DmdSec) DmdSec->MdWrap.XmlData.Mods.PhysicalLocation = location;
}

// Replaces earlier dates. The normalized form wins and the free text is only a fallback; with both
// empty no date remains. "1900/1910" gives a start of 1900 and an end of 1910, while "1900" gives
// a single date without a point.
void Mets::SetDateCreated(const std::string& text, const std::string& normal) {
  if (!DmdSec) return;
  auto& dates = DmdSec->MdWrap.XmlData.Mods.DatesCreated;
  dates.clear();
  if (!normal.empty()) {
    const auto slash = normal.find('/');
    if (slash == std::string::npos) {
      dates.push_back({normal, "iso8601", ""});
    } else {
      dates.push_back({normal.substr(0, slash), "iso8601", "start"});
      dates.push_back({normal.substr(slash + 1), "iso8601", "end"});
    }
  } else if (!text.empty()) {
    dates.push_back({text, "", ""});
  }
}

void Mets::SetTitle(const std::string& title) {
  if (DmdSec) DmdSec->MdWrap.XmlData.Mods.TitleInfo.Title = title;
}

void Mets::AddMonograph(const std::string& id, const std::string& label, const std::string& order) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "LOGICAL") continue;
    // Discards the previous logical tree, so sections must be added after the monograph.
    map.Div = Div{};
    map.Div.TYPE = "monograph";
    map.Div.ID = id;
    map.Div.ADMID = "mets-amd-00001";
    map.Div.DMDID = "mets-dmd-00001";
    map.Div.LABEL = label;
    map.Div.ORDER = order;
  }
}

// Returns the identifier the section really got, which outside the legacy form differs from the
// name; links to the section need this value.
std::string Mets::AddSection(const std::string& name, const std::string& order) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "LOGICAL") continue;
    DivSub section;
    // A folder name is no valid XML identifier as soon as it holds a blank
    // or starts with a digit; the name stays the section's label.
    if (Format == MetsFormat::Legacy) {
      section.ID = name;
    } else {
      char id[32];
      // Numbered by position: with two sections present the next is LOG_0003. Four digits are a
      // minimum, so the 10000th simply grows longer.
      std::snprintf(id, sizeof id, "LOG_%04zu", map.Div.Divs.size() + 1);
      section.ID = id;
    }
    section.TYPE = "section";
    section.LABEL = name;
    section.ORDER = order;
    // Copied before the move below, which leaves the section's own string unspecified.
    std::string id = section.ID;
    map.Div.Divs.push_back(std::move(section));
    return id;
  }
  return name;
}

void Mets::AddDivSub(int page, int order, std::initializer_list<std::string_view> uses) {
  // The explicit vector selects the other overload; passing the list on as it is would call this
  // one again.
  AddDivSub(page, order, std::vector<std::string_view>(uses));
}

// The page number forms the identifiers, whereas order only fills ORDER, so the two may differ.
void Mets::AddDivSub(int page, int order, const std::vector<std::string_view>& uses) {
  for (auto& map : StructMaps) {
    if (map.TYPE != "PHYSICAL") continue;
    DivSub division;
    division.ID = PageID(page);
    division.TYPE = "page";
    division.ORDER = std::to_string(order);
    division.Fptrs.reserve(uses.size());
    for (const std::string_view use : uses) {
      std::string fileId;
      fileId.reserve(2 + division.ID.size() + use.size());
      fileId.append("F").append(division.ID).append("_");
      // Raises ASCII letters only, independent of the locale: "def" on page 7 ends as
      // FID_0000000007_DEF.
      for (const char c : use) fileId += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      division.Fptrs.push_back(Fptr{"", std::move(fileId)});
    }
    map.Div.Divs.push_back(std::move(division));
    return;
  }
}

void Mets::AddFile(int page, const std::string& size, const std::string& href, const std::string& use) {
  std::string id;
  // Four characters of prefix, ten digits and four of suffix make 18.
  id.reserve(18);
  id.append("FID_").append(PadNumberWithZero(page)).append(FileIdSuffix(use));
  for (auto& group : FileSec.FileGrps) {
    // A use without a matching group adds no file and reports nothing.
    if (group.USE != use) continue;
    File file;
    file.ID = id;
    // The legacy form states JPEG whatever the link's extension is.
    file.MIMETYPE = Format == MetsFormat::Legacy ? "image/jpeg" : MimeTypeOf(href);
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

// Only sets capacity aside and adds no entries; it belongs after Init, which replaces these lists.
void Mets::ReservePages(size_t pages) {
  for (auto& group : FileSec.FileGrps)
    if (group.USE == "DEFAULT" || group.USE == "DOWNLOAD") group.Files.reserve(pages);
  for (auto& map : StructMaps)
    if (map.TYPE == "PHYSICAL") map.Div.Divs.reserve(pages);
  StructLink.SmLinks.reserve(pages);
}

}  // namespace brevantis
