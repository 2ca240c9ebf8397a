#include "types/ead/xmlio.hpp"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/uri.h>
#include <libxml/xmlIO.h>
#include <libxml/xmlerror.h>

#include <cstdio>
#include <mutex>

#include "core/platform.hpp"

// Exported by libxml2 but not declared in its public headers: how its own
// loader records a resource that cannot be loaded (an I/O error, which the
// schema parser tells apart from a resource that does not parse).
extern "C" void __xmlLoaderErr(void* ctx, const char* msg, const char* filename);

namespace brevantis::xmlio {

struct Sandbox::State {
  std::map<std::string, std::string_view> memory;
  std::set<std::string> disk;
};

namespace {

thread_local Sandbox::State* current = nullptr;
xmlExternalEntityLoader defaultLoader = nullptr;

xmlParserInputPtr FromMemory(const char* url, std::string_view bytes, xmlParserCtxtPtr ctxt) {
  xmlParserInputBufferPtr buffer =
      xmlParserInputBufferCreateMem(bytes.data(), static_cast<int>(bytes.size()), XML_CHAR_ENCODING_NONE);
  if (!buffer) return nullptr;
  xmlParserInputPtr input = xmlNewIOInputStream(ctxt, buffer, XML_CHAR_ENCODING_NONE);
  if (!input) {
    xmlFreeParserInputBuffer(buffer);
    return nullptr;
  }
  input->filename = reinterpret_cast<const char*>(xmlStrdup(reinterpret_cast<const xmlChar*>(url)));
  return input;
}

xmlParserInputPtr Load(const Sandbox::State& state, const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  if (!url) return nullptr;
  if (auto it = state.memory.find(url); it != state.memory.end()) return FromMemory(url, it->second, ctxt);
  if (state.disk.count(url)) return defaultLoader(url, id, ctxt);
  __xmlLoaderErr(ctxt, "failed to load external entity \"%s\"\n", url);
  return nullptr;
}

// Loads as xmllint's own loader does, so that a failure reads the same: the
// underlying loader runs with the parser's warning and error callbacks off,
// and a failure is reported once as "failed to load external entity".
xmlParserInputPtr Loader(const char* url, const char* id, xmlParserCtxtPtr ctxt) {
  Sandbox::State* state = current;
  if (!state) return defaultLoader(url, id, ctxt);
  warningSAXFunc warning = nullptr;
  errorSAXFunc error = nullptr;
  if (ctxt && ctxt->sax) {
    warning = ctxt->sax->warning;
    error = ctxt->sax->error;
    ctxt->sax->warning = nullptr;
    ctxt->sax->error = nullptr;
  }
  xmlParserInputPtr input = Load(*state, url, id, ctxt);
  if (ctxt && ctxt->sax) {
    ctxt->sax->warning = warning;
    ctxt->sax->error = error;
  }
  if (!input && warning && (url || id)) warning(ctxt, "failed to load external entity \"%s\"\n", url ? url : id);
  return input;
}

void InstallLoader() {
  static std::once_flag once;
  std::call_once(once, [] {
    xmlInitParser();
    defaultLoader = xmlGetExternalEntityLoader();
    xmlSetExternalEntityLoader(Loader);
  });
}

}  // namespace

Sandbox::Sandbox() : state_(new State), previous_(current) {
  InstallLoader();
  current = state_;
}

Sandbox::~Sandbox() {
  current = previous_;
  delete state_;
}

void Sandbox::AddMemory(const std::string& name, std::string_view bytes) { state_->memory[name] = bytes; }

void Sandbox::AllowDisk(const std::string& path) {
  state_->disk.insert(path);
  // libxml2 hands the loader the canonical form of a path.
  if (xmlChar* canonic = xmlCanonicPath(reinterpret_cast<const xmlChar*>(path.c_str()))) {
    state_->disk.insert(reinterpret_cast<const char*>(canonic));
    xmlFree(canonic);
  }
}

ErrorCapture::ErrorCapture() {
  xmlInitParser();
#ifdef _WIN32
  // No memory streams in Windows' C library: a temporary file that goes
  // with the stream.
  stream_ = platform::AnonymousTempFile();
#else
  stream_ = open_memstream(&buffer_, &size_);
#endif
  oldContext_ = xmlGenericErrorContext;
  oldHandler_ = reinterpret_cast<void*>(xmlGenericError);
  oldStructuredContext_ = xmlStructuredErrorContext;
  oldStructuredHandler_ = reinterpret_cast<void*>(xmlStructuredError);
  // A null handler selects libxml2's default printer, which formats every
  // message as xmllint shows it and writes it to the context stream.
  xmlSetGenericErrorFunc(stream_, nullptr);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
}

ErrorCapture::~ErrorCapture() {
  xmlSetGenericErrorFunc(oldContext_, reinterpret_cast<xmlGenericErrorFunc>(oldHandler_));
  xmlSetStructuredErrorFunc(oldStructuredContext_, reinterpret_cast<xmlStructuredErrorFunc>(oldStructuredHandler_));
  if (stream_) fclose(stream_);
  free(buffer_);
}

void ErrorCapture::Print(std::string_view text) {
  if (stream_) fwrite(text.data(), 1, text.size(), stream_);
}

std::string ErrorCapture::Text() {
  if (!stream_) return {};
  fflush(stream_);
#ifdef _WIN32
  const long end = std::ftell(stream_);
  std::string text(end > 0 ? static_cast<size_t>(end) : 0, '\0');
  std::rewind(stream_);
  text.resize(std::fread(text.data(), 1, text.size(), stream_));
  std::fseek(stream_, 0, SEEK_END);
  return text;
#else
  return std::string(buffer_, size_);
#endif
}

}  // namespace brevantis::xmlio
