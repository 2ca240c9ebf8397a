// Guards around libxml2 for finding aids and schemas: which external
// resources a parse may load, and where libxml2's own error output goes.
#pragma once

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace brevantis::xmlio {

// While a Sandbox lives, libxml2 on this thread loads external resources
// (documents, DTDs, external entities, imported schemas) only from the memory
// files and disk paths named here; every other load fails exactly as a
// missing file does ("failed to load external entity"). No network, no XXE.
// Other threads, and this thread without a Sandbox, are not affected.
class Sandbox {
 public:
  Sandbox();
  ~Sandbox();
  Sandbox(const Sandbox&) = delete;
  Sandbox& operator=(const Sandbox&) = delete;

  // name: the URL libxml2 asks for (relative names resolve against the
  // document that refers to them). The bytes must outlive the Sandbox.
  void AddMemory(const std::string& name, std::string_view bytes);
  void AllowDisk(const std::string& path);

  struct State;

 private:
  State* state_;
  State* previous_;
};

// While an ErrorCapture lives, everything libxml2 writes through its generic
// error channel on this thread (parser errors with their context lines,
// schema errors, warnings) is collected instead of going to stderr, in the
// exact form libxml2 prints it.
class ErrorCapture {
 public:
  ErrorCapture();
  ~ErrorCapture();
  ErrorCapture(const ErrorCapture&) = delete;
  ErrorCapture& operator=(const ErrorCapture&) = delete;

  // Appends text as if libxml2 had printed it.
  void Print(std::string_view text);
  // The text collected so far.
  std::string Text();

 private:
  char* buffer_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
  void* oldContext_ = nullptr;
  void* oldHandler_ = nullptr;
  void* oldStructuredContext_ = nullptr;
  void* oldStructuredHandler_ = nullptr;
};

}  // namespace brevantis::xmlio
