// The settings of one METS generation job, shared by every subsystem, with
// its defaults and its JSON and YAML forms.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevantis {

// Transfer connection settings. An absent connection counts as an empty one.
struct FTPConn {
  std::string FTPHost;
  std::string FTPPort;
  std::string FTPUser;
  std::string FTPPass;
  std::string FTPPath;
  bool FTPSSHEnable = false;
  bool FTPEnable = false;
  // FTP without TLS is allowed: only then does a server that refuses
  // AUTH TLS get the login in the clear.
  bool FTPPlain = false;

  bool operator==(const FTPConn&) const = default;
};

using MappingValue = std::map<std::string, std::string>;

struct FileValues {
  bool Batch = false;
  bool Error = false;
  bool Default = false;
  bool Thumbs = false;
  bool Min = false;
  bool Max = false;
  bool Navigation = false;
  bool Debug = false;
  bool Invert = false;
  bool Meta = false;
  bool DeepSearch = false;
  bool QUVStructure = false;
  bool Download = false;
  bool FileAttention = false;
  bool LfdNumber = false;
  // Web derivatives (JPEG presentation image and preview) of every master,
  // written to WebFolder; the METS files then name those instead.
  bool Derivatives = false;
  // With Derivatives: also a full-size JPEG (the METS file's MAX group).
  bool MaxDerivative = false;
  // With Derivatives: the upload also sends the masters.
  bool UploadMasters = false;
  std::string FileType;
  std::string SignatureElse;
  std::string Bezeichnung;
  std::string OPAC;
  std::string Presentation;
  std::string SignatureType;
  std::string PhysicalLocation;
  std::string ShelfLocator;
  std::string RecordIdentifier;
  std::string RelatedItem;
  std::string Guid;
  std::string License;
  std::string QUVDivider;
  std::string TimeCreated;
  std::string Vorlage;
  std::string EAD;
  std::string InternetDir;
  std::string ImageFolder;
  std::string Creator;
  std::string Archivist;
  std::string Owner;
  std::string OwnerContact;
  std::string OwnerLogo;
  std::string OwnerSite;
  std::string Identifier;
  std::string EADName;
  std::string EADPath;
  // The form of the METS files: "dfg-viewer" (also when empty, as in stored
  // configurations from before the setting) or "legacy".
  std::string MetsFormat;
  // Where the derivatives go; empty: the image folder's path with "-web".
  std::string WebFolder;
  // The presentation image's longer side in pixels (1000 to 3000); empty: 1500.
  std::string DefaultSize;
  // The derivatives' JPEG quality (1 to 100); empty: 85.
  std::string JpegQuality;
  std::optional<std::vector<std::string>> Images;          // absent ≠ empty
  std::optional<std::vector<MappingValue>> MappingValues;  // absent ≠ empty
  // Shared: in-memory copies of one record share one connection record.
  std::shared_ptr<FTPConn> Connection;

  // The connection, or an empty one when absent.
  const FTPConn& Conn() const;

  // Reads the YAML settings file at path into this record (missing keys keep
  // their value). False, with a console line, when it cannot be read. When
  // the file leaves ead empty and names eadpath, the finding aid's text is
  // read from there. warnings gets what the user should hear of (unknown
  // keys, an eadpath that cannot be read); without it they are console lines.
  // error, when given, gets why the file could not be read (for a YAML
  // error in German, with line and column).
  bool ReadFromDisk(const std::string& path, std::vector<std::string>* warnings = nullptr,
                    std::string* error = nullptr);
  // Writes this record as YAML (never the password), replacing the file whole
  // or not at all; a new file gets 0644 less the umask, an existing one keeps
  // its permission bits. False, with a console line, on any failure.
  bool WriteToDisk(const std::string& path) const;
};

// A new record with the defaults of a fresh job.
FileValues InitFV();

// A copy whose connection is a record of its own (nothing shared).
FileValues DeepCopy(const FileValues& values);

// JSON form: keys in field order; lists null when absent; connection null when absent.
nlohmann::ordered_json ToJson(const FileValues& values);
nlohmann::ordered_json ToJson(const FTPConn& conn);
// Decoding accepts missing keys (zero values) and ignores unknown ones.
// Throws nlohmann::json::exception on a value of the wrong type.
FileValues FileValuesFromJson(const nlohmann::json& json);
FTPConn FTPConnFromJson(const nlohmann::json& json);

// YAML form: every key in field order, ftppass always empty.
std::string ToYaml(const FileValues& values);
// ToYaml with the finding-aid text (ead) left empty: eadpath names it.
std::string ToYaml(const FileValues& values, bool withFindingAidText);
// One warning per key of a settings text that the record does not have
// (such keys are ignored), naming the nearest known key when there is one.
std::vector<std::string> UnknownKeyWarnings(const std::string& text);
// A settings file written by hand names the finding aid by eadpath and
// leaves ead, its text, empty: the text is then read from eadpath. Answers a
// warning when that file cannot be read, else the empty text.
std::string TakeFindingAidFromPath(FileValues& values);
// Reads YAML text over the given record. Answers what is wrong in German,
// beginning with line and column where the parser knows them, or the empty
// text on success; on error the record is unchanged.
std::string ReadYamlInto(const std::string& text, FileValues& values);

}  // namespace brevantis
