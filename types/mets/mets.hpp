// The METS document of one unit (METS + MODS + the DFG-Viewer's dv
// extension) and its exact XML form. Every record carries its element's own
// text first (Text); the fields after it are the attributes and child
// elements in XML order.
#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "base/xml_namespaces.hpp"

namespace brevantis {

// mets:agent
struct Agent {
  std::string Text;
  std::string ROLE;
  std::string TYPE;
  std::string Name;  // mets:name
  std::string Note;  // mets:note
};

// mets:metsHdr
struct MetsHdr {
  std::string Text;
  std::string ID;
  std::string CREATEDATE;
  std::vector<::brevantis::Agent> Agents;
};

// mets:mdRef
struct MdRef {
  std::string Text;
  std::string LOCTYPE;
  std::string MIMETYPE;
  std::string MDTYPE;
  std::string LABEL;
  std::string Href;  // xlink:href
};

// dv:links
struct Links {
  std::string Text;
  std::string Reference;     // dv:reference
  std::string Presentation;  // dv:presentation
};

// mods:identifier
struct Identifier {
  std::string Text;
  std::string Type;  // type
};

// mods:originInfo
struct OriginInfo {
  std::string Text;
  std::string DateCreated;  // dateCreated, written without prefix
};

// mods:titleInfo
struct TitleInfo {
  std::string Text;
  std::string Title;  // mods:title
};

// mods:accessCondition
struct AccessCondition {
  std::string Text;
  std::string Type;          // type
  std::string DisplayLabel;  // displayLabel
};

// mods:dateCreated of the DFG-Viewer form; encoding and point are left out
// when empty.
struct DateCreated {
  std::string Text;
  std::string Encoding;  // encoding
  std::string Point;     // point
};

// mods:mods. The legacy form writes the first four records; the DFG-Viewer
// form writes the record identifier, location, title, dates and access
// condition, each only when it has a value.
struct Mods {
  std::string Text;
  ::brevantis::Identifier Identifier;
  ::brevantis::OriginInfo OriginInfo;
  ::brevantis::TitleInfo TitleInfo;
  ::brevantis::AccessCondition AccessCondition;
  std::string RecordIdentifier;        // mods:recordInfo/mods:recordIdentifier
  std::string RecordIdentifierSource;  // its source
  std::string PhysicalLocation;        // mods:location/mods:physicalLocation
  std::vector<::brevantis::DateCreated> DatesCreated;  // mods:originInfo[@eventType="production"]
};

// dv:rights
struct Rights {
  std::string Text;
  std::string Owner;         // dv:owner
  std::string OwnerContact;  // dv:ownerContact
  std::string OwnerLogo;     // dv:ownerLogo
  std::string OwnerSiteURL;  // dv:ownerSiteURL
};

// mets:xmlData
struct XmlData {
  std::string Text;
  ::brevantis::Links Links;
  ::brevantis::Mods Mods;
  ::brevantis::Rights Rights;
};

// mets:mdWrap
struct MdWrap {
  std::string Text;
  std::string MIMETYPE;
  std::string MDTYPE;
  std::string OTHERMDTYPE;
  ::brevantis::XmlData XmlData;
};

// mets:dmdSec
struct DmdSec {
  std::string Text;
  std::string XmlnsMods;  // xmlns:mods
  std::string ID;
  ::brevantis::MdRef MdRef;
  ::brevantis::MdWrap MdWrap;
};

// mets:rightsMD
struct RightsMD {
  std::string Text;
  std::string ID;
  ::brevantis::MdWrap MdWrap;
};

// mets:digiprovMD
struct DigiprovMD {
  std::string Text;
  std::string ID;
  ::brevantis::MdWrap MdWrap;
};

// mets:amdSec
struct AmdSec {
  std::string Text;
  std::string XmlnsMods;  // xmlns:mods
  std::string ID;
  ::brevantis::RightsMD RightsMD;
  ::brevantis::DigiprovMD DigiprovMD;
};

// mets:FLocat
struct FLocat {
  std::string Text;
  std::string LOCTYPE;
  std::string Href;  // xlink:href
};

// mets:file
struct File {
  std::string Text;
  std::string ID;
  std::string MIMETYPE;
  std::string SIZE;
  ::brevantis::FLocat FLocat;
};

// mets:fileGrp
struct FileGrp {
  std::string Text;
  std::string ID;
  std::string USE;
  std::vector<::brevantis::File> Files;
};

// mets:fileSec
struct FileSec {
  std::string Text;
  std::string Mods;  // a plain attribute named "mods", always empty
  std::vector<::brevantis::FileGrp> FileGrps;
};

// mets:fptr
struct Fptr {
  std::string Text;
  std::string FILEID;
};

// mets:div inside a division
struct DivSub {
  std::string Text;
  std::string ID;
  std::string TYPE;
  std::string LABEL;
  std::string ORDER;
  std::vector<::brevantis::Fptr> Fptrs;
};

// mets:div of a structural map
struct Div {
  std::string Text;
  std::string TYPE;
  std::string ID;
  std::string ADMID;
  std::string DMDID;
  std::string LABEL;
  std::string ORDER;
  std::vector<::brevantis::DivSub> Divs;
};

// mets:structMap
struct StructMap {
  std::string Text;
  std::string XmlnsMods;  // xmlns:mods
  std::string ID;
  std::string TYPE;
  ::brevantis::Div Div;
};

// mets:smLink
struct SmLink {
  std::string Text;
  std::string From;  // xlink:from
  std::string To;    // xlink:to
};

// mets:structLink
struct StructLink {
  std::string Text;
  std::vector<::brevantis::SmLink> SmLinks;
};

// The two forms of mets.xml. DfgViewer validates against METS 1.12.1 and
// MODS 3.8 and is what the DFG-Viewer shows in full: one MODS record, rights
// and links by the viewer's own metadata types, valid identifiers, real
// file types, no empty attributes, elements or file groups. Legacy is the
// older form byte for byte, for systems that expect it.
enum class MetsFormat { DfgViewer, Legacy };

inline constexpr std::string_view kMetsFormatDfgViewer = "dfg-viewer";
inline constexpr std::string_view kMetsFormatLegacy = "legacy";

// The format a setting names: "dfg-viewer" or "legacy"; the empty text (a
// configuration stored before the setting existed) is the default,
// DfgViewer. None for any other text.
std::optional<MetsFormat> ParseMetsFormat(std::string_view name);

// The MIME type of an image by the extension of its file name or address,
// in any letter case: jpg/jpeg, tif/tiff, png, jp2, gif;
// "application/octet-stream" for anything else.
std::string_view MimeTypeOf(std::string_view fileName);

// mets:mets, the document.
class Mets {
 public:
  ::brevantis::MetsFormat Format = ::brevantis::MetsFormat::DfgViewer;
  std::string Text;
  std::string XmlnsEad;
  std::string XmlnsMods;
  std::string XmlnsXsi;
  std::string XmlnsXlink;
  std::string XmlnsMets;
  std::string XmlnsDv;
  std::string SchemaLocation;  // xsi:schemaLocation, DFG-Viewer form only
  ::brevantis::MetsHdr MetsHdr;
  std::optional<::brevantis::DmdSec> DmdSec;
  std::optional<::brevantis::AmdSec> AmdSec;
  ::brevantis::FileSec FileSec;
  std::vector<::brevantis::StructMap> StructMaps;
  ::brevantis::StructLink StructLink;

