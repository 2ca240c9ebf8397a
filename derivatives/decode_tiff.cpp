// TIFF masters through libtiff, a row or a band of rows at a time: an
// uncompressed 600 MB scan never needs more than one strip in memory.
#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include <tiffio.h>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {
namespace {

// libtiff writes its complaints to stderr by default; the run reports a
// file that does not decode itself, in German.
void Silence() {
  // The handlers apply to the whole process, not to one open file, so setting them once is enough;
  // call_once also lets decodings on several threads arrive here together.
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

struct Closer {
  void operator()(TIFF* tiff) const { TIFFClose(tiff); }
};

Error Damaged(const std::string& path, const std::string& why) {
  return Error::Corruption("Bilddatei „" + path + "“ ist kein lesbares TIFF: " + why);
}

// The common masters, read row by row as stored: 8 or 16 bits, grey, RGB
// or CMYK, samples interleaved, in strips. Extra samples (alpha) are dropped.
bool ReadsDirectly(uint16_t photometric, uint16_t bits, uint16_t perPixel, uint16_t planar, uint16_t inkSet,
                   bool tiled) {
  // ReadDirectly copies whole bytes per sample, which rules out other depths, and expects all
  // samples of a pixel side by side, which rules out separate planes.
  if (tiled || planar != PLANARCONFIG_CONTIG || (bits != 8 && bits != 16)) return false;
  switch (photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return perPixel >= 1;
    case PHOTOMETRIC_RGB:
      return perPixel >= 3;
    case PHOTOMETRIC_SEPARATED:
      // With another ink set the first four samples need not be cyan, magenta, yellow and black.
      return perPixel >= 4 && inkSet == INKSET_CMYK;
    default:
      return false;
  }
}

// The caller must have set info.bits and info.samples, since the size of a row is computed from
// them.
Status ReadDirectly(TIFF* tiff, const std::string& path, SourceInfo& info, uint16_t photometric, uint16_t perPixel,
                    const RowReceiver& receiver) {
  const int channels = Channels(info.samples);
  const size_t bytesPer = info.bits / 8;
  std::vector<uint8_t> stored(static_cast<size_t>(TIFFScanlineSize(tiff)));
  std::vector<uint8_t> row(static_cast<size_t>(info.width) * channels * bytesPer);
  // The copy below reads perPixel samples for each pixel and would run past the end of a shorter
  // scanline. For 1000 RGB pixels with alpha at 16 bits, stored must hold 1000 * 4 * 2 = 8000
  // bytes, while row gets 6000. Checked before begin, so the receiver never starts on such a file.
  if (stored.size() < static_cast<size_t>(info.width) * perPixel * bytesPer) return Damaged(path, "Zeilenlänge passt nicht");
  if (auto begun = receiver.begin(info); !begun) return begun;
  const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
  for (int y = 0; y < info.height; ++y) {
    // Rows are asked for in rising order, as compressed strips need, since they decode only from
    // front to back. libtiff has already brought 16-bit samples into the host's byte order.
    if (TIFFReadScanline(tiff, stored.data(), static_cast<uint32_t>(y), 0) < 0)
      return Damaged(path, "Zeile " + std::to_string(y + 1) + " nicht lesbar");
    const uint8_t* in = stored.data();
    // With nothing to drop or invert the scanline itself is handed on, without a copy. The next
    // read overwrites it, so a receiver may not keep the pointer.
    if (perPixel == channels && !invert) {
      if (auto taken = receiver.row(in); !taken) return taken;
      continue;
    }
    for (int x = 0; x < info.width; ++x)
      std::memcpy(&row[x * channels * bytesPer], in + x * perPixel * bytesPer, channels * bytesPer);
    // Here 0 means white, while Gray rows carry 0 as black. Each value is mirrored: at 8 bits 0
    // becomes 255 and 200 becomes 55.
    if (invert) {
      if (info.bits == 8) {
        for (auto& v : row) v = static_cast<uint8_t>(255 - v);
      } else {
        auto* samples = reinterpret_cast<uint16_t*>(row.data());
        for (size_t i = 0; i < row.size() / 2; ++i) samples[i] = static_cast<uint16_t>(65535 - samples[i]);
      }
    }
    if (auto taken = receiver.row(row.data()); !taken) return taken;
  }
  return Status::Ok();
}

// Everything else (palette, bilevel, tiles, separate planes, JPEG-in-TIFF
// with YCbCr, odd bit depths) through libtiff's own conversion to 8-bit RGB,
// a band of rows at a time.
Status ReadThroughRgba(TIFF* tiff, const std::string& path, SourceInfo& info, const RowReceiver& receiver) {
  // libtiff expects room for 1024 characters here. The text may stay empty, hence the fallback
  // reason below.
  char message[1024] = {};
  TIFFRGBAImage image;
  if (!TIFFRGBAImageOK(tiff, message) || !TIFFRGBAImageBegin(&image, tiff, 0, message))
    return Damaged(path, message[0] ? message : "Bildart nicht unterstützt");
  std::unique_ptr<TIFFRGBAImage, void (*)(TIFFRGBAImage*)> ending(&image, TIFFRGBAImageEnd);
  // Rows in the order stored; the orientation is applied to the derivative.
  image.req_orientation = image.orientation;
  // Overrides whatever the file stores, because the conversion always yields 8-bit RGB; it has to
  // happen before begin, which sizes the receiver's buffers.
  info.samples = Samples::Rgb;
  info.bits = 8;
  if (auto begun = receiver.begin(info); !begun) return begun;
  constexpr int kBand = 64;
  std::vector<uint32_t> band(static_cast<size_t>(info.width) * kBand);
  std::vector<uint8_t> row(static_cast<size_t>(info.width) * 3);
  for (int top = 0; top < info.height; top += kBand) {
    // The last band may be shorter: 150 rows are read as 64, 64 and 22.
    const int rows = std::min(kBand, info.height - top);
    image.row_offset = top;
    image.col_offset = 0;
    if (!TIFFRGBAImageGet(&image, band.data(), static_cast<uint32_t>(info.width), static_cast<uint32_t>(rows)))
      return Damaged(path, "Zeilen ab " + std::to_string(top + 1) + " nicht lesbar");
    for (int r = 0; r < rows; ++r) {
      const uint32_t* in = &band[static_cast<size_t>(r) * info.width];
      for (int x = 0; x < info.width; ++x) {
        // The raster packs a pixel into 32 bits; the macros pick out the colours and the alpha
        // value is dropped.
        row[x * 3] = static_cast<uint8_t>(TIFFGetR(in[x]));
        row[x * 3 + 1] = static_cast<uint8_t>(TIFFGetG(in[x]));
        row[x * 3 + 2] = static_cast<uint8_t>(TIFFGetB(in[x]));
      }
      if (auto taken = receiver.row(row.data()); !taken) return taken;
    }
  }
  return Status::Ok();
}

}  // namespace

Status DecodeTiff(const std::string& path, const RowReceiver& receiver) {
  Silence();
  // The "m" turns off memory mapping, so libtiff reads the file through its own buffers.
  std::unique_ptr<TIFF, Closer> tiff(TIFFOpen(path.c_str(), "rm"));
  if (!tiff) return Damaged(path, "Kopf nicht lesbar");
  SourceInfo info;
  uint32_t width = 0, height = 0;
  // Both tags are required. The upper limit keeps the casts to int and the row sizes computed from
  // them in range.
  if (!TIFFGetField(tiff.get(), TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tiff.get(), TIFFTAG_IMAGELENGTH, &height) ||
      width == 0 || height == 0 || width > 1000000 || height > 1000000)
    return Damaged(path, "keine gültige Bildgröße");
  info.width = info.fullWidth = static_cast<int>(width);
  info.height = info.fullHeight = static_cast<int>(height);
  info.pages = static_cast<int>(TIFFNumberOfDirectories(tiff.get()));
  if (!TIFFSetDirectory(tiff.get(), 0)) return Damaged(path, "erste Seite nicht lesbar");

  // TIFFGetFieldDefaulted fills in the standard's default for an absent tag. Photometric has none
  // and is read with plain TIFFGetField, so the value set here stands when the tag is missing.
  uint16_t bits = 1, perPixel = 1, planar = PLANARCONFIG_CONTIG, photometric = PHOTOMETRIC_MINISWHITE,
           inkSet = INKSET_CMYK, orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_SAMPLESPERPIXEL, &perPixel);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetField(tiff.get(), TIFFTAG_PHOTOMETRIC, &photometric);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_INKSET, &inkSet);
  TIFFGetFieldDefaulted(tiff.get(), TIFFTAG_ORIENTATION, &orientation);
  info.orientation = orientation >= 1 && orientation <= 8 ? orientation : 1;
  uint32_t iccLength = 0;
  void* icc = nullptr;
  // The pointer leads into memory that libtiff frees with the handle, so the bytes are copied.
  if (TIFFGetField(tiff.get(), TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
    info.icc.assign(static_cast<const char*>(icc), iccLength);

  if (ReadsDirectly(photometric, bits, perPixel, planar, inkSet, TIFFIsTiled(tiff.get()))) {
    info.bits = bits;
    // ReadsDirectly lets only four photometric values through, so the last case is one of the two
    // greys. White-is-zero data counts as Gray because ReadDirectly inverts it.
    info.samples = photometric == PHOTOMETRIC_RGB         ? Samples::Rgb
                   : photometric == PHOTOMETRIC_SEPARATED ? Samples::Cmyk
                                                          : Samples::Gray;
    return ReadDirectly(tiff.get(), path, info, photometric, perPixel, receiver);
  }
  return ReadThroughRgba(tiff.get(), path, info, receiver);
}

}  // namespace brevantis::derivatives
