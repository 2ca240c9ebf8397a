#include "app/logo_check.hpp"

#include <filesystem>
#include <fstream>

#include "derivatives/image_size.hpp"
#include "update/client.hpp"

namespace brevantis {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

Result<std::string> ReadLocal(const std::string& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return Error::NotFound("Datei nicht gefunden");
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error::IOError("Datei nicht lesbar");
  std::string bytes(kMaxLogoBytes, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

}  // namespace

std::string LogoWarning(const std::string& address) {
  if (address.empty()) return {};
  Result<std::string> bytes = std::string();
  if (StartsWith(address, "https://") || StartsWith(address, "http://")) {
    bytes = update::FetchSmall(address, kMaxLogoBytes);
  } else if (StartsWith(address, "file://")) {
    bytes = ReadLocal(address.substr(7));
  } else if (address.find("://") == std::string::npos && fs::path(address).is_absolute()) {
    bytes = ReadLocal(address);
  } else {
    return {};
  }
  // A logo that cannot be fetched now (no network, a server not reachable
  // from here) cannot be checked; that is no reason to hold up the user.
  if (!bytes) return {};
  const auto size = derivatives::ImageSize(*bytes);
  if (!size) return {};  // not PNG, GIF or JPEG: its size is not told here
  if (size->width == kLogoWidth && size->height == kLogoHeight) return {};
  return "Warnung: Das Logo „" + address + "“ ist " + std::to_string(size->width) + " × " + std::to_string(size->height) +
         " Pixel groß; der DFG-Viewer erwartet " + std::to_string(kLogoWidth) + " × " + std::to_string(kLogoHeight) +
         " Pixel.";
}

}  // namespace brevantis
