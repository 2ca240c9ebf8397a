// A finding aid read, queried, linked and written back, as a run does it.
#include <cstdint>
#include <string>
#include <string_view>

#include "types/ead/ead.hpp"
#include "types/ead/layout.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace brevantis;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Ead ead;
  ead.Init();
  ead.SetEADFile(std::string(text));
  // Text that does not parse ends here; the calls below, and the dereference of ParsedEAD at the
  // end, need a parsed document.
  if (!ead.ParseEAD(text)) return 0;
  (void)ead.GetTitle();
  (void)ead.GetSignatureTypes();
  auto signatures = ead.GetSignatures();
  if (signatures) {
    size_t linked = 0;
    for (const auto& signature : *signatures) {
      // The counter is raised before the test, so signatures one to eight are linked and the ninth
      // ends the loop. This bounds the time spent on an input with many units.
      if (++linked > 8) break;
      (void)ead.GetTitleFromVE({signature});
      if (ead.HasFileUnit(signature)) (void)ead.WriteBackToEAD("https://digital.example.org/b", signature, "", signature);
    }
  }
  (void)SerializeEad(*ead.ParsedEAD, EadLayout::WriteBack);
  return 0;
}
