/*
 * Decides whether a file or a text is well-formed XML with the root element ead, and words a
 * German reason when it is not. Both Inspect functions first refuse empty input and input that
 * does not begin like XML, then give a Scanner the first four bytes, feed it the rest in slices
 * and let Finish turn the parser's state into the answer. OnStartElement reports the root name
 * through the Scan that the Scanner owns. Ok must be asked before Feed, and Finish comes last,
 * once.
 */
#include "types/ead/file_kind.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <fstream>

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include "types/ead/xmlio.hpp"

namespace brevantis {

namespace {

constexpr std::array<unsigned char, 3> kUtf8Bom{0xEF, 0xBB, 0xBF};

std::string Quoted(const std::string& name) { return "„" + name + "“"; }

// Nothing is fetched over the network, and libxml2 prints no messages: Finish reads the error from
// the context and puts it into the reason.
constexpr int kParseOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;
// Bounds the memory used for a file and keeps each length within the int that xmlParseChunk takes.
constexpr size_t kSlice = 1 << 20;

// Whether the first bytes can start an XML document at all: after a byte
// order mark and blanks, "<". UTF-16 and UTF-32 texts are left to the parser.
bool LooksLikeXml(std::string_view head) {
  if (head.size() >= 2 && ((static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE) ||
                           (static_cast<unsigned char>(head[0]) == 0xFE && static_cast<unsigned char>(head[1]) == 0xFF)))
    return true;
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == kUtf8Bom[0] &&
      static_cast<unsigned char>(head[1]) == kUtf8Bom[1] && static_cast<unsigned char>(head[2]) == kUtf8Bom[2])
    head.remove_prefix(3);
  // Only the first character that is not blank counts: "\n <a" passes and "id;title" does not.
  // Whether the blanks are allowed there is left to the parser.
  for (char c : head) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '<';
  }
  return false;
}

// The push parser with a handler that builds no tree: it only notes the
// root's local name and stops at a root that is not "ead".
struct Scan {
  std::string root;
};

void OnStartElement(void* context, const xmlChar* localname, const xmlChar*, const xmlChar*, int, const xmlChar**, int,
                    int, const xmlChar**) {
  auto* parser = static_cast<xmlParserCtxtPtr>(context);
  auto* scan = static_cast<Scan*>(parser->_private);
  // The first element started is the root; the callback has nothing to do for later ones.
  if (!scan->root.empty()) return;
  scan->root = reinterpret_cast<const char*>(localname);
  if (scan->root != "ead") xmlStopParser(parser);
}

class Scanner {
 public:
  explicit Scanner(std::string_view head) {
    xmlInitParser();
    xmlSAXHandler sax{};
    // This mark makes libxml2 use the namespace-aware startElementNs callback, which gets the name
    // without its prefix: ead and ead:ead both arrive as "ead". The other callbacks stay null, so
    // no tree is built.
    sax.initialized = XML_SAX2_MAGIC;
    sax.startElementNs = OnStartElement;
    ctxt_ = xmlCreatePushParserCtxt(&sax, nullptr, head.data(), static_cast<int>(head.size()), nullptr);
    if (!ctxt_) return;
    xmlCtxtUseOptions(ctxt_, kParseOptions);
    // Must be set before the first Feed, because OnStartElement reaches the Scan through it.
    // Creating the context only buffers the first bytes and calls no handler.
    ctxt_->_private = &scan_;
  }
  ~Scanner() {
    if (!ctxt_) return;
    // Entity declarations in a DOCTYPE make libxml keep a document of its own
    // even without a tree-building handler; it is ours to free.
    if (ctxt_->myDoc) xmlFreeDoc(ctxt_->myDoc);
    xmlFreeParserCtxt(ctxt_);
  }
  // The context is owned here and points at scan_ inside this object, so a copy would free it
  // twice and a moved object would leave that pointer behind.
  Scanner(const Scanner&) = delete;
  Scanner& operator=(const Scanner&) = delete;

  bool Ok() const { return ctxt_ != nullptr; }
  // False once the parse has ended, by an error or by a foreign root.
  bool Feed(std::string_view bytes) {
    if (!ctxt_->wellFormed) return false;
    xmlParseChunk(ctxt_, bytes.data(), static_cast<int>(bytes.size()), 0);
    return ctxt_->wellFormed;
  }

  FindingAidKind Finish(const std::string& name) {
    // Tells the parser that the input ends here. Without this last call a file cut off in the
    // middle of an element would not be noticed.
    if (ctxt_->wellFormed) xmlParseChunk(ctxt_, nullptr, 0, 1);
    FindingAidKind kind;
    kind.root = scan_.root;
    // Asked before well-formedness: the parser was stopped at a foreign root, so the useful answer
    // for a METS file is its root "mets", not a parse error.
    if (!kind.root.empty() && kind.root != "ead") {
      kind.reason = "Die Datei " + Quoted(name) + " ist XML, aber kein EAD-Findbuch (Wurzelelement " + kind.root + ").";
      return kind;
    }
    if (!ctxt_->wellFormed || kind.root.empty()) {
      const xmlError* error = xmlCtxtGetLastError(ctxt_);
      // Parser messages end in a line break, which would split the sentence built below.
      std::string message = error && error->message ? error->message : "";
      while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
      // The line stays unset when the parser gives none, and the reason then leaves out the
      // "(Zeile ...)" part.
      if (error && error->line > 0) kind.line = error->line;
      kind.reason = "Die Datei " + Quoted(name) + " ist kein gültiges XML";
      if (kind.line) kind.reason += " (Zeile " + std::to_string(*kind.line) + ")";
      kind.reason += message.empty() ? "." : ": " + GermanParserMessage(message) + ".";
      return kind;
    }
    kind.isEad = true;
    return kind;
  }

