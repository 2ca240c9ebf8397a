/*
 * Builds and recognises the names of temporary files, ".<target>.<pid>.<n>.tmp", and removes those
 * whose writer has ended. The process id in the name is what links a file to its writer, so
 * StagedTempName and WriterOf must agree on the format. RemoveAbandonedTemps deletes only names
 * that IsOwnLeftover accepts for its target.
 */
#include "base/staged_temp.hpp"

#ifndef _WIN32
#include <dirent.h>
#include <unistd.h>
#endif

#include <charconv>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/platform.hpp"

namespace brevantis {
namespace {

constexpr std::string_view kSuffix = ".tmp";

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The writer's process id of a staged temporary name, if it is one.
std::optional<pid_t> WriterOf(std::string_view name) {
  // The length check also keeps the subtraction in the next line from wrapping below zero.
  if (name.size() < 2 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kSuffix.size());  // <target>.<pid>.<n>
  // Searched from the right because the target may hold dots itself: "mets.xml.42.0" gives the
  // counter 0, then the process id 42, and leaves "mets.xml".
  const auto counterDot = rest.rfind('.');
  if (counterDot == std::string_view::npos || !AllDigits(rest.substr(counterDot + 1))) return std::nullopt;
  rest = rest.substr(0, counterDot);
  const auto pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
  const std::string_view pidText = rest.substr(pidDot + 1);
  pid_t pid = 0;
  // from_chars alone would accept "12x" or a minus sign, hence AllDigits. A number too large for
  // pid_t makes the name no staged one.
  if (!AllDigits(pidText) || std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid).ec != std::errc{})
    return std::nullopt;
  return pid;
}

bool Running(pid_t pid) { return platform::ProcessIsRunning(static_cast<long>(pid)); }

// Only names whose middle is exactly "<pid>.<n>": another target that merely
// starts with this one ("mets.xml.bak") is not ours.
bool IsOwnLeftover(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix) || !IsAbandonedTempName(name)) return false;
  // With the prefix ".mets.xml." the name ".mets.xml.42.0.tmp" leaves "42.0", which has one dot
  // and is accepted; ".mets.xml.bak.42.0.tmp" leaves "bak.42.0" and is not.
  const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
  const auto dot = middle.find('.');
  return dot != std::string_view::npos && middle.find('.', dot + 1) == std::string_view::npos;
}

}  // namespace

std::string StagedTempName(std::string_view target, pid_t writer, unsigned counter) {
  std::string name = ".";
  name.append(target);
  name += '.' + std::to_string(writer) + '.' + std::to_string(counter);
  name.append(kSuffix);
  return name;
}

bool IsStagedTempName(std::string_view name) { return WriterOf(name).has_value(); }

bool IsAbandonedTempName(std::string_view name) {
  const auto writer = WriterOf(name);
  // If the system has given the id to a new process, the file stays until that one has ended too.
  return writer && !Running(*writer);
}

#ifdef _WIN32
size_t RemoveAbandonedTemps(const std::string& folder, std::string_view target) {
  const std::string prefix = "." + std::string(target) + ".";
  size_t removed = 0;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(platform::PathFromUtf8(folder), ec), end; !ec && it != end;
       it.increment(ec)) {
    const std::string name = platform::PathToUtf8(it->path().filename());
    // Kept apart from ec, so that a file that cannot be removed does not end the loop.
    std::error_code removeError;
    if (IsOwnLeftover(name, prefix) && std::filesystem::remove(it->path(), removeError)) ++removed;
  }
  return removed;
}
#else
size_t RemoveAbandonedTemps(const std::string& folder, std::string_view target) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const std::string prefix = "." + std::string(target) + ".";
  size_t removed = 0;
  while (const dirent* item = ::readdir(dir.get())) {
    if (!IsOwnLeftover(item->d_name, prefix)) continue;
    // Deletes relative to the opened folder, so the name is not looked up through the path again.
    if (::unlinkat(::dirfd(dir.get()), item->d_name, 0) == 0) ++removed;
  }
  return removed;
}
#endif

}  // namespace brevantis
