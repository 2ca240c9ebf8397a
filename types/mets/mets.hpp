// The METS document of one unit (METS + MODS + the DFG-Viewer's dv
// extension) and its exact XML form. Every record carries its element's own
// text first (Text); the fields after it are the attributes and child
// elements in XML order.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "functions/result.hpp"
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

// mods:mods
struct Mods {
  std::string Text;
  ::brevantis::Identifier Identifier;
  ::brevantis::OriginInfo OriginInfo;
  ::brevantis::TitleInfo TitleInfo;
  ::brevantis::AccessCondition AccessCondition;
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

// mets:mets, the document.
class Mets {
 public:
  std::string Text;
  std::string XmlnsEad;
  std::string XmlnsMods;
  std::string XmlnsXsi;
  std::string XmlnsXlink;
  std::string XmlnsMets;
  std::string XmlnsDv;
  ::brevantis::MetsHdr MetsHdr;
  std::optional<::brevantis::DmdSec> DmdSec;
  std::optional<::brevantis::AmdSec> AmdSec;
  ::brevantis::FileSec FileSec;
  std::vector<::brevantis::StructMap> StructMaps;
  ::brevantis::StructLink StructLink;

  // Empties the document and fills the fixed skeleton.
  void Init();

  void AddArchivist(const std::string& name);
  void AddCreator(const std::string& name);
  void AddOwner(const std::string& text);
  void AddOwnerContact(const std::string& text);
  void AddOwnerLogo(const std::string& text);
  void AddOwnerSiteURL(const std::string& text);
  void AddAccessCondition(const std::string& license);
  // The descriptive section's mods:title.
  void SetTitle(const std::string& title);
  void AddMonograph(const std::string& id, const std::string& label, const std::string& order);
  void AddSection(const std::string& name, const std::string& order);
  void AddDivSub(int page, int order, const std::vector<std::string>& uses);
  void AddFile(int page, const std::string& size, const std::string& href, const std::string& use);
  void AddStructLink(const std::string& from, const std::string& to);

  // The document as the text of mets.xml.
  std::string Serialize() const;
  // Writes folder + "/mets.xml". The text goes to a temporary file beside it
  // that is renamed into place, so an interrupted run never leaves a
  // truncated METS file behind.
  Status MarschalXML(const std::string& folder) const;
};

// The decimal text of n, at least ten characters, left-padded with zeros.
std::string PadNumberWithZero(int n);

// The identifier of page n's division: "ID_" + ten digits.
std::string PageID(int page);

// Text and attribute escaping of mets.xml: & < > " ' tab LF CR as character
// references, characters XML forbids and invalid UTF-8 as U+FFFD.
void AppendEscapedXml(std::string& out, std::string_view text);

}  // namespace brevantis
