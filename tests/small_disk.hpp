// A small file system of its own (a 3 MB tmpfs), so the disk can run full
// for real. Mounting needs the right to mount; tests skip without it.
#pragma once

#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace brevantis::testing {

class SmallDisk {
 public:
  explicit SmallDisk(const std::filesystem::path& at) : at_(at) {
    std::filesystem::create_directories(at_);
    mounted_ = ::mount("tmpfs", at_.c_str(), "tmpfs", 0, "size=3m,mode=0755") == 0;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }
  // Fills the disk up to about spare bytes.
  void FillLeaving(size_t spare) {
    const std::filesystem::path filler = at_ / "filler";
    std::ofstream out(filler, std::ios::binary);
    const std::string block(4096, 'f');
    while (out.write(block.data(), block.size())) out.flush();
    out.close();
    const auto size = std::filesystem::file_size(filler);
    std::filesystem::resize_file(filler, size > spare ? size - spare : 0);
  }

 private:
  std::filesystem::path at_;
  bool mounted_ = false;
};

}  // namespace brevantis::testing
