// The owner's logo as the DFG-Viewer wants it: 108 x 50 pixels.
#pragma once

#include <string>

namespace brevantis {

inline constexpr int kLogoWidth = 108;
inline constexpr int kLogoHeight = 50;
// A logo is a small picture; a larger file is not read (nor downloaded) whole.
inline constexpr size_t kMaxLogoBytes = 2 * 1024 * 1024;

// A warning in German when the logo at address (a local file, a file://
// address, or an https address downloaded with the release client's rules)
// is a PNG, GIF or JPEG that is not 108 x 50 pixels, naming its real size.
// Empty for a fitting logo, no address, an address that names neither, and a
// logo that cannot be fetched or whose size cannot be told: those cannot be
// checked from here.
std::string LogoWarning(const std::string& address);

}  // namespace brevantis
