// A known_hosts file as the user's ~/.ssh may hold it: checked for a few
// hosts and ports with an ed25519 key.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/base64.hpp"
#include "fuzz/scratch_file.hpp"
#include "transfer/host_keys.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  static const std::string path = fuzz::ScratchPath("known_hosts");
  static const std::string own = fuzz::ScratchPath("known_hosts.own");
  fuzz::WriteScratch(path, std::string_view(reinterpret_cast<const char*>(data), size));
  const transfer::KnownHosts hosts({path}, own);
  transfer::HostKey key;
  key.blob = std::string("\0\0\0\x0bssh-ed25519\0\0\0\x20", 19) + std::string(32, 'k');
  for (const auto& [host, port] : {std::pair<const char*, int64_t>{"archiv.example", 22}, {"archiv.example", 2222},
                                   {"10.0.0.7", 22}, {"", 0}})
    (void)hosts.Check(host, port, key);
  return 0;
}
