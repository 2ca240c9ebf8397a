#include "derivatives/jpeg_writer.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace brevantis::derivatives {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

void ExitWithError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, manager->message);
  std::longjmp(manager->jump, 1);
}

// The setjmp points of libjpeg's calls; they hold nothing to destroy.
bool Start(jpeg_compress_struct* cinfo, std::FILE* file, int width, int height, int quality) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (setjmp(manager->jump)) return false;
  jpeg_stdio_dest(cinfo, file);
  cinfo->image_width = static_cast<JDIMENSION>(width);
  cinfo->image_height = static_cast<JDIMENSION>(height);
  cinfo->input_components = 3;
  cinfo->in_color_space = JCS_RGB;
  jpeg_set_defaults(cinfo);
  jpeg_set_quality(cinfo, quality, TRUE);
  // No optimised Huffman tables: they would keep a full-size derivative's
  // coefficients in memory until the end.
  jpeg_start_compress(cinfo, TRUE);
  return true;
}

bool Write(jpeg_compress_struct* cinfo, JSAMPROW row) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (setjmp(manager->jump)) return false;
  jpeg_write_scanlines(cinfo, &row, 1);
  return true;
}

bool End(jpeg_compress_struct* cinfo) {
  auto* manager = reinterpret_cast<ErrorManager*>(cinfo->err);
  if (setjmp(manager->jump)) return false;
  jpeg_finish_compress(cinfo);
  return true;
}

}  // namespace

struct JpegWriter::State {
  jpeg_compress_struct cinfo{};
  ErrorManager errors{};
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
  const int fd = ::mkstemp(s.temp.data());
  if (fd < 0) {
    s.temp.clear();
    return Error::IOError("Ableitung „" + target + "“ konnte nicht angelegt werden: " + std::strerror(errno));
  }
  ::fchmod(fd, 0644);
  s.file = ::fdopen(fd, "wb");
  if (!s.file) {
    ::close(fd);
    return Error::IOError("Ableitung „" + target + "“ konnte nicht angelegt werden: " + std::strerror(errno));
  }
  s.cinfo.err = jpeg_std_error(&s.errors.base);
  s.errors.base.error_exit = ExitWithError;
  jpeg_create_compress(&s.cinfo);
  if (!Start(&s.cinfo, s.file, width, height, quality))
    return Error::IOError("Ableitung „" + target + "“: " + s.errors.message);
  return writer;
}

JpegWriter::~JpegWriter() {
  if (!state_) return;
  jpeg_destroy_compress(&state_->cinfo);
  if (state_->file) std::fclose(state_->file);
  if (!state_->done && !state_->temp.empty()) ::unlink(state_->temp.c_str());
}

Status JpegWriter::Row(const uint8_t* rgb) {
  if (!Write(&state_->cinfo, const_cast<JSAMPROW>(rgb)))
    return Error::IOError("Ableitung „" + state_->target + "“: " + state_->errors.message);
  return Status::Ok();
}

Status JpegWriter::Finish() {
  State& s = *state_;
  if (!End(&s.cinfo)) return Error::IOError("Ableitung „" + s.target + "“: " + s.errors.message);
  const bool flushed = std::fflush(s.file) == 0 && !std::ferror(s.file);
  const bool closed = std::fclose(s.file) == 0;
  s.file = nullptr;
  if (!flushed || !closed)
    return Error::IOError("Ableitung „" + s.target + "“ konnte nicht geschrieben werden: " + std::strerror(errno));
  if (std::rename(s.temp.c_str(), s.target.c_str()) != 0)
    return Error::IOError("Ableitung „" + s.target + "“ konnte nicht an ihren Platz gelegt werden: " +
                          std::strerror(errno));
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
