// JPEG masters through libjpeg-turbo, which shrinks by up to 8 while
// decoding: a 4000-pixel scan for a 1500-pixel derivative is decoded at half
// its size, which costs a quarter of the work.
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <vector>

#include <jpeglib.h>

#include "derivatives/jpeg_errors.hpp"

#include "derivatives/exif.hpp"
#include "core/platform.hpp"
#include "derivatives/image.hpp"

namespace brevantis::derivatives {
namespace {

// The setjmp points of libjpeg's calls; they hold nothing to destroy.
bool ReadHeader(jpeg_decompress_struct* cinfo) {
  // A direct call yields 0; when a libjpeg call below fails, error_exit jumps back here with 1 and
  // the wrapper returns false, the reason already in errors.message. Each wrapper sets the point
  // anew, because jumping to one whose function has returned is undefined.
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  // Must come before jpeg_read_header: libjpeg drops APP markers nobody asked for, and DecodeJpeg
  // would then find no orientation in APP1 and no colour profile in APP2.
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  return true;
}

bool ReadIcc(jpeg_decompress_struct* cinfo, JOCTET** data, unsigned* length) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  // A missing profile is no failure: data becomes null and the result stays true. Only a jump
  // gives false.
  if (!jpeg_read_icc_profile(cinfo, data, length)) *data = nullptr;
  return true;
}

bool Start(jpeg_decompress_struct* cinfo) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  jpeg_calc_output_dimensions(cinfo);
  return jpeg_start_decompress(cinfo);
}

bool ReadLines(jpeg_decompress_struct* cinfo, JSAMPARRAY rows, JDIMENSION count, JDIMENSION* got) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  *got = jpeg_read_scanlines(cinfo, rows, count);
  return true;
}

bool Finish(jpeg_decompress_struct* cinfo) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  jpeg_finish_decompress(cinfo);
  return true;
}

// Owns the libjpeg object and the stream, so every return from DecodeJpeg releases both, even
// half-way through the rows. cinfo.err points into this object's own errors, so it has to stay
// where it was built.
struct Decompressor {
  jpeg_decompress_struct cinfo{};
  JpegErrors errors{};
  std::FILE* file = nullptr;
  Decompressor() {
    cinfo.err = UseJpegErrors(errors);
    jpeg_create_decompress(&cinfo);
  }
  ~Decompressor() {
    jpeg_destroy_decompress(&cinfo);
    if (file) std::fclose(file);
  }
};

Error Damaged(const std::string& path, const char* why) {
  return Error::Corruption("Bilddatei „" + path + "“ ist kein lesbares JPEG: " + why);
}

}  // namespace

Status DecodeJpeg(const std::string& path, const RowReceiver& receiver) {
  Decompressor d;
  d.file = platform::OpenStream(path, "rb");
  if (!d.file) return Error::IOError("Bilddatei „" + path + "“ konnte nicht geöffnet werden");
  jpeg_stdio_src(&d.cinfo, d.file);
  if (!ReadHeader(&d.cinfo)) return Damaged(path, d.errors.message);

  SourceInfo info;
  info.fullWidth = static_cast<int>(d.cinfo.image_width);
  info.fullHeight = static_cast<int>(d.cinfo.image_height);
  // Stops asking once a marker gave something other than 1, so a later APP1 block without Exif
  // data cannot reset the orientation.
  for (auto* marker = d.cinfo.marker_list; marker; marker = marker->next)
    if (marker->marker == JPEG_APP0 + 1 && info.orientation == 1)
      info.orientation =
          ExifOrientation(std::string_view(reinterpret_cast<const char*>(marker->data), marker->data_length));
  JOCTET* icc = nullptr;
  unsigned iccLength = 0;
  if (!ReadIcc(&d.cinfo, &icc, &iccLength)) return Damaged(path, d.errors.message);
  if (icc) {
    info.icc.assign(reinterpret_cast<const char*>(icc), iccLength);
    // libjpeg hands the profile over as a malloc block that belongs to the caller.
    std::free(icc);
  }

  // The output form has to be chosen between reading the header and Start. libjpeg turns YCCK into
  // CMYK but neither of them into RGB, so CMYK rows go to the receiver as they are.
  switch (d.cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.cinfo.out_color_space = JCS_GRAYSCALE;
      info.samples = Samples::Gray;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.cinfo.out_color_space = JCS_CMYK;
      info.samples = d.cinfo.saw_Adobe_marker ? Samples::CmykInverted : Samples::Cmyk;
      break;
    default:
      d.cinfo.out_color_space = JCS_RGB;
      info.samples = Samples::Rgb;
  }

  // The largest shrink by n/8 that keeps the longer side at least as long
  // as the receiver needs.
  const int longer = std::max(info.fullWidth, info.fullHeight);
  const int smallest = receiver.smallestSide ? receiver.smallestSide(info.fullWidth, info.fullHeight) : longer;
  d.cinfo.scale_denom = 8;
  d.cinfo.scale_num = 8;
  for (int num = 1; num < 8; ++num) {
    // Rounds up as libjpeg does for its output size. With a longer side of 4000 and 1600 needed,
    // 3/8 gives 1500, too short, and 4/8 gives 2000, so scale_num becomes 4. If no smaller step
    // reaches the need, 8/8 stays.
    if ((static_cast<long>(longer) * num + 7) / 8 >= smallest) {
      d.cinfo.scale_num = num;
      break;
    }
  }
  d.cinfo.dct_method = JDCT_ISLOW;
  if (!Start(&d.cinfo)) return Damaged(path, d.errors.message);
  // Known only after Start, which applies the scale; the receiver gets these beside the master's
  // full size.
  info.width = static_cast<int>(d.cinfo.output_width);
  info.height = static_cast<int>(d.cinfo.output_height);
  if (auto begun = receiver.begin(info); !begun) return begun;

  std::vector<JSAMPLE> row(static_cast<size_t>(d.cinfo.output_width) * d.cinfo.output_components);
  JSAMPROW rows[1] = {row.data()};
  while (d.cinfo.output_scanline < d.cinfo.output_height) {
    JDIMENSION got = 0;
    if (!ReadLines(&d.cinfo, rows, 1, &got)) return Damaged(path, d.errors.message);
    // Without a row output_scanline does not advance, and the loop would never end.
    if (got == 0) return Damaged(path, "Datei endet vorzeitig");
    if (auto taken = receiver.row(row.data()); !taken) return taken;
  }
  if (!Finish(&d.cinfo)) return Damaged(path, d.errors.message);
  return Status::Ok();
}

}  // namespace brevantis::derivatives
