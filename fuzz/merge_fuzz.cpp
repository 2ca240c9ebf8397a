// The merge of two finding aids: the input holds the source, a NUL byte and
// the target; the first byte picks the identifier type to carry.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/scratch_file.hpp"
#include "types/ead/ead.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  if (size < 2) return 0;
  static const char* const kTypes[] = {"", "Signatur", "altsignatur", "bestellnummer"};
  const std::string type = kTypes[data[0] % 4];
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  const auto split = rest.find('\0');
  const std::string_view source = rest.substr(0, split);
  const std::string_view target = split == std::string_view::npos ? rest : rest.substr(split + 1);
  static const std::string output = fuzz::ScratchPath("merged.xml");
  Ead ead;
  ead.Init();
  (void)ead.MergeEAD(source, target, type, output);
  return 0;
}
