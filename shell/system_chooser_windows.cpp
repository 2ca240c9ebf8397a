#include "shell/system_chooser_windows.hpp"

#include <windows.h>
#include <shobjidl.h>

#include <filesystem>
#include <thread>

#include "core/platform.hpp"

namespace brevantis::shell {
namespace {

// Releases a COM interface when the scope ends.
template <typename T>
struct Com {
  T* p = nullptr;
  ~Com() {
    if (p) p->Release();
  }
  T* operator->() const { return p; }
};

Result<std::string> Show(const front_door::ChooserOptions& options, bool folder) {
  Com<IFileOpenDialog> dialog;
  if (FAILED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                reinterpret_cast<void**>(&dialog.p))))
    return Error::IOError("Der Auswahldialog von Windows lässt sich nicht öffnen");
  FILEOPENDIALOGOPTIONS flags = 0;
  dialog->GetOptions(&flags);
  flags |= FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR;
  flags |= folder ? FOS_PICKFOLDERS : FOS_FILEMUSTEXIST;
  if (options.showHidden) flags |= FOS_FORCESHOWHIDDEN;
  dialog->SetOptions(flags);
  if (!options.title.empty()) dialog->SetTitle(platform::PathFromUtf8(options.title).c_str());
  if (!options.startFolder.empty()) {
    Com<IShellItem> start;
    const std::wstring wide = platform::PathFromUtf8(options.startFolder).wstring();
    if (SUCCEEDED(::SHCreateItemFromParsingName(wide.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&start.p))))
      dialog->SetFolder(start.p);
  }
  const HRESULT shown = dialog->Show(nullptr);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::string();
  if (FAILED(shown)) return Error::IOError("Der Auswahldialog von Windows ist fehlgeschlagen");
  // Past this point the person chose something: a choice that cannot be
  // read is an error to tell, never a cancel.
  Com<IShellItem> result;
  if (FAILED(dialog->GetResult(&result.p))) return Error::IOError("Die Auswahl im Dialog von Windows lässt sich nicht lesen");
  PWSTR path = nullptr;
  if (FAILED(result->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
    return Error::InvalidArgument("Die Auswahl ist kein Ort im Dateisystem");
  std::string chosen = platform::PathToUtf8(std::filesystem::path(path));
  ::CoTaskMemFree(path);
  return chosen;
}

}  // namespace

Result<std::string> ShowSystemChooser(const front_door::ChooserOptions& options, bool folder) {
  // The dialog needs a single-threaded apartment of its own; the caller is
  // one of the web server's threads.
  Result<std::string> answer = std::string();
  std::thread([&] {
    const HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    answer = Show(options, folder);
    if (SUCCEEDED(init)) ::CoUninitialize();
  }).join();
  return answer;
}

}  // namespace brevantis::shell
