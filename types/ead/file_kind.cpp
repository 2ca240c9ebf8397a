#include "types/ead/file_kind.hpp"

#include <array>
#include <climits>
#include <fstream>
#include <memory>

#include <libxml/xmlerror.h>
#include <libxml/xmlreader.h>

#include "types/ead/xmlio.hpp"

namespace brevantis {

namespace {

constexpr std::array<unsigned char, 3> kUtf8Bom{0xEF, 0xBB, 0xBF};

std::string Quoted(const std::string& name) { return "„" + name + "“"; }

// Whether the first bytes can start an XML document at all: after a byte
// order mark and blanks, "<". UTF-16 and UTF-32 texts are left to the parser.
bool LooksLikeXml(std::string_view head) {
  if (head.size() >= 2 && ((static_cast<unsigned char>(head[0]) == 0xFF && static_cast<unsigned char>(head[1]) == 0xFE) ||
                           (static_cast<unsigned char>(head[0]) == 0xFE && static_cast<unsigned char>(head[1]) == 0xFF)))
    return true;
  if (head.size() >= 3 && static_cast<unsigned char>(head[0]) == kUtf8Bom[0] &&
      static_cast<unsigned char>(head[1]) == kUtf8Bom[1] && static_cast<unsigned char>(head[2]) == kUtf8Bom[2])
    head.remove_prefix(3);
  for (char c : head) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    return c == '<';
  }
  return false;
}

struct ReaderDeleter {
  void operator()(xmlTextReader* reader) const { xmlFreeTextReader(reader); }
};
using Reader = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// Walks the whole document; the root's local name is kept. A parse error
// ends the walk with its line and message.
FindingAidKind Walk(Reader reader, const std::string& name) {
  FindingAidKind kind;
  if (!reader) {
    kind.reason = "Die Datei " + Quoted(name) + " kann nicht gelesen werden.";
    return kind;
  }
  xmlResetLastError();
  int status = 0;
  while ((status = xmlTextReaderRead(reader.get())) == 1) {
    if (kind.root.empty() && xmlTextReaderNodeType(reader.get()) == XML_READER_TYPE_ELEMENT) {
      const xmlChar* local = xmlTextReaderConstLocalName(reader.get());
      kind.root = local ? reinterpret_cast<const char*>(local) : "";
      // Anything else is refused for what it is, however it continues.
      if (kind.root != "ead") break;
    }
  }
  if (!kind.root.empty() && kind.root != "ead") {
    kind.reason = "Die Datei " + Quoted(name) + " ist XML, aber kein EAD-Findbuch (Wurzelelement " + kind.root + ").";
    return kind;
  }
  if (status < 0 || kind.root.empty()) {
    const xmlError* error = xmlGetLastError();
    std::string message = error && error->message ? error->message : "";
    while (!message.empty() && (message.back() == '\n' || message.back() == ' ')) message.pop_back();
    if (error && error->line > 0) kind.line = error->line;
    kind.reason = "Die Datei " + Quoted(name) + " ist kein gültiges XML";
    if (kind.line) kind.reason += " (Zeile " + std::to_string(*kind.line) + ")";
    kind.reason += message.empty() ? "." : ": " + GermanParserMessage(message);
    return kind;
  }
  kind.isEad = true;
  return kind;
}

constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_BIG_LINES;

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
      {"Extra content at the end of the document", "Nach dem Ende des Dokuments steht weiterer Inhalt"},
      {"Input is not proper UTF-8", "Die Datei enthält Zeichen, die nicht zur angegebenen Kodierung passen"},
      {"xmlParseEntityRef: no name", "Ein „&“ steht ohne Namen eines Zeichens (für ein „&“ im Text: &amp;)"},
      {"Entity '", "Ein Zeichenname ist unbekannt"},
      {"Couldn't find end of Start Tag", "Ein Element ist nicht vollständig geschrieben"},
  }};
  const std::string text(original);
  for (const auto& known : kKnown) {
    if (original.find(known.english) != std::string_view::npos) return std::string(known.german) + " (" + text + ")";
  }
  return text;
}

FindingAidKind InspectFindingAidFile(const std::string& path) {
  const std::string name = path.substr(path.find_last_of("/\\") == std::string::npos ? 0 : path.find_last_of("/\\") + 1);
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    FindingAidKind kind;
    kind.reason = "Die Datei " + Quoted(name) + " kann nicht gelesen werden.";
    return kind;
  }
  std::string head(4096, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  if (head.empty()) return {false, "", "Die Datei " + Quoted(name) + " ist leer.", std::nullopt};
  if (!LooksLikeXml(head)) return {false, "", "Die Datei " + Quoted(name) + " ist keine XML-Datei.", std::nullopt};
  xmlio::Sandbox sandbox;  // nothing the file names is loaded
  return Walk(Reader(xmlReaderForFile(path.c_str(), nullptr, kReaderOptions)), name);
}

FindingAidKind InspectFindingAidText(std::string_view text, const std::string& name) {
  if (text.empty()) return {false, "", "Die Datei " + Quoted(name) + " ist leer.", std::nullopt};
  if (!LooksLikeXml(text.substr(0, 4096)))
    return {false, "", "Die Datei " + Quoted(name) + " ist keine XML-Datei.", std::nullopt};
  if (text.size() > static_cast<size_t>(INT_MAX))
    return {false, "", "Die Datei " + Quoted(name) + " ist zu groß (mehr als 2 GiB).", std::nullopt};
  xmlio::Sandbox sandbox;
  return Walk(Reader(xmlReaderForMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, kReaderOptions)),
              name);
}

}  // namespace brevantis
