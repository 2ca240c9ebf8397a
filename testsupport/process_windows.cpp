// Running a program for a test on Windows: CreateProcessW with pipes for the
// three streams. (Under Wine, a Linux program such as the reference tool of
// the database format starts the same way.)
#ifdef _WIN32
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "core/platform.hpp"
#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {
namespace {

std::wstring Wide(const std::string& utf8) { return platform::PathFromUtf8(utf8).wstring(); }

// One argument quoted as the C runtime splits a command line.
std::wstring Quote(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  for (std::size_t i = 0;; ++i) {
    std::size_t slashes = 0;
    while (i < arg.size() && arg[i] == L'\\') ++i, ++slashes;
    if (i == arg.size()) {
      out.append(slashes * 2, L'\\');
      break;
    }
    if (arg[i] == L'"') {
      out.append(slashes * 2 + 1, L'\\');
    } else {
      out.append(slashes, L'\\');
    }
    out.push_back(arg[i]);
  }
  return out + L"\"";
}

// The inherited environment with env's entries added or replaced.
std::wstring Environment(const std::map<std::string, std::string>& env) {
  std::map<std::wstring, std::wstring> vars;
  wchar_t* block = ::GetEnvironmentStringsW();
  for (const wchar_t* p = block; *p; p += wcslen(p) + 1) {
    std::wstring entry = p;
    const auto eq = entry.find(L'=', 1);
    if (eq != std::wstring::npos) vars[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  ::FreeEnvironmentStringsW(block);
  for (const auto& [name, value] : env) vars[Wide(name)] = Wide(value);
  std::wstring out;
  for (const auto& [name, value] : vars) out += name + L"=" + value + L'\0';
  out += L'\0';
  return out;
}

// The three streams go through temporary files rather than pipes: Wine
// hands a Linux program (the reference tool of the database format) file
// handles as its descriptors, but not pipes.
HANDLE TempStream(std::wstring& name) {
  wchar_t folder[MAX_PATH + 1], path[MAX_PATH + 1];
  if (!::GetTempPathW(MAX_PATH + 1, folder) || !::GetTempFileNameW(folder, L"brv", 0, path))
    throw std::runtime_error("no temporary file for a process's stream");
  name = path;
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  HANDLE h = ::CreateFileW(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           &sa, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
  if (h == INVALID_HANDLE_VALUE) throw std::runtime_error("no temporary file for a process's stream");
  return h;
}

std::string ReadBack(HANDLE h) {
  ::SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  std::string out;
  char buffer[65536];
  DWORD n = 0;
  while (::ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) out.append(buffer, n);
  return out;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::map<std::string, std::string>& env, const std::string& input,
                         const std::filesystem::path& folder) {
  std::wstring inName, outName, errName;
  HANDLE in = TempStream(inName), out = TempStream(outName), err = TempStream(errName);
  DWORD written = 0;
  if (!input.empty()) ::WriteFile(in, input.data(), static_cast<DWORD>(input.size()), &written, nullptr);
  ::SetFilePointer(in, 0, nullptr, FILE_BEGIN);
  std::wstring command = Quote(Wide(program));
  for (const auto& a : args) command += L" " + Quote(Wide(a));
  std::wstring environment = Environment(env);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = in;
  si.hStdOutput = out;
  si.hStdError = err;
  PROCESS_INFORMATION pi{};
  const std::wstring cwd = folder.empty() ? std::wstring() : folder.wstring();
  const BOOL started = ::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                                        cwd.empty() ? nullptr : cwd.c_str(), &si, &pi);
  ProcessResult result;
  if (!started) {
    result.exitCode = 127;
    result.err = "cannot start " + program + ": " + platform::LastErrorText();
  } else {
    ::WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(pi.hProcess, &code);
    result.exitCode = static_cast<int>(code);
    ::CloseHandle(pi.hProcess);
    ::CloseHandle(pi.hThread);
    result.out = ReadBack(out);
    result.err = ReadBack(err);
  }
  for (HANDLE h : {in, out, err}) ::CloseHandle(h);
  for (const auto* name : {&inName, &outName, &errName}) ::DeleteFileW(name->c_str());
  return result;
}

ProcessResult RunHostTool(const std::string& program, const std::vector<std::string>& args,
                          const std::string& input, const std::filesystem::path& folder) {
  TempDir streams;
  WriteFile(streams / "in", input);
  // Temporary folders' names hold no quote.
  const auto host = [](const std::filesystem::path& path) { return "'" + HostPath(platform::PathToUtf8(path)) + "'"; };
  const std::string enter = folder.empty() ? "" : "cd " + host(folder) + " && ";
  std::vector<std::string> shellArgs = {
      "-c",
      enter + "\"$0\" \"$@\" <" + host(streams / "in") + " >" + host(streams / "out") + " 2>" + host(streams / "err") +
          "; echo $? >" + host(streams / "rc.tmp") + " && mv " + host(streams / "rc.tmp") + " " + host(streams / "rc"),
      program};
  for (const auto& arg : args) shellArgs.push_back(arg.size() > 2 && arg[1] == ':' ? HostPath(arg) : arg);
  ProcessResult r = RunProcess("/bin/sh", shellArgs, {});
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::filesystem::exists(streams / "rc") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  if (!std::filesystem::exists(streams / "rc")) {
    r.exitCode = 124;
    r.err = program + " did not finish: " + r.err;
    return r;
  }
  r.exitCode = std::stoi(ReadFile(streams / "rc"));
  r.out = ReadFile(streams / "out");
  r.err = ReadFile(streams / "err");
  return r;
}

std::string HostPath(const std::string& path) {
  // Wine's own export; absent on Windows itself, where the path stays.
  using ToUnix = char* (*)(const wchar_t*);
  const auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return path;
  char* unix = toUnix(Wide(path).c_str());
  if (!unix) return path;
  std::string out = unix;
  ::HeapFree(::GetProcessHeap(), 0, unix);
  return out;
}

int EndedProcessId() {
  // Process ids of ended processes are reused quickly on Windows; an id far
  // above those the system hands out is certainly gone.
  return 0x7FFFFFF0;
}

}  // namespace brevantis::testing
#endif
