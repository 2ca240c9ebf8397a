// The finding-aid accessor: one finding aid (an EAD 2002 "Findbuch") as raw
// text and as a parsed tree, queried over a fixed namespace map.
//
// How the generator uses it:
//   Ead ead; ead.Init();
//   ead.PathToEAD = path;
//   if (auto s = ead.GetFindbuch(); !s) ...            // read + parse from disk
//   Ead work = ead;                                     // copies share the parsed tree
//   auto title = work.GetTitleFromVE({signature});      // title of the unit (indexed)
//   auto linked = work.WriteBackToEAD(internetDir, signature, "", folderName);
//   ead.WriteToDisk(path);                              // atomic, the exact layout
// Signature look-ups go through an index (signature -> first unit in
// document order) built once per parsed tree and kept current while groups
// are added, so linking N units costs O(N), not N whole-tree queries.
//
// Matching rules of every query:
//  - a step written "ead:c" matches an element c in the EAD namespace,
//    whatever prefix (or default namespace) the document uses;
//  - a step written "c" matches only an element c written without a
//    prefix, whatever its namespace;
//  - wherever a unit (c) is looked for, the numbered components c01 ... c12
//    count as units too;
//  - the file-level and title queries use the "ead:" form when the raw
//    text contains "ead:ead" anywhere, else the plain form.
// Values never change a query's structure: they are compared as values
// (XPathLiteral quotes them for the expressions that are shown).
#pragma once

#include <libxml/tree.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "types/ead/document.hpp"
#include "base/atomic_file.hpp"
#include "base/xml_namespaces.hpp"

namespace brevantis {


// Frees a libxml2 node that was never attached to a tree.
struct XmlNodeFree {
  void operator()(xmlNode* node) const { xmlFreeNode(node); }
};
using XmlNodePtr = std::unique_ptr<xmlNode, XmlNodeFree>;

// What the METS record of a unit takes from the finding aid; texts are empty
// where the unit has none.
struct UnitRecord {
  std::string id;          // the unit's c/@id
  std::string date;        // the text of did/unitdate
  std::string dateNormal;  // its normal attribute (ISO 8601, "start/end" for a range)
};

class Ead {
 public:
  // Sets the namespace map: exactly the prefixes ead, xlink, mets and mods.
  void Init();

  // --- reading ---------------------------------------------------------
  // Reads PathToEAD whole into EADFile and parses it into ParsedEAD.
  Status GetFindbuch();
  // Parses text into ParsedEAD (none on failure); EADFile stays. The text
  // is Unicode (UTF-8) whatever its declaration names: it comes from the
  // user interface or the settings, never as a file's raw bytes.
  // Answers the parser's error (the field is none then).
  Status ParseEAD(std::string_view text);
  // The raw text; setting it also fixes the query form of this text.
  const std::string& EADFile() const { return eadFile_; }
  void SetEADFile(std::string text);
  // True when the file-level queries use the "ead:" form.
  bool Prefixed() const { return prefixed_; }

  // Runs an XPath 1.0 expression (libxml2 syntax, prefixes of NsMap) from
  // the document node; "no EAD File loaded" / "no Node found".
  Result<std::vector<xmlNode*>> makeXPathQuery(const std::string& expression) const;
  Result<std::vector<std::string>> GetSignatureTypes();
  Result<std::vector<std::string>> GetSignatures();
  // values: signature, optionally a signature type. The unittitle of the
  // nearest enclosing unit of the first unit carrying the signature.
  Result<std::string> GetTitleFromVE(const std::vector<std::string>& values) const;
  Result<std::string> GetTitle();
  static xmlNode* FindNode(xmlNode* node, std::string_view name);

