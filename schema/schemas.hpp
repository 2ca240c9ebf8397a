// The XML schemas built into the program: the EAD(DDB) profile, the XLink
// schema it imports (it must lie beside the profile as "xlink.xsd") and the
// full EAD 2002 schema.
#pragma once

#include <string_view>

namespace brevantis::schema {

inline constexpr std::string_view kEadDdb = "schema/ead-ddb.xsd";
inline constexpr std::string_view kXlink = "schema/xlink.xsd";
inline constexpr std::string_view kEad = "schema/ead.xsd";

// The bytes of a built-in schema by its name above; empty for unknown names.
std::string_view Builtin(std::string_view name);

}  // namespace brevantis::schema
