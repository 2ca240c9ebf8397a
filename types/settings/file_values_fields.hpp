// The field table of FileValues and FTPConn: one place that fixes the order
// and the keys of every encoding. Booleans come first, then texts, then the
// two lists and the connection.
#pragma once

#include <array>
#include <string>

#include "types/settings/file_values.hpp"

namespace brevantis::fields {

// One row of a table: a field's key in each format and a pointer to the member. Code that loops
// over a table reaches the value as record.*member and needs no line of its own per field. Member
// is part of the type, so each table holds fields of a single type.
template <class Record, class Member>
struct Field {
  const char* json;
  const char* yaml;
  Member Record::*member;
};

using BoolField = Field<FileValues, bool>;
using TextField = Field<FileValues, std::string>;

// Row order is output order. A new bool in FileValues needs a row here and a larger array size:
// without the row the JSON functions neither write nor read it. A size larger than the number of
// rows still compiles, but leaves rows at the end whose keys and member pointer are null.
inline constexpr std::array<BoolField, 18> kBools = {{
    {"batch", "batch", &FileValues::Batch},
    {"error", "error", &FileValues::Error},
    {"default", "default", &FileValues::Default},
    {"thumbs", "thumbs", &FileValues::Thumbs},
    {"min", "min", &FileValues::Min},
    {"max", "max", &FileValues::Max},
    {"navigation", "navigation", &FileValues::Navigation},
    {"debug", "debug", &FileValues::Debug},
    {"invert", "invert", &FileValues::Invert},
    {"meta", "meta", &FileValues::Meta},
    {"deepsearch", "deepsearch", &FileValues::DeepSearch},
    {"quvstructure", "quvstructure", &FileValues::QUVStructure},
    {"download", "download", &FileValues::Download},
    {"fileattention", "fileattention", &FileValues::FileAttention},
    {"lfdnumber", "lfdnumber", &FileValues::LfdNumber},
    {"derivatives", "derivatives", &FileValues::Derivatives},
    {"maxderivative", "maxderivative", &FileValues::MaxDerivative},
    {"uploadmasters", "uploadmasters", &FileValues::UploadMasters},
}};

// The two keys of a row may differ: FileType is "fileType" in JSON but "filetype" in YAML. Stored
// records and settings files depend on these spellings, so renaming a key makes existing values
// under the old name count as unknown.
inline constexpr std::array<TextField, 31> kTexts = {{
    {"fileType", "filetype", &FileValues::FileType},
    {"signatureelse", "signatureelse", &FileValues::SignatureElse},
    {"bezeichnung", "bezeichnung", &FileValues::Bezeichnung},
    {"opac", "opac", &FileValues::OPAC},
    {"presentation", "presentation", &FileValues::Presentation},
    {"signaturetype", "signaturetype", &FileValues::SignatureType},
    {"physicallocation", "physicallocation", &FileValues::PhysicalLocation},
    {"shelflocator", "shelflocator", &FileValues::ShelfLocator},
    {"recordidentifier", "recordidentifier", &FileValues::RecordIdentifier},
    {"relateditem", "relateditem", &FileValues::RelatedItem},
    {"guid", "guid", &FileValues::Guid},
    {"license", "license", &FileValues::License},
    {"quvdivider", "quvdivider", &FileValues::QUVDivider},
    {"timecreated", "timecreated", &FileValues::TimeCreated},
    {"vorlage", "vorlage", &FileValues::Vorlage},
    {"ead", "ead", &FileValues::EAD},
    {"internetdir", "internetdir", &FileValues::InternetDir},
    {"imagefolder", "imagefolder", &FileValues::ImageFolder},
    {"creator", "creator", &FileValues::Creator},
    {"archivist", "archivist", &FileValues::Archivist},
    {"owner", "owner", &FileValues::Owner},
    {"ownercontact", "ownercontact", &FileValues::OwnerContact},
    {"ownerlogo", "ownerlogo", &FileValues::OwnerLogo},
    {"ownersite", "ownersite", &FileValues::OwnerSite},
    {"identifier", "identifier", &FileValues::Identifier},
    {"eadname", "eadname", &FileValues::EADName},
    {"eadpath", "eadpath", &FileValues::EADPath},
    {"metsformat", "metsformat", &FileValues::MetsFormat},
    {"webfolder", "webfolder", &FileValues::WebFolder},
    {"defaultsize", "defaultsize", &FileValues::DefaultSize},
    {"jpegquality", "jpegquality", &FileValues::JpegQuality},
}};

// The lists and the connection have types that fit neither table, so they have only their keys
// here and are handled one by one by the code that encodes them.
inline constexpr const char* kImagesJson = "images";
inline constexpr const char* kImagesYaml = "images";
// As with FileType, the JSON key has a capital letter that the YAML key lacks; the connection's
// keys below differ in the same way.
inline constexpr const char* kMappingJson = "mappingValues";
inline constexpr const char* kMappingYaml = "mappingvalues";
inline constexpr const char* kConnJson = "FTPConn";
inline constexpr const char* kConnYaml = "ftpconn";

// FTPConn: JSON and YAML keys are the same.
inline constexpr std::array<Field<FTPConn, std::string>, 5> kConnTexts = {{
    {"ftphost", "ftphost", &FTPConn::FTPHost},
    {"ftpport", "ftpport", &FTPConn::FTPPort},
    {"ftpuser", "ftpuser", &FTPConn::FTPUser},
    {"ftppass", "ftppass", &FTPConn::FTPPass},
    {"ftppath", "ftppath", &FTPConn::FTPPath},
}};
// Kept apart from the texts because the member type differs. Encoded after them, so "ftpsshenable"
// follows "ftppath" although both belong to one record.
inline constexpr std::array<Field<FTPConn, bool>, 3> kConnBools = {{
    {"ftpsshenable", "ftpsshenable", &FTPConn::FTPSSHEnable},
    {"ftpenable", "ftpenable", &FTPConn::FTPEnable},
    {"ftpplain", "ftpplain", &FTPConn::FTPPlain},
}};

}  // namespace brevantis::fields
