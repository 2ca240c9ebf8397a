// The XML schemas built into the program: the EAD(DDB) profile, the XLink
// schema it imports (it must lie beside the profile as "xlink.xsd") and the
// full EAD 2002 schema; for METS files METS 1.12.1, MODS 3.8, the XML
// namespace schema MODS imports, and a wrapper that imports METS and MODS
// together so that MODS records inside METS are checked too.
#pragma once

#include <string_view>

namespace brevantis::schema {

inline constexpr std::string_view kEadDdb = "schema/ead-ddb.xsd";
inline constexpr std::string_view kXlink = "schema/xlink.xsd";
inline constexpr std::string_view kEad = "schema/ead.xsd";
inline constexpr std::string_view kMets = "schema/mets.xsd";
inline constexpr std::string_view kMods = "schema/mods-3-8.xsd";
inline constexpr std::string_view kXml = "schema/xml.xsd";
inline constexpr std::string_view kMetsMods = "schema/mets-mods.xsd";

// The bytes of a built-in schema by its name above; empty for unknown names.
std::string_view Builtin(std::string_view name);

}  // namespace brevantis::schema
