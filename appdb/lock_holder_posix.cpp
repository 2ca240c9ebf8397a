#include "appdb/lock_holder.hpp"

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cstdio>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>

namespace brevantis {

std::optional<long> LockHolderPid(const std::filesystem::path& file) {
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) return std::nullopt;
  // Lines such as "1: FLOCK  ADVISORY  WRITE 4711 08:01:1234567 0 EOF"; the
  // device is given in hexadecimal major:minor, the inode in decimal.
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, kind, mode, access, pid, where;
    if (!(fields >> number >> kind)) continue;
    if (kind == "->") fields >> kind;  // a waiting request, listed below the held lock
    if (!(fields >> mode >> access >> pid >> where)) continue;
    unsigned major = 0, minor = 0;
    unsigned long long inode = 0;
    if (std::sscanf(where.c_str(), "%x:%x:%llu", &major, &minor, &inode) != 3) continue;
    if (inode != st.st_ino || major != ::major(st.st_dev) || minor != ::minor(st.st_dev)) continue;
    if (line.find("->") != std::string::npos) continue;
    try {
      const long holder = std::stol(pid);
      if (holder > 0) return holder;
    } catch (const std::exception&) {
    }
  }
  return std::nullopt;
}

}  // namespace brevantis
