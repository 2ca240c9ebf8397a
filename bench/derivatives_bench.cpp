// Makes the web derivatives (presentation image and preview) of the masters
// named on the command line on a number of threads, as a generation run does,
// and prints the images per second. With --incremental a master whose
// derivatives are current is skipped, as in a re-run.
//
//   brevantis_derivatives_bench OUT THREADS [--incremental] MASTER...
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "derivatives/make.hpp"
#include "derivatives/web_tree.hpp"

namespace fs = std::filesystem;
using namespace brevantis::derivatives;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUT THREADS [--incremental] MASTER...\n", argv[0]);
    return 2;
  }
  const std::string out = argv[1];
  const int threads = std::atoi(argv[2]);
  int first = 3;
  const bool incremental = std::string(argv[3]) == "--incremental";
  if (incremental) ++first;
  std::vector<std::string> masters(argv + first, argv + argc);
  fs::create_directories(fs::path(out) / kThumbsFolder);
  const Options options;
  std::atomic<size_t> next{0}, made{0}, failed{0};
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (size_t i = next++; i < masters.size(); i = next++) {
        const Targets targets = TargetsIn(out, Stem(fs::path(masters[i]).filename().string()));
        if (incremental && UpToDate(masters[i], targets, options)) continue;
        auto result = MakeDerivatives(masters[i], targets, options);
        if (!result) {
          std::fprintf(stderr, "%s\n", result.error().c_str());
          ++failed;
          continue;
        }
        ++made;
      }
    });
  }
  for (auto& worker : workers) worker.join();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("masters=%zu made=%zu failed=%zu seconds=%.3f images_per_second=%.2f\n", masters.size(), made.load(),
              failed.load(), seconds, masters.size() / seconds);
  return failed ? 1 : 0;
}
