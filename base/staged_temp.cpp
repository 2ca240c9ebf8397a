#include "base/staged_temp.hpp"

#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <fstream>
#include <memory>
#include <optional>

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
  if (name.size() < 2 + kSuffix.size() || name.front() != '.' || !name.ends_with(kSuffix)) return std::nullopt;
  std::string_view rest = name.substr(1, name.size() - 1 - kSuffix.size());  // <target>.<pid>.<n>
  const auto counterDot = rest.rfind('.');
  if (counterDot == std::string_view::npos || !AllDigits(rest.substr(counterDot + 1))) return std::nullopt;
  rest = rest.substr(0, counterDot);
  const auto pidDot = rest.rfind('.');
  if (pidDot == std::string_view::npos || pidDot == 0) return std::nullopt;
  const std::string_view pidText = rest.substr(pidDot + 1);
  pid_t pid = 0;
  if (!AllDigits(pidText) || std::from_chars(pidText.data(), pidText.data() + pidText.size(), pid).ec != std::errc{})
    return std::nullopt;
  return pid;
}

// A process that has ended but was not yet waited for (a zombie) still
// answers kill(); its state in /proc tells it apart.
bool Ended(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const auto close = line.rfind(')');  // the command name may hold blanks and parentheses
  return close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
}

bool Running(pid_t pid) {
  if (pid <= 0) return false;
  if (pid == ::getpid()) return true;
  if (::kill(pid, 0) != 0 && errno != EPERM) return false;
  return !Ended(pid);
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
  return writer && !Running(*writer);
}

size_t RemoveAbandonedTemps(const std::string& folder, std::string_view target) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
  if (!dir) return 0;
  const std::string prefix = "." + std::string(target) + ".";
  size_t removed = 0;
  while (const dirent* item = ::readdir(dir.get())) {
    const std::string_view name = item->d_name;
    if (!name.starts_with(prefix) || !IsAbandonedTempName(name)) continue;
    // Only names whose middle is exactly "<pid>.<n>": another target that
    // merely starts with this one ("mets.xml.bak") is not ours.
    const std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - kSuffix.size());
    const auto dot = middle.find('.');
    if (dot == std::string_view::npos || middle.find('.', dot + 1) != std::string_view::npos) continue;
    if (::unlinkat(::dirfd(dir.get()), item->d_name, 0) == 0) ++removed;
  }
  return removed;
}

}  // namespace brevantis
