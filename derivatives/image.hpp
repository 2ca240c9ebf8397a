// What the decoders hand on: the master's header, then its rows one by one,
// so that no master is ever held whole however large it is.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace brevantis::derivatives {

// The samples of a decoded pixel. CmykInverted is the Adobe form of CMYK
// JPEGs, where 0 means full ink.
enum class Samples { Gray, Rgb, Cmyk, CmykInverted };

int Channels(Samples samples);

struct SourceInfo {
  int width = 0;   // of the rows handed on (after a scaled decoding)
  int height = 0;
  int fullWidth = 0;  // of the master itself
  int fullHeight = 0;
  int bits = 8;  // 8, or 16 with samples as native uint16_t
  Samples samples = Samples::Rgb;
  std::string icc;      // the embedded colour profile, empty when none
  int orientation = 1;  // EXIF/TIFF orientation, 1 to 8
  int pages = 1;        // a multi-page TIFF hands on its first page only
};

// An 8-bit sRGB picture held whole: only ever a derivative's size.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows of width * 3 bytes
};

// Receives the header once, then every row top to bottom.
struct RowReceiver {
  // Asked once the master's size is known: the smallest longer side a
  // decoder that can shrink while decoding (JPEG, by up to 8) may hand on.
  std::function<int(int fullWidth, int fullHeight)> smallestSide;
  std::function<Status(const SourceInfo& info)> begin;
  std::function<Status(const uint8_t* row)> row;
};

// The decoders, one per kind of master. A file that does not decode is a
// Corruption error naming it in German.
Status DecodeJpeg(const std::string& path, const RowReceiver& receiver);
Status DecodeTiff(const std::string& path, const RowReceiver& receiver);
Status DecodePng(const std::string& path, const RowReceiver& receiver);
// By the file name's extension (jpg, jpeg, tif, tiff, png in any case).
Status Decode(const std::string& path, const RowReceiver& receiver);

}  // namespace brevantis::derivatives
