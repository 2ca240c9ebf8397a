// Build step: writes beside every text asset of the built user interface a
// brotli copy (NAME.br) and a gzip copy (NAME.gz), each at its strongest
// level. Compressing once here lets `brevantis serve` answer with the stored
// bytes; compressing per request at these levels took seconds per page load.
// A copy that would not be smaller than the file is not written.
//
// Usage: brevantis-precompress DIR
#include <brotli/encode.h>
#include <zlib.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool Compressible(const fs::path& path) {
  static const std::array<std::string, 8> kTypes = {".html", ".js", ".css", ".json", ".svg", ".txt", ".ttf", ".ico"};
  const std::string ext = path.extension().string();
  for (const auto& t : kTypes)
    if (ext == t) return true;
  return false;
}

bool Brotli(const std::string& in, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(in.size());
  if (size == 0) return false;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, in.size(),
                             reinterpret_cast<const uint8_t*>(in.data()), &size, reinterpret_cast<uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

bool Gzip(const std::string& in, std::string& out) {
  z_stream z{};
  // 15 + 16: a gzip wrapper, as "Content-Encoding: gzip" means.
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  out.resize(deflateBound(&z, in.size()));
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END;
}

bool Write(const fs::path& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(f.flush());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: brevantis-precompress DIR\n";
    return 2;
  }
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(argv[1], ec))
    if (entry.is_regular_file() && Compressible(entry.path())) files.push_back(entry.path());
  if (ec) {
    std::cerr << argv[1] << ": " << ec.message() << "\n";
    return 1;
  }
  for (const auto& file : files) {
    std::ifstream f(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (!f.good() && !f.eof()) {
      std::cerr << file << ": not readable\n";
      return 1;
    }
    std::string packed;
    if (!Brotli(bytes, packed)) {
      std::cerr << file << ": brotli failed\n";
      return 1;
    }
    if (packed.size() < bytes.size() && !Write(file.string() + ".br", packed)) return 1;
    if (!Gzip(bytes, packed)) {
      std::cerr << file << ": gzip failed\n";
      return 1;
    }
    if (packed.size() < bytes.size() && !Write(file.string() + ".gz", packed)) return 1;
  }
  return 0;
}