  // --- links -----------------------------------------------------------
  // A fresh digital-object group pointing at target, not yet attached.
  XmlNodePtr CreateDaoGrp(const std::string& target) const;
  // Links the first file-level unit carrying signature (of type, unless the
  // type is empty or "Signatur") to DaoLinkTarget(internetDir, folder), where
  // folder is the unit folder's path below the image tree.
  // The unit's first own group is replaced when it holds nothing but METS
  // locators; one that also links images, a viewer or a PDF keeps them and
  // only gets its METS locator set. A new group goes in front of the units
  // nested in the unit. Changes only the tree.
  Status WriteBackToEAD(const std::string& internetDir, const std::string& signature, const std::string& type,
                        const std::string& folder);
  // True when WriteBackToEAD would find a unit for signature (and type):
  // an index look-up, cheap enough for every folder of a run.
  bool HasFileUnit(const std::string& signature, const std::string& type = "");
  // The unit WriteBackToEAD would link for signature; none when there is none.
  std::optional<UnitRecord> FileUnitRecord(const std::string& signature);
  // The text of eadheader/eadid; empty when the finding aid has none.
  std::string EadId() const;
  // Writes the tree in the write-back layout, atomically (temporary file
  // beside the target, flushed, renamed over it).
  bool WriteToDisk(const std::string& path) const;
  // The first half of WriteToDisk: the flushed file under its temporary
  // name, for CommitFile to put in place.
  Result<StagedFile> StageToDisk(const std::string& path) const;

  // Drops this accessor's share of the parsed tree and of the text; the
  // tree is freed with its last share.
  void Release();

  // --- merge -----------------------------------------------------------
  // Carries the unitid elements of type (none: those without type) from
  // source into target, each in the place of the target identifier it
  // matches (a typed one one of its type, an untyped one an untyped one),
  // and writes the result to outputPath atomically. Answers how many
  // identifiers were carried over. encoding: how both texts are read.
  Result<size_t> MergeEAD(std::string_view source, std::string_view target, const std::string& type,
                          const std::string& outputPath, TextEncoding encoding = TextEncoding::Declared) const;
  // The same merge, answering the merged document's bytes instead of
  // writing them.
  struct Merged {
    std::string text;
    size_t carried = 0;
  };
  Result<Merged> MergeEADText(std::string_view source, std::string_view target, const std::string& type,
                              TextEncoding encoding = TextEncoding::Declared) const;

  // --- built-in schemas ------------------------------------------------
  static std::string GetXSDasString();
  static std::string GetXSDXLinkasString();

  std::map<std::string, std::string> NsMap;
  std::shared_ptr<EadDocument> ParsedEAD;  // shared by copies; null: none
  std::string PathToEAD;
  std::vector<std::string> SigTypes;
  std::vector<std::string> Signatures;
  std::string title;
  std::string Error;  // no operation writes it; GetEadError reads it

 private:
  NameForm Form() const { return prefixed_ ? NameForm::Prefixed : NameForm::Plain; }
  // The unitid of the first file-level unit carrying signature (and type).
  xmlNode* FileUnitid(const std::string& signature, const std::string& type);
  // Stores a parse result as ParsedEAD (none on failure) and answers its error.
  Status Keep(Result<std::shared_ptr<EadDocument>> parsed);

  std::string eadFile_;
  bool prefixed_ = false;
};

// value as an XPath 1.0 string literal in the quote character quote ('"' or
// '\''): the other quote when value holds quote, a concat() when it holds
// both. A value can never end the literal early.
std::string XPathLiteral(std::string_view value, char quote = '"');

// What a merge that carried this many identifiers over tells the user; it
// says plainly when none was.
std::string MergeReport(size_t carried);

// The link target of a unit: internetDir and the unit folder's path below
// the image tree, each of its segments escaped as a URL path segment and
// joined by "/", joined to internetDir by one "/" (however many internetDir
// ends with), then "/mets.xml". A nested folder "B_2/x" stays "B_2/x".
std::string DaoLinkTarget(const std::string& internetDir, std::string_view folder);

}  // namespace brevantis
