// YAML form of the job settings: settings files, the copy in every session
// log and the "config.yaml" of every log archive. The password is never
// written.
#include <algorithm>
#include <map>
#include <sstream>

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include "base/atomic_file.hpp"
#include "base/read_file.hpp"
#include "base/xml_text.hpp"
#include "core/console.hpp"
#include "types/settings/file_values.hpp"
#include "types/settings/file_values_fields.hpp"
#include "types/settings/yaml_scalar.hpp"

namespace brevantis {
namespace {

void AppendKey(std::string& out, int indent, const char* key) {
  out.append(indent, ' ');
  out += key;
  out += ':';
}

void AppendText(std::string& out, int indent, const char* key, const std::string& value) {
  AppendKey(out, indent, key);
  yaml::AppendValue(out, value, indent);
  out += '\n';
}

void AppendBool(std::string& out, int indent, const char* key, bool value) {
  AppendKey(out, indent, key);
  out += value ? " true\n" : " false\n";
}

void AppendConnection(std::string& out, const std::shared_ptr<FTPConn>& conn) {
  AppendKey(out, 0, fields::kConnYaml);
  if (!conn) {
    out += " null\n";
    return;
  }
  out += '\n';
  for (const auto& f : fields::kConnTexts) {
    const bool secret = f.member == &FTPConn::FTPPass;
    AppendText(out, 4, f.yaml, secret ? std::string() : (*conn).*f.member);
  }
  for (const auto& f : fields::kConnBools) AppendBool(out, 4, f.yaml, (*conn).*f.member);
}

// A value the settings cannot take, with the place and the key it was
// found under; the reader turns it into its German message.
struct SettingError {
  YAML::Mark mark;
  std::string text;
};

std::string Quoted(const char* key) { return std::string("„") + key + "“"; }

// Text fields take any scalar as its literal text (a port 21 is "21").
void ReadText(const YAML::Node& node, std::string& target, const char* key) {
  if (!node.IsScalar() && !node.IsNull())
    throw SettingError{node.Mark(), Quoted(key) + " erwartet einen Text, keine Liste oder Zuordnung"};
  target = node.IsNull() ? std::string() : node.Scalar();
}

bool ReadBool(const YAML::Node& node, const char* key) {
  try {
    return node.as<bool>();
  } catch (const YAML::BadConversion&) {
    throw SettingError{node.Mark(), Quoted(key) + " erwartet true oder false"};
  }
}

void ReadConnection(const YAML::Node& node, FileValues& values) {
  if (node.IsNull()) {
    values.Connection.reset();
    return;
  }
  if (!node.IsMap())
    throw SettingError{node.Mark(), Quoted(fields::kConnYaml) + " erwartet Einträge der Form „schlüssel: wert“"};
  FTPConn conn = values.Connection ? *values.Connection : FTPConn{};
  for (const auto& f : fields::kConnTexts)
    if (auto n = node[f.yaml]) ReadText(n, conn.*f.member, f.yaml);
  for (const auto& f : fields::kConnBools)
    if (auto n = node[f.yaml]) conn.*f.member = ReadBool(n, f.yaml);
  // Decode into the existing record so that copies sharing it see the values.
  if (values.Connection)
    *values.Connection = conn;
  else
    values.Connection = std::make_shared<FTPConn>(conn);
}

// Edit distance of a and b (insertions, deletions, substitutions).
size_t Distance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

std::string Lower(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The warning for a key that is not one of known: it names the nearest
// known key when one is close enough to be a slip of the pen.
std::string UnknownKeyWarning(const std::string& key, const std::vector<std::string>& known) {
  const std::string lower = Lower(key);
  const size_t allowed = lower.size() <= 4 ? 1 : lower.size() <= 8 ? 2 : 3;
  const std::string* nearest = nullptr;
  size_t best = allowed + 1;
  for (const auto& candidate : known)
    if (const size_t d = Distance(lower, candidate); d < best) {
      best = d;
      nearest = &candidate;
    }
  if (!nearest) return "Unbekannter Schlüssel „" + key + "“ wird nicht beachtet";
  return "Unbekannter Schlüssel „" + key + "“ – gemeint: „" + *nearest + "“?";
}

void WarnUnknownKeys(const YAML::Node& map, const std::vector<std::string>& known,
                     std::vector<std::string>& warnings) {
  std::map<std::string, int> firstLine;
  for (const auto& entry : map) {
    const std::string key = entry.first.IsScalar() ? entry.first.Scalar() : std::string();
    const int line = entry.first.Mark().is_null() ? 0 : entry.first.Mark().line + 1;
    // The reader takes a key's first value; a second one is easily meant to
    // replace it and would otherwise go unnoticed.
    if (auto [seen, inserted] = firstLine.emplace(key, line); !inserted) {
      warnings.push_back("Schlüssel „" + key + "“ doppelt (Zeile " + std::to_string(seen->second) + " und Zeile " +
                         std::to_string(line) + "); es gilt der Wert aus Zeile " + std::to_string(seen->second));
      continue;
    }
    if (std::find(known.begin(), known.end(), key) == known.end()) warnings.push_back(UnknownKeyWarning(key, known));
  }
}

std::string Place(const YAML::Mark& mark);

// The YAML merge key ("<<: *vorlage") is not part of the settings format:
// its values would silently be left out. Answers the refusal, or nothing.
std::string MergeKeyRefusal(const YAML::Node& map) {
  for (const auto& entry : map) {
    if (entry.first.IsScalar() && entry.first.Scalar() == "<<")
      return Place(entry.first.Mark()) +
             "der YAML-Zusammenführungsschlüssel „<<“ wird nicht unterstützt; bitte die Werte einzeln ausschreiben";
    if (entry.second.IsMap())
      if (std::string refusal = MergeKeyRefusal(entry.second); !refusal.empty()) return refusal;
  }
  return {};
}

}  // namespace

std::vector<std::string> UnknownKeyWarnings(const std::string& text) {
  std::vector<std::string> warnings;
  try {
    const YAML::Node root = YAML::Load(text);
    if (!root.IsMap()) return warnings;
    std::vector<std::string> known;
    for (const auto& f : fields::kBools) known.push_back(f.yaml);
    for (const auto& f : fields::kTexts) known.push_back(f.yaml);
    known.insert(known.end(), {fields::kImagesYaml, fields::kMappingYaml, fields::kConnYaml});
    WarnUnknownKeys(root, known, warnings);
    if (const auto conn = root[fields::kConnYaml]; conn && conn.IsMap()) {
      std::vector<std::string> connKnown;
      for (const auto& f : fields::kConnTexts) connKnown.push_back(f.yaml);
      for (const auto& f : fields::kConnBools) connKnown.push_back(f.yaml);
      WarnUnknownKeys(conn, connKnown, warnings);
    }
  } catch (const YAML::Exception&) {
    // The decoder reports a text that is no YAML.
  }
  return warnings;
}

std::string ToYaml(const FileValues& values) { return ToYaml(values, true); }

std::string ToYaml(const FileValues& values, bool withFindingAidText) {
  std::string out;
  static const std::string kNone;
  for (const auto& f : fields::kBools) AppendBool(out, 0, f.yaml, values.*f.member);
  for (const auto& f : fields::kTexts)
    AppendText(out, 0, f.yaml, withFindingAidText || f.member != &FileValues::EAD ? values.*f.member : kNone);

  AppendKey(out, 0, fields::kImagesYaml);
  if (!values.Images || values.Images->empty()) {
    out += " []\n";
  } else {
    out += '\n';
    for (const auto& image : *values.Images) {
      out += "    -";
      yaml::AppendValue(out, image, 4);
      out += '\n';
    }
  }

  AppendKey(out, 0, fields::kMappingYaml);
  if (!values.MappingValues || values.MappingValues->empty()) {
    out += " []\n";
  } else {
    out += '\n';
    for (const auto& map : *values.MappingValues) {
      if (map.empty()) {
        out += "    - {}\n";
        continue;
      }
      bool first = true;
      for (const auto& [key, value] : map) {
        out += first ? "    -   " : "        ";
        first = false;
        out += yaml::Inline(key);
        out += ':';
        yaml::AppendValue(out, value, 8);
        out += '\n';
      }
    }
  }

  AppendConnection(out, values.Connection);
  return out;
}

namespace {

// Counts the alias references of a YAML text without building its tree.
class AliasCounter : public YAML::EventHandler {
 public:
  size_t aliases = 0;
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override { ++aliases; }
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t, const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t, YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

// A settings file has no use for more aliases than this; nested aliases
// beyond it would expand a few kilobytes into gigabytes.
constexpr size_t kMaxAliases = 100;

size_t CountAliases(const std::string& text) {
  std::istringstream in(text);
  YAML::Parser parser(in);
  AliasCounter counter;
  try {
    // Only the first document is read as settings. Asking the parser for
    // further documents of some malformed texts never ends.
    parser.HandleNextDocument(counter);
  } catch (const YAML::Exception&) {
    // The reader below reports the syntax error with its position.
  }
  return counter.aliases;
}

// "Zeile 3, Spalte 7: " for a place in the file; empty when the parser
// knows none.
std::string Place(const YAML::Mark& mark) {
  if (mark.is_null()) return {};
  return "Zeile " + std::to_string(mark.line + 1) + ", Spalte " + std::to_string(mark.column + 1) + ": ";
}

// The parser's complaints that a hand-written settings file runs into, in
// German; anything rarer is named as a syntax error.
std::string SyntaxText(const std::string& message) {
  namespace msg = YAML::ErrorMsg;
  static const std::pair<const char*, const char*> kTexts[] = {
      {msg::END_OF_MAP, "das Ende einer Zuordnung fehlt (Einrückung prüfen)"},
      {msg::END_OF_MAP_FLOW, "die schließende „}“ fehlt"},
      {msg::END_OF_SEQ, "das Ende einer Liste fehlt (Einrückung prüfen)"},
      {msg::END_OF_SEQ_FLOW, "die schließende „]“ fehlt"},
      {msg::MAP_KEY, "unerlaubter Schlüssel"},
      {msg::MAP_VALUE, "unerlaubter Wert (fehlt ein Leerzeichen nach dem Doppelpunkt oder stimmt die Einrückung nicht?)"},
      {msg::BLOCK_ENTRY, "unerlaubter Listeneintrag („- “)"},
      {msg::FLOW_END, "unerwartete schließende Klammer"},
      {msg::UNKNOWN_TOKEN, "unbekanntes Zeichen"},
      {msg::EOF_IN_SCALAR, "der Text endet mitten in einem Wert (fehlt ein Anführungszeichen?)"},
      {msg::CHAR_IN_SCALAR, "unerlaubtes Zeichen in einem Wert"},
      {msg::DOC_IN_SCALAR, "Dokumentgrenze („---“ oder „...“) mitten in einem Wert"},
      {msg::TAB_IN_INDENTATION, "Tabulator in der Einrückung (nur Leerzeichen sind erlaubt)"},
      {msg::UNKNOWN_ANCHOR, "der Verweis (Alias) nennt einen unbekannten Anker"},
      {msg::CHAR_IN_BLOCK, "unerwartetes Zeichen in einem Textblock"},
  };
  for (const auto& [english, german] : kTexts)
    if (message.rfind(english, 0) == 0) return german;
  if (message.rfind(msg::INVALID_ESCAPE, 0) == 0) return "unbekannte Escape-Sequenz in einem Text in Anführungszeichen";
  return "ungültiges YAML";
}

}  // namespace

std::string ReadYamlInto(const std::string& text, FileValues& values) {
  if (CountAliases(text) > kMaxAliases)
    return "yaml: mehr als " + std::to_string(kMaxAliases) + " Verweise (Aliase) - die Datei wird nicht gelesen";
  try {
    const YAML::Node root = YAML::Load(text);
    if (root.IsNull()) return {};
    if (!root.IsMap())
      return Place(root.Mark()) + "die Einstellungen müssen Einträge der Form „schlüssel: wert“ sein";
    if (std::string refusal = MergeKeyRefusal(root); !refusal.empty()) return refusal;
    FileValues next = values;  // keeps the record unchanged on any error
    if (values.Connection) next.Connection = std::make_shared<FTPConn>(*values.Connection);
    for (const auto& f : fields::kBools)
      if (auto n = root[f.yaml]) next.*f.member = ReadBool(n, f.yaml);
    for (const auto& f : fields::kTexts)
      if (auto n = root[f.yaml]) ReadText(n, next.*f.member, f.yaml);
    if (auto n = root[fields::kImagesYaml]) {
      if (n.IsNull()) {
        next.Images.reset();
      } else {
        std::vector<std::string> images;
        for (const auto& item : n) {
          std::string image;
          ReadText(item, image, fields::kImagesYaml);
          images.push_back(std::move(image));
        }
        next.Images = std::move(images);
      }
    }
    if (auto n = root[fields::kMappingYaml]) {
      if (n.IsNull()) {
        next.MappingValues.reset();
      } else {
        std::vector<MappingValue> maps;
        for (const auto& item : n) {
          MappingValue map;
          if (!item.IsNull()) {
            if (!item.IsMap())
              throw SettingError{item.Mark(),
                                 Quoted(fields::kMappingYaml) + " erwartet Einträge der Form „schlüssel: wert“"};
            for (const auto& entry : item) {
              std::string value;
              ReadText(entry.second, value, fields::kMappingYaml);
              map[entry.first.Scalar()] = std::move(value);
            }
          }
          maps.push_back(std::move(map));
        }
        next.MappingValues = std::move(maps);
      }
    }
    if (auto n = root[fields::kConnYaml]) ReadConnection(n, next);

    // Copy back, writing the connection into the record the caller shares.
    auto shared = values.Connection;
    auto decoded = next.Connection;
    values = std::move(next);
    if (shared && decoded) {
      *shared = *decoded;
      values.Connection = shared;
    }
    return {};
  } catch (const SettingError& e) {
    return Place(e.mark) + e.text;
  } catch (const YAML::ParserException& e) {
    return Place(e.mark) + "YAML-Syntaxfehler: " + SyntaxText(e.msg);
  } catch (const YAML::Exception& e) {
    return Place(e.mark) + "ungültiger Wert";
  }
}

std::string TakeFindingAidFromPath(FileValues& values) {
  if (!values.EAD.empty() || values.EADPath.empty()) return {};
  auto ead = ReadWholeFile(values.EADPath);
  const std::string lead = "Findbuch aus eadpath konnte nicht gelesen werden: „" + values.EADPath + "“ ";
  if (!ead) {
    const std::string problem = FileReadProblem(values.EADPath);
    return lead + (problem.empty() ? "kann nicht gelesen werden" : problem);
  }
  if (ead->empty()) return lead + "ist leer";
  values.EAD = XmlTextAsUtf8(std::move(*ead));  // the setting holds characters, as the page's does
  return {};
}

bool FileValues::ReadFromDisk(const std::string& path, std::vector<std::string>* warnings, std::string* error) {
  const auto text = ReadWholeFile(path);
  if (!text) {
    console::Line(text.error());
    if (error) *error = text.error();
    return false;
  }
  const std::string problem = ReadYamlInto(*text, *this);
  if (!problem.empty()) {
    console::Line(problem);
    if (error) *error = problem;
    return false;
  }
  std::vector<std::string> found = UnknownKeyWarnings(*text);
  if (std::string warning = TakeFindingAidFromPath(*this); !warning.empty()) found.push_back(std::move(warning));
  for (auto& warning : found) {
    if (warnings)
      warnings->push_back(std::move(warning));
    else
      console::Line(warning);
  }
  return true;
}

bool FileValues::WriteToDisk(const std::string& path) const {
  // A settings file is a master copy: replaced whole or not at all, so that a
  // failed write leaves the settings that were there.
  const Status written = WriteFileAtomically(path, ToYaml(*this), Durability::Synced, FileMode::NewFile(0644));
  if (!written) console::Always(written.error());
  return written.ok();
}

}  // namespace brevantis
