// The window on Windows: the user interface served on loopback with web
// mode's protections (token, Host and Origin checks, a single-use launch
// code) and shown in Microsoft Edge's application mode, one window without
// browser controls. Without Edge the default browser shows it. The program
// ends when Edge's window closes or on Quit.
//
// This file is the whole window: an embedded view can take its place
// without touching the rest.
#include <windows.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "core/platform.hpp"
#include "shell/desktop_shell.hpp"
#include "shell/system_chooser_windows.hpp"

namespace brevantis::shell {
namespace {

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n > 0 ? n : 0), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

// Where Windows registers Edge for "start msedge": the machine's entry,
// then the user's.
std::wstring EdgePath() {
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
    wchar_t path[MAX_PATH * 2] = {};
    DWORD size = sizeof path;
    if (::RegGetValueW(root, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\msedge.exe", nullptr,
                       RRF_RT_REG_SZ, nullptr, path, &size) == ERROR_SUCCESS &&
        path[0] && ::GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
      return path;
  }
  return {};
}

// One argument quoted the way CommandLineToArgvW reads it back.
std::wstring Quoted(const std::wstring& argument) {
  std::wstring out = L"\"";
  std::size_t slashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++slashes;
      continue;
    }
    out.append(c == L'"' ? slashes * 2 + 1 : slashes, L'\\');
    slashes = 0;
    out += c;
  }
  out.append(slashes * 2, L'\\');
  return out + L"\"";
}

class EdgeWindow : public DesktopShell {
 public:
  void Emit(const std::string& event, const nlohmann::ordered_json& argument) override {
    if (auto web = Web()) web->Emit(event, argument);
  }
  // The page is served over HTTP as in web mode, but the choosers are the
  // system's (PageChooses stays false), opened by this process.
  Result<std::string> OpenFile(const front_door::ChooserOptions& options) override {
    return ShowSystemChooser(options, false);
  }
  Result<std::string> OpenDirectory(const front_door::ChooserOptions& options) override {
    return ShowSystemChooser(options, true);
  }
  void Log(const std::string& text) override {
    if (auto web = Web()) web->Log(text);
  }

  Status Run(const WindowOptions& options) override {
    if (!options.assets) return Error::InvalidArgument("Das Fenster hat keine Oberfläche");
    auto web = std::make_shared<WebShell>(*options.assets);
    web->SetDispatcher(options.dispatcher);
    auto bound = web->Bind(0);
    if (!bound) return bound.error_value();
    {
      std::lock_guard lock(mutex_);
      web_ = web;
    }
    // The address handed to Edge carries a launch code, never the token:
    // other programs of the user can read a process's command line.
    const std::string address = web->NewLaunchAddress();
    const std::wstring edge = EdgePath();
    HANDLE process = nullptr;
    if (!edge.empty()) {
      const std::string profile = platform::UserDataFolder().empty()
                                      ? std::string()
                                      : platform::UserDataFolder() + "\\Brevantis\\view";
      std::wstring command = Quoted(edge) + L" " + Quoted(L"--app=" + Wide(address)) + L" --no-first-run" +
                             L" --window-size=" + std::to_wstring(options.width) + L"," + std::to_wstring(options.height);
      if (!profile.empty()) command += L" " + Quoted(L"--user-data-dir=" + Wide(profile));
      STARTUPINFOW startup{};
      startup.cb = sizeof startup;
      PROCESS_INFORMATION info{};
      if (::CreateProcessW(edge.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                           &info)) {
        ::CloseHandle(info.hThread);
        process = info.hProcess;
      }
    }
    if (process) {
      if (options.trace) options.trace("Fenster geöffnet (Microsoft Edge)");
    } else if (platform::OpenInBrowser(address)) {
      if (options.trace) options.trace("Microsoft Edge fehlt: die Oberfläche ist im Standardbrowser geöffnet");
    } else {
      return Error::NotFound("Weder Microsoft Edge noch ein Standardbrowser lässt sich öffnen; die Oberfläche "
                             "ist unter " + web->Address() + " erreichbar");
    }
    // Edge's own window ends the program when it closes (its profile is
    // ours alone, so the process started is the window's).
    std::atomic<bool> done{false};
    std::thread watcher;
    if (process) {
      watcher = std::thread([process, web, &done] {
        while (!done && ::WaitForSingleObject(process, 200) == WAIT_TIMEOUT) {
        }
        web->Stop();
      });
    }
    web->Serve();
    done = true;
    if (watcher.joinable()) watcher.join();
    if (process) ::CloseHandle(process);
    if (options.quit) options.quit();
    return {};
  }

 private:
  std::shared_ptr<WebShell> Web() {
    std::lock_guard lock(mutex_);
    return web_;
  }

  std::mutex mutex_;
  std::shared_ptr<WebShell> web_;
};

}  // namespace

Result<std::shared_ptr<DesktopShell>> DesktopShell::Create() {
  return std::shared_ptr<DesktopShell>(std::make_shared<EdgeWindow>());
}

}  // namespace brevantis::shell
