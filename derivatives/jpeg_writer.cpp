/*
 * Compresses rows into a temporary stream and moves the result to its target at the end. Open
 * creates the stream and starts libjpeg, Row adds one line at a time, and Finish completes, closes
 * and renames. Any failure on the way is returned as an error, and the destructor then clears away
 * what State still holds. WriteJpeg runs the whole sequence for a picture in memory.
 */
#include "derivatives/jpeg_writer.hpp"

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <jpeglib.h>

#include "derivatives/jpeg_errors.hpp"

#include "core/platform.hpp"

namespace brevantis::derivatives {
namespace {

// The reason of a platform error ("<what> <path>: <reason>"), for a line
// that names the derivative itself.
std::string ReasonOf(const Error& error) {
  const std::string& text = error.message;
  // The last ": " is taken because a path may contain one itself; without any, the whole text
  // serves as the reason.
  const auto colon = text.rfind(": ");
  return colon == std::string::npos ? text : text.substr(colon + 2);
}

// The setjmp points of libjpeg's calls; they hold nothing to destroy.
bool Start(jpeg_compress_struct* cinfo, std::FILE* file, int width, int height, int quality) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  // Picks its settings from in_color_space, so that must be set before; the quality comes after,
  // since the defaults would overwrite it.
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  // No optimised Huffman tables: they would keep a full-size derivative's
  // coefficients in memory until the end.
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool Write(jpeg_compress_struct* cinfo, JSAMPROW row) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  jpeg_write_scanlines(cinfo, &row, 1);
  return true;
}

bool End(jpeg_compress_struct* cinfo) {
  if (setjmp(JpegErrorsOf(cinfo->err).jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

// Lives on the heap and stays put, which matters because cinfo.err points at errors inside it.
struct JpegWriter::State {
  jpeg_compress_struct cinfo{};
  JpegErrors errors{};
  std::FILE* file = nullptr;
  std::string temp;
  std::string target;
  bool done = false;
};

Result<std::unique_ptr<JpegWriter>> JpegWriter::Open(const std::string& target, int width, int height,
                                                     int quality) {
  std::unique_ptr<JpegWriter> writer(new JpegWriter);
  writer->state_ = std::make_unique<State>();
  State& s = *writer->state_;
  s.target = target;
  s.temp = target + ".XXXXXX";
  auto file = platform::CreateUniqueStream(s.temp);
  if (!file) {
    // An empty name tells the destructor that there is no file to remove. It still calls
    // jpeg_destroy_compress, which does nothing on the zeroed cinfo.
    s.temp.clear();
    return Error::IOError("Ableitung „" + target + "“ konnte nicht angelegt werden: " + ReasonOf(file.error_value()));
  }
  s.file = *file;
  s.cinfo.err = UseJpegErrors(s.errors);
  jpeg_create_compress(&s.cinfo);
  if (!Start(&s.cinfo, s.file, width, height, quality))
    return Error::IOError("Ableitung „" + target + "“: " + s.errors.message);
  return writer;
}

JpegWriter::~JpegWriter() {
  if (!state_) return;
  jpeg_destroy_compress(&state_->cinfo);
  if (state_->file) std::fclose(state_->file);
  std::error_code ignored;  // best effort: a leftover is only a hidden file beside the derivative
  if (!state_->done && !state_->temp.empty()) std::filesystem::remove(platform::PathFromUtf8(state_->temp), ignored);
}

Status JpegWriter::Row(const uint8_t* rgb) {
  // libjpeg's interface takes a non-const row but only reads it.
  if (!Write(&state_->cinfo, const_cast<JSAMPROW>(rgb)))
    return Error::IOError("Ableitung „" + state_->target + "“: " + state_->errors.message);
  return Status::Ok();
}

Status JpegWriter::Finish() {
  State& s = *state_;
  // libjpeg raises an error here if fewer rows were written than the height given to Open.
  if (!End(&s.cinfo)) return Error::IOError("Ableitung „" + s.target + "“: " + s.errors.message);
  // Buffered bytes may fail to reach the disk only now, for instance when it is full, so flush and
  // close are both checked before the rename.
  const bool flushed = std::fflush(s.file) == 0 && !std::ferror(s.file);
  const bool closed = std::fclose(s.file) == 0;
  // The stream is gone even if fclose failed; the destructor must not close it a second time.
  s.file = nullptr;
  if (!flushed || !closed)
    return Error::IOError("Ableitung „" + s.target + "“ konnte nicht geschrieben werden: " + std::strerror(errno));
  if (Status placed = platform::ReplaceFile(s.temp, s.target, false); !placed) {
    return Error::IOError("Ableitung „" + s.target + "“ konnte nicht an ihren Platz gelegt werden: " +
                          ReasonOf(placed.error_value()));
  }
  // Set only once the file is in place; after any earlier return the destructor removes the
  // temporary file.
  s.done = true;
  return Status::Ok();
}

Status WriteJpeg(const std::string& target, const Picture& picture, int quality) {
  auto writer = JpegWriter::Open(target, picture.width, picture.height, quality);
  if (!writer) return writer.error_value();
  const size_t stride = static_cast<size_t>(picture.width) * 3;
  for (int y = 0; y < picture.height; ++y)
    if (auto written = (*writer)->Row(&picture.rgb[y * stride]); !written) return written;
  return (*writer)->Finish();
}

}  // namespace brevantis::derivatives