  // Empties the document and fills the fixed skeleton of the format.
  void Init(::brevantis::MetsFormat format = ::brevantis::MetsFormat::DfgViewer);

  void AddArchivist(const std::string& name);
  void AddCreator(const std::string& name);
  void AddOwner(const std::string& text);
  void AddOwnerContact(const std::string& text);
  void AddOwnerLogo(const std::string& text);
  void AddOwnerSiteURL(const std::string& text);
  void AddAccessCondition(const std::string& license);
  // The header's creation time (xs:dateTime with its offset).
  void SetCreateDate(const std::string& dateTime);
  // mods:recordInfo/mods:recordIdentifier and its source.
  void SetRecordIdentifier(const std::string& identifier, const std::string& source);
  // mods:location/mods:physicalLocation.
  void SetPhysicalLocation(const std::string& location);
  // mods:originInfo's production date from a unit date: its normal form
  // (ISO 8601, "start/end" for a range) when given, else its text; nothing
  // when both are empty.
  void SetDateCreated(const std::string& text, const std::string& normal);
  // The descriptive section's mods:title.
  void SetTitle(const std::string& title);
  void AddMonograph(const std::string& id, const std::string& label, const std::string& order);
  // Answers the section's identifier, the source of its structural links:
  // the name in the legacy form, "LOG_" and four or more digits otherwise.
  std::string AddSection(const std::string& name, const std::string& order);
  // Page's division with an fptr for each group it has a file in, by the
  // group's short name: "def", "dlt", "tmb", "max".
  void AddDivSub(int page, int order, std::initializer_list<std::string_view> uses);
  void AddDivSub(int page, int order, const std::vector<std::string_view>& uses);
  // A file of page in the group USE (DEFAULT, THUMBS, MAX, DOWNLOAD).
  void AddFile(int page, const std::string& size, const std::string& href, const std::string& use);
  void AddStructLink(const std::string& from, const std::string& to);
  // Room for this many pages in the lists a page adds to, so that adding
  // them never moves the ones before.
  void ReservePages(size_t pages);

  // The document as the text of mets.xml, in its format.
  std::string Serialize() const;
  // Writes folder + "/mets.xml". The text goes to a temporary file beside it
  // that is renamed into place, so an interrupted run never leaves a
  // truncated METS file behind.
  Status MarschalXML(const std::string& folder) const;

 private:
  void SerializeLegacy(std::string& out) const;
};

// The decimal text of n, at least ten characters, left-padded with zeros.
std::string PadNumberWithZero(int n);

// The identifier of page n's division: "ID_" + ten digits.
std::string PageID(int page);

// Text and attribute escaping of mets.xml: & < > " ' tab LF CR as character
// references, characters XML forbids and invalid UTF-8 as U+FFFD.
void AppendEscapedXml(std::string& out, std::string_view text);

}  // namespace brevantis
