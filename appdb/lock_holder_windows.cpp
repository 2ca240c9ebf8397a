#include "appdb/lock_holder.hpp"

#include <windows.h>
#include <restartmanager.h>

#include <vector>

#include "core/platform.hpp"

namespace brevantis {

// Windows keeps no table of byte-range locks that a program may read; the
// Restart Manager names the processes that have the file open, which for
// config.db is the instance that holds it (ourselves left out).
std::optional<long> LockHolderPid(const std::filesystem::path& file) {
  DWORD session = 0;
  WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
  if (RmStartSession(&session, 0, key) != ERROR_SUCCESS) return std::nullopt;
  std::optional<long> holder;
  std::wstring wide = platform::WidePath(platform::PathToUtf8(file));
  LPCWSTR names[] = {wide.c_str()};
  if (RmRegisterResources(session, 1, names, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
    std::vector<RM_PROCESS_INFO> found(8);
    UINT needed = 0;
    UINT count = static_cast<UINT>(found.size());
    DWORD reasons = 0;
    DWORD status = RmGetList(session, &needed, &count, found.data(), &reasons);
    if (status == ERROR_MORE_DATA) {
      found.resize(needed);
      count = needed;
      status = RmGetList(session, &needed, &count, found.data(), &reasons);
    }
    if (status == ERROR_SUCCESS) {
      const DWORD self = GetCurrentProcessId();
      for (UINT i = 0; i < count && !holder; ++i) {
        if (found[i].Process.dwProcessId != self) holder = static_cast<long>(found[i].Process.dwProcessId);
      }
    }
  }
  RmEndSession(session);
  return holder;
}

}  // namespace brevantis
