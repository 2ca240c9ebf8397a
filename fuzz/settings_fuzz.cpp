// Settings as they arrive from outside: a YAML settings file, and a stored
// configuration's JSON value. The first byte picks the form.
#include <cstdint>
#include <string>
#include <string_view>

#include "config/store.hpp"
#include "types/settings/file_values.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] & 1) {
    FileValues values = InitFV();
    if (ReadYamlInto(text, values).empty()) (void)ToYaml(values);
  } else {
    auto config = config::DecodeStored(text);
    if (config) (void)config::EncodeStored(*config);
  }
  return 0;
}
