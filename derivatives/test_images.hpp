// Small masters made on the spot for the tests, with exactly the property a
// test is about (a colour profile, 16 bits, CMYK, an orientation, pages).
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <lcms2.h>
#include <png.h>
#include <tiffio.h>

#include "derivatives/image.hpp"

namespace brevantis::derivatives::fixtures {

// samples per pixel: 1 grey, 3 RGB, 4 CMYK; values 0..255 (scaled for 16 bits).
using Fill = std::function<void(int x, int y, int* samples)>;

// The values are captured by copy, so the Fill can outlive the list it was made from. The writers
// pass room for four samples, so give at most four values, and as many as the writer reads per
// pixel.
inline Fill Flat(std::vector<int> values) {
  return [values](int, int, int* s) {
    for (size_t i = 0; i < values.size(); ++i) s[i] = values[i];
  };
}

// A minimal Exif block with one Orientation entry (little-endian).
inline std::string ExifWithOrientation(int orientation) {
  // The length is given explicitly because the identifier ends in two zero bytes, which would
  // otherwise cut the string short.
  std::string b("Exif\0\0", 6);
  // The offset 8 counts from the byte-order mark 'I', 'I', not from the start of the block. A
  // SHORT fills the first two bytes of the four-byte value field, so the orientation goes into the
  // lowest byte.
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,  // header, first IFD at 8
                                1, 0,                          // one entry
                                0x12, 0x01, 3, 0, 1, 0, 0, 0,  // Orientation, SHORT, count 1
                                static_cast<unsigned char>(orientation), 0, 0, 0,
                                0, 0, 0, 0};  // no next IFD
  b.append(reinterpret_cast<const char*>(tiff), sizeof tiff);
  return b;
}

// Adobe RGB (1998) as a matrix-shaper profile.
inline std::string AdobeRgbProfile() {
  cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
  // 563/256 is 2.19921875. One curve serves all three channels and is freed once, after the
  // profile has been created from it.
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(gamma);
  cmsUInt32Number size = 0;
  // Called without a buffer this only reports the size needed; the second call fills the string.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

// Answers false when the file can't be opened or closed. The orientation goes into an Exif marker
// and the profile into its own markers, both left out at their defaults so that a plain master
// carries no metadata.
inline bool WriteJpeg(const std::string& path, int w, int h, const Fill& fill, const std::string& icc = {},
                      int orientation = 1, int quality = 95) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = w;
  c.image_height = h;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so it has to be set before this call, and the quality
  // after it.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, quality, TRUE);
  jpeg_start_compress(&c, TRUE);
  // Markers are accepted only between jpeg_start_compress and the first scanline.
  if (orientation != 1) {
    const std::string exif = ExifWithOrientation(orientation);
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(exif.data()), exif.size());
  }
  if (!icc.empty()) jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(icc.data()), icc.size());
  std::vector<JSAMPLE> row(w * 3);
  // Room for a fourth sample, though only the first three are stored in a JPEG.
  int s[4];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      fill(x, y, s);
      for (int k = 0; k < 3; ++k) row[x * 3 + k] = static_cast<JSAMPLE>(s[k]);
    }
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  return std::fclose(file) == 0;
}

// The defaults describe a plain 8-bit RGB page. WriteTiff derives the photometric type from
// samples, so 1, 3 and 4 are the values it knows, and bits is meant to be 8 or 16.
struct TiffForm {
  int bits = 8;
  int samples = 3;  // 1 grey, 3 RGB, 4 CMYK
  int pages = 1;
  std::string icc;
  int orientation = 1;
};

