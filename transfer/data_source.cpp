#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "transfer/ftp_wrapper.hpp"

namespace brevantis::transfer {

FileSource::FileSource(const std::string& path) : path_(path) {
  file_ = std::fopen(path.c_str(), "rb");
  if (!file_) {
    openError_ = "open " + path + ": " + std::strerror(errno);
    return;
  }
  struct stat info {};
  if (fstat(fileno(file_), &info) != 0) {
    openError_ = "stat " + path + ": " + std::strerror(errno);
  } else if (!S_ISREG(info.st_mode)) {
    // Folders, pipes and devices behind a link are no image files; reading a
    // pipe could wait forever.
    openError_ = "open " + path + ": keine reguläre Datei";
  } else {
    size_ = static_cast<int64_t>(info.st_size);
    return;
  }
  std::fclose(file_);
  file_ = nullptr;
}

FileSource::~FileSource() {
  if (file_) std::fclose(file_);
}

Result<size_t> FileSource::Read(char* buffer, size_t size) {
  if (!file_) return Error{openError_};
  const size_t n = std::fread(buffer, 1, size, file_);
  if (n == 0 && std::ferror(file_)) return Error{"read " + path_ + ": " + std::strerror(errno)};
  return n;
}

Result<size_t> BytesSource::Read(char* buffer, size_t size) {
  const size_t n = std::min(size, bytes_.size() - offset_);
  std::memcpy(buffer, bytes_.data() + offset_, n);
  offset_ += n;
  return n;
}

}  // namespace brevantis::transfer
