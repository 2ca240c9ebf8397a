// XML namespace URIs shared by the finding-aid reader and the METS writer.
#pragma once

namespace brevantis {

inline constexpr const char* kNsEad = "urn:isbn:1-931666-22-9";
inline constexpr const char* kNsXlink = "http://www.w3.org/1999/xlink";
inline constexpr const char* kNsMets = "http://www.loc.gov/METS/";
inline constexpr const char* kNsMods = "http://www.loc.gov/mods/v3";
inline constexpr const char* kNsXsi = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr const char* kNsDv = "http://dfg-viewer.de/";
// The METS files name the EAD schema's location as their ead namespace.
inline constexpr const char* kNsEadSchema = "http://www.loc.gov/ead/ead.xsd";

}  // namespace brevantis