 private:
  xmlParserCtxtPtr ctxt_ = nullptr;
  Scan scan_;
};


}  // namespace

std::string GermanParserMessage(std::string_view original) {
  struct Known {
    std::string_view english;
    std::string_view german;
  };
  // The messages an archivist meets with exports from other programs.
  static constexpr std::array<Known, 10> kKnown{{
      {"Document is empty", "Das Dokument ist leer"},
      {"Start tag expected", "Am Anfang fehlt ein Element"},
      {"Opening and ending tag mismatch", "Ein Element wird nicht mit seinem eigenen Namen geschlossen"},
      {"Premature end of data", "Die Datei endet, bevor alle Elemente geschlossen sind"},
      {"EndTag: '</' not found", "Die Datei endet, bevor alle Elemente geschlossen sind"},
      {"Extra content at the end of the document", "Das Dokument endet nicht richtig: ein Element ist nicht geschlossen oder nach dem Ende steht weiterer Inhalt"},
      {"Input is not proper UTF-8", "Die Datei enthält Zeichen, die nicht zur angegebenen Kodierung passen"},
      {"xmlParseEntityRef: no name", "Ein „&“ steht ohne Namen eines Zeichens (für ein „&“ im Text: &amp;)"},
      {"Entity '", "Ein Zeichenname ist unbekannt"},
      {"Couldn't find end of Start Tag", "Ein Element ist nicht vollständig geschrieben"},
  }};
  const std::string text(original);
  // The first entry found anywhere in the message wins, so the order of the table matters when two
  // could match. "Entity 'nbsp' not defined" becomes "Ein Zeichenname ist unbekannt (Entity 'nbsp'
  // not defined)".
  for (const auto& known : kKnown) {
    if (original.find(known.english) != std::string_view::npos) return std::string(known.german) + " (" + text + ")";
  }
  return text;
}

FindingAidKind InspectFindingAidFile(const std::string& path) {
  // Takes what follows the last slash of either kind, so "C:\daten/fb.xml" gives "fb.xml"; a path
  // without one is used whole.
  const std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    FindingAidKind kind;
    kind.reason = "Die Datei " + Quoted(name) + " kann nicht gelesen werden.";
    return kind;
  }
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  // Cut to what was really read; otherwise the zero bytes filling up a short file would be parsed
  // as content.
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return {false, "", "Die Datei " + Quoted(name) + " ist leer.", std::nullopt};
  if (!LooksLikeXml(head)) return {false, "", "Die Datei " + Quoted(name) + " ist keine XML-Datei.", std::nullopt};
  xmlio::Sandbox sandbox;  // nothing the file names is loaded
  // The first bytes go in with the context, so that the encoding is detected.
  const std::string_view first = std::string_view(head).substr(0, 4);
  Scanner scanner(first);
  if (!scanner.Ok()) return {false, "", "Die Datei " + Quoted(name) + " kann nicht gelesen werden.", std::nullopt};
  bool going = scanner.Feed(std::string_view(head).substr(first.size()));
  std::string chunk(kSlice, '\0');
  // A file shorter than the head has already hit its end, so the loop is skipped. One of exactly
  // 4096 bytes enters once, reads nothing and breaks.
  while (going && in) {
    in.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
    const auto n = static_cast<size_t>(in.gcount());
    if (n == 0) break;
    going = scanner.Feed(std::string_view(chunk.data(), n));
  }
  return scanner.Finish(name);
}

FindingAidKind InspectFindingAidText(std::string_view text, const std::string& name) {
  if (text.empty()) return {false, "", "Die Datei " + Quoted(name) + " ist leer.", std::nullopt};
  if (!LooksLikeXml(text.substr(0, 4096)))
    return {false, "", "Die Datei " + Quoted(name) + " ist keine XML-Datei.", std::nullopt};
  if (text.size() > static_cast<size_t>(INT_MAX))
    return {false, "", "Die Datei " + Quoted(name) + " ist zu groß (mehr als 2 GiB).", std::nullopt};
  // Declared before the scanner and so destroyed after it: it still holds while Finish parses the
  // last chunk.
  xmlio::Sandbox sandbox;
  const std::string_view first = text.substr(0, 4);
  Scanner scanner(first);
  if (!scanner.Ok()) return {false, "", "Die Datei " + Quoted(name) + " kann nicht gelesen werden.", std::nullopt};
  // Starts behind the bytes the constructor already took, as feeding them again would double them.
  // A text of 2,500,000 bytes goes in as 4, then 1,048,576 twice, then 402,844.
  for (size_t done = first.size(); done < text.size();) {
    const size_t n = std::min(kSlice, text.size() - done);
    if (!scanner.Feed(text.substr(done, n))) break;
    done += n;
  }
  return scanner.Finish(name);
}

}  // namespace brevantis
