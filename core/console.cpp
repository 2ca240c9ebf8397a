/*
 * Sends whole lines to standard error: one mutex covers text, newline and flush, so lines from
 * several threads do not mix, while the verbosity flag is atomic and read without that lock.
 */
#include "core/console.hpp"

#include <atomic>
#include <cstdio>
#include <mutex>

namespace brevantis::console {
namespace {
std::atomic<bool> g_verbose{false};
std::mutex g_mutex;

void Write(std::string_view text) {
  std::lock_guard lock(g_mutex);
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}
}  // namespace

void SetVerbose(bool verbose) { g_verbose = verbose; }
bool Verbose() { return g_verbose; }

void Line(std::string_view text) {
  if (g_verbose) Write(text);
}

void Always(std::string_view text) { Write(text); }

}  // namespace brevantis::console