inline bool WriteTiff(const std::string& path, int w, int h, const Fill& fill, const TiffForm& form = {}) {
  TIFF* tiff = TIFFOpen(path.c_str(), "w");
  if (!tiff) return false;
  // Every directory has its own tags, so they are all set again for each page. The same fill is
  // used on each.
  for (int page = 0; page < form.pages; ++page) {
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, w);
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, h);
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, form.bits);
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, form.samples);
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    // Four samples are marked as separated, which is CMYK with 255 as full ink.
    TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC,
                 form.samples == 1 ? PHOTOMETRIC_MINISBLACK : form.samples == 4 ? PHOTOMETRIC_SEPARATED : PHOTOMETRIC_RGB);
    TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, 16);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, form.orientation);
    if (form.pages > 1) {
      TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(tiff, TIFFTAG_PAGENUMBER, page, form.pages);
    }
    if (!form.icc.empty()) TIFFSetField(tiff, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(form.icc.size()), form.icc.data());
    const size_t bytes = form.bits / 8;
    std::vector<uint8_t> row(static_cast<size_t>(w) * form.samples * bytes);
    int s[4];
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        fill(x, y, s);
        for (int k = 0; k < form.samples; ++k) {
          if (bytes == 1) {
            row[x * form.samples + k] = static_cast<uint8_t>(s[k]);
          } else {
            // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 77
            // becomes 19789. The samples are stored in the machine's byte order, as
            // TIFFWriteScanline expects.
            reinterpret_cast<uint16_t*>(row.data())[x * form.samples + k] = static_cast<uint16_t>(s[k] * 257);
          }
        }
      }
      if (TIFFWriteScanline(tiff, row.data(), y, 0) < 0) {
        TIFFClose(tiff);
        return false;
      }
    }
    // Finishes this page's directory; the next round's tags start a new one.
    TIFFWriteDirectory(tiff);
  }
  TIFFClose(tiff);
  return true;
}

inline bool WritePng(const std::string& path, int w, int h, const Fill& fill, bool sixteen = false) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports an error by jumping back to this point, so it has to be set before the first
  // call that writes. The branch then frees the structs and closes the file.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  png_set_IHDR(png, info, w, h, sixteen ? 16 : 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  const int bytes = sixteen ? 2 : 1;
  std::vector<png_byte> row(static_cast<size_t>(w) * 3 * bytes);
  int s[4];
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      fill(x, y, s);
      for (int k = 0; k < 3; ++k) {
        if (sixteen) {
          // The same byte twice is the value times 257, as in WriteTiff: 60 becomes 0x3C3C. PNG
          // stores the high byte first, but with equal bytes the order makes no difference.
          row[(x * 3 + k) * 2] = static_cast<png_byte>(s[k]);
          row[(x * 3 + k) * 2 + 1] = static_cast<png_byte>(s[k]);
        } else {
          row[x * 3 + k] = static_cast<png_byte>(s[k]);
        }
      }
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

// A JPEG read back whole as 8-bit RGB (for checking the derivatives).
inline Picture ReadJpeg(const std::string& path) {
  // Returned as it is when the file can't be opened, so a missing derivative shows up as a failed
  // size check.
  Picture picture;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return picture;
  jpeg_decompress_struct d{};
  jpeg_error_mgr err{};
  d.err = jpeg_std_error(&err);
  jpeg_create_decompress(&d);
  jpeg_stdio_src(&d, file);
  jpeg_read_header(&d, TRUE);
  // Has to be set after the header is read, which picks a default, and before decompression
  // starts.
  d.out_color_space = JCS_RGB;
  jpeg_start_decompress(&d);
  // The output size is settled once decompression has started.
  picture.width = d.output_width;
  picture.height = d.output_height;
  picture.rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
  // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the row to
  // fill.
  while (d.output_scanline < d.output_height) {
    JSAMPROW row = &picture.rgb[static_cast<size_t>(d.output_scanline) * picture.width * 3];
    jpeg_read_scanlines(&d, &row, 1);
  }
  jpeg_finish_decompress(&d);
  jpeg_destroy_decompress(&d);
  std::fclose(file);
  return picture;
}

}  // namespace brevantis::derivatives::fixtures
