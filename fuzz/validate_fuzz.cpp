// A text the validator page sends, checked as a finding aid and, when its
// root is mets:mets, as a METS file.
#include <cstdint>
#include <string_view>

#include "types/ead/validate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)ToJson(ValidateEadText(text));
  (void)ValidateMetsText(text);
  return 0;
}
