// Shrinking by area averaging, fed row by row: every output pixel is the
// mean of the master's pixels it covers, so nothing aliases and only one
// output row is being summed at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {

class Shrinker {
 public:
  // From width x height rows of 8-bit RGB to outWidth x outHeight (each at
  // most the input's).
  Shrinker(int width, int height, int outWidth, int outHeight);

  void Row(const uint8_t* rgb);
  // The picture once all rows were fed.
  Picture Take();

 private:
  int width_, height_;
  Picture out_;
  int inRow_ = 0;
  std::vector<int> column_;        // per input pixel: its first output column
  std::vector<float> firstShare_;  // and its share in it, the rest in the next
  std::vector<float> line_;        // the current input row, shrunk across
  std::vector<float> sum_;         // the output row being summed
  std::vector<float> next_;        // the start of the one after it
};

// The size a picture of width x height gets when its longer side may be at
// most longest: never enlarged, never below one pixel.
void FitInto(int width, int height, int longest, int& outWidth, int& outHeight);

// A whole picture shrunk (the preview from the presentation image).
Picture Shrink(const Picture& picture, int outWidth, int outHeight);

// The picture turned as the EXIF/TIFF orientation (1 to 8) says it is meant
// to be seen.
Picture Orient(Picture picture, int orientation);

}  // namespace brevantis::derivatives
