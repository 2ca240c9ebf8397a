// Links every listed unit of a finding aid and writes it back, the way a
// generation run does: load, one WriteBackToEAD per unit, one WriteToDisk.
// usage: brevantis_ead_link_bench FINDBUCH SIGNATURES OUT
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "types/ead/ead.hpp"

namespace {
double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv) {
  using namespace brevantis;
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s FINDBUCH SIGNATURES OUT\n", argv[0]);
    return 2;
  }
  std::vector<std::string> signatures;
  std::ifstream list(argv[2]);
  for (std::string line; std::getline(list, line);) signatures.push_back(line);

  auto start = std::chrono::steady_clock::now();
  Ead ead;
  ead.Init();
  ead.PathToEAD = argv[1];
  if (auto read = ead.GetFindbuch(); !read) {
    std::fprintf(stderr, "%s\n", read.error().c_str());
    return 1;
  }
  const double load = Seconds(start);

  start = std::chrono::steady_clock::now();
  Ead work = ead;  // as the generator's working copy
  size_t linked = 0;
  for (const auto& signature : signatures) {
    if (!work.GetTitleFromVE({signature}).ok()) continue;
    if (work.WriteBackToEAD("https://archiv.example/digi", signature, "", signature).ok()) ++linked;
  }
  const double link = Seconds(start);

  start = std::chrono::steady_clock::now();
  if (!ead.WriteToDisk(argv[3])) return 1;
  const double write = Seconds(start);
  std::printf("units %zu linked %zu load %.3f link %.3f write %.3f total %.3f\n", signatures.size(), linked, load,
              link, write, load + link + write);
  return linked == signatures.size() ? 0 : 1;
}
