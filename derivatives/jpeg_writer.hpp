// Writes a derivative as a baseline JPEG, row by row, under a temporary
// name beside its target that is renamed into place once complete: a run
// that stops half-way never leaves a truncated image that a later run would
// take as done.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "derivatives/image.hpp"

namespace brevantis::derivatives {

class JpegWriter {
 public:
  static Result<std::unique_ptr<JpegWriter>> Open(const std::string& target, int width, int height, int quality);
  ~JpegWriter();  // an unfinished file is removed
  JpegWriter(const JpegWriter&) = delete;
  JpegWriter& operator=(const JpegWriter&) = delete;

  // One row of width * 3 bytes of sRGB.
  Status Row(const uint8_t* rgb);
  // Completes the file and renames it to its target.
  Status Finish();

 private:
  JpegWriter() = default;
  struct State;
  std::unique_ptr<State> state_;
};

// A whole picture written as a JPEG.
Status WriteJpeg(const std::string& target, const Picture& picture, int quality);

}  // namespace brevantis::derivatives
