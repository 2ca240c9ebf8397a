// PNG masters through libpng, row by row (an interlaced PNG, rare for
// scans, has to be held whole to undo its passes).
#include <csetjmp>
#include <cstdio>
#include <vector>

#include <png.h>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {
namespace {

// Releases libpng's structures and the stream on every return from DecodePng, including those
// where png or info was never created.
struct Reader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  std::FILE* file = nullptr;
  char message[256] = {};
  ~Reader() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    if (file) std::fclose(file);
  }
};

// libpng requires that an error handler does not return. The text is copied into the Reader first,
// cut to 255 characters, and the jump then lands in whichever wrapper set its point last.
void OnError(png_structp png, png_const_charp text) {
  auto* reader = static_cast<Reader*>(png_get_error_ptr(png));
  std::snprintf(reader->message, sizeof reader->message, "%s", text);
  png_longjmp(png, 1);
}

// Replaces libpng's default, which prints warnings to stderr.
void OnWarning(png_structp, png_const_charp) {}

// The setjmp points: each wrapper holds nothing that needs destroying.
bool ReadInfo(Reader& r, int& passes) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_init_io(r.png, r.file);
  png_read_info(r.png, r.info);
  // The conversions have to be requested after png_read_info and before png_read_update_info,
  // which works them into info. Together they leave three samples per pixel for every kind of PNG,
  // so DecodePng can always announce Rgb.
  png_set_expand(r.png);  // palette and low bit depths to 8 bits, tRNS to alpha
  png_set_strip_alpha(r.png);
  png_set_gray_to_rgb(r.png);
  if (png_get_bit_depth(r.png, r.info) == 16) png_set_swap(r.png);  // to native uint16_t (little-endian hosts)
  passes = png_set_interlace_handling(r.png);
  png_read_update_info(r.png, r.info);
  return true;
}

bool ReadRow(Reader& r, png_bytep row) {
  if (setjmp(png_jmpbuf(r.png))) return false;
  png_read_row(r.png, row, nullptr);
  return true;
}

Error Damaged(const std::string& path, const char* why) {
  return Error::Corruption("Bilddatei „" + path + "“ ist kein lesbares PNG: " + std::string(why));
}

}  // namespace

Status DecodePng(const std::string& path, const RowReceiver& receiver) {
  Reader r;
  r.file = std::fopen(path.c_str(), "rb");
  if (!r.file) return Error::IOError("Bilddatei „" + path + "“ konnte nicht geöffnet werden");
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &r, OnError, OnWarning);
  if (!r.png) return Damaged(path, "kein Speicher");
  r.info = png_create_info_struct(r.png);
  if (!r.info) return Damaged(path, "kein Speicher");
  // Checked by libpng while it reads the header, so this has to precede ReadInfo. It also keeps
  // both sides well within int.
  png_set_user_limits(r.png, 1000000, 1000000);
  int passes = 1;
  if (!ReadInfo(r, passes)) return Damaged(path, r.message);

  SourceInfo info;
  info.width = info.fullWidth = static_cast<int>(png_get_image_width(r.png, r.info));
  info.height = info.fullHeight = static_cast<int>(png_get_image_height(r.png, r.info));
  // The depth after the conversions: a 1-bit or palette image already reports 8 here.
  info.bits = png_get_bit_depth(r.png, r.info) == 16 ? 16 : 8;
  info.samples = Samples::Rgb;
  png_charp name = nullptr;
  int compression = 0;
  png_bytep profile = nullptr;
  png_uint_32 length = 0;
  // The profile stays libpng's property; the string takes a copy.
  if (png_get_iCCP(r.png, r.info, &name, &compression, &profile, &length) && profile && length > 0)
    info.icc.assign(reinterpret_cast<const char*>(profile), length);
  if (auto begun = receiver.begin(info); !begun) return begun;

  const size_t rowBytes = png_get_rowbytes(r.png, r.info);
  if (passes == 1) {
    std::vector<png_byte> row(rowBytes);
    for (int y = 0; y < info.height; ++y) {
      if (!ReadRow(r, row.data())) return Damaged(path, r.message);
      if (auto taken = receiver.row(row.data()); !taken) return taken;
    }
    return Status::Ok();
  }
  // Each pass fills in only its own pixels and leaves the others as they are, so all passes must
  // write into the same rows, and none is complete before the last pass. An 8-bit image of 2000 by
  // 3000 pixels takes 6000 * 3000 bytes, 18 MB.
  std::vector<png_byte> whole(rowBytes * info.height);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < info.height; ++y)
      if (!ReadRow(r, &whole[rowBytes * y])) return Damaged(path, r.message);
  for (int y = 0; y < info.height; ++y)
    if (auto taken = receiver.row(&whole[rowBytes * y]); !taken) return taken;
  return Status::Ok();
}

}  // namespace brevantis::derivatives
