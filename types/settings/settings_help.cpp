/*
 * Holds the German descriptions of the settings keys and builds from them a commented YAML
 * template filled with the initial values. The template isn't written by hand: ToYaml serialises
 * the values InitFV returns, and the resulting text is cut into one block per top-level key, with
 * descriptions inserted as comment lines. The blocks are then put out in three passes: leading
 * keys, other effective keys, and keys that are merely stored. The description table therefore
 * does double duty, as its wording also decides which keys land in the last group.
 */
#include "types/settings/settings_help.hpp"

#include <map>
#include <sstream>

#include "types/settings/file_values.hpp"

namespace brevantis {

// The table is built on the first call and lives until the program ends. Its views point at string
// literals, so callers may keep both the reference and the views. Top-level keys and the keys
// nested under the connection share this one flat list, so a name must not mean different things
// on the two levels.
const std::vector<std::pair<std::string_view, std::string_view>>& SettingDescriptions() {
  // Keep each description free of line breaks: SettingsTemplate puts a single "# " in front of it,
  // so a second line would end up in the YAML as content. The order of the entries has no effect
  // on the template, which looks them up by key.
  static const std::vector<std::pair<std::string_view, std::string_view>> descriptions = {
      {"batch", "Massenverarbeitung: eine METS-Datei je Unterordner (true) statt einer für den ganzen Bildordner"},
      {"error", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"default", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"thumbs", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"min", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"max", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"navigation", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"debug", "Debuginformationen speichern (Einstellung der Oberfläche)"},
      {"invert", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"meta", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"deepsearch", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"quvstructure", "Ordnernamen, die von der Namenskonvention abweichen: am letzten Unterstrich in Bestands- und Einzelsignatur teilen"},
      {"download", "Zusätzlich eine Download-Dateigruppe in jede METS-Datei schreiben"},
      {"fileattention", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"lfdnumber", "Mit quvstructure: nur die Nummer nach dem letzten Unterstrich als Signatur verwenden"},
      {"derivatives",
       "Web-Ableitungen (JPEG) jedes Bildes im webfolder erzeugen: Präsentationsbild und Vorschau (150 Pixel); die "
       "METS-Dateien (Form dfg-viewer) verweisen dann auf sie, hochgeladen werden sie statt der Originale"},
      {"maxderivative", "Mit derivatives: zusätzlich ein JPEG in voller Größe (Dateigruppe MAX)"},
      {"uploadmasters", "Mit derivatives: auch die Originalbilder hochladen"},
      {"filetype", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"signatureelse", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"bezeichnung", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"opac", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"presentation", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"signaturetype", "Im Editor gewählter Signaturtyp (Einstellung der Oberfläche)"},
      {"physicallocation", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"shelflocator", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"recordidentifier", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"relateditem", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"guid", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"license", "Lizenz, die in jede METS-Datei geschrieben wird (z. B. CC-BY)"},
      {"quvdivider", "Mit quvstructure: Trennzeichen zwischen Bestands- und Einzelsignatur (leer: \" - \")"},
      {"timecreated", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"vorlage", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"ead", "Vollständiger Text des Findbuchs (das XML-Dokument selbst, kein Pfad); fehlt er, wird eadpath gelesen"},
      {"internetdir", "Adresse des Bildordners auf dem Webserver; Anfang jeder Dateiadresse in den METS-Dateien"},
      {"imagefolder", "Lokaler Ordner mit den Bildordnern der Verzeichnungseinheiten"},
      {"creator", "Name des Erstellers der METS-Dateien"},
      {"archivist", "Name der verantwortlichen Archivarin oder des verantwortlichen Archivars"},
      {"owner", "Eigentümer der Archivalien (Rechteangaben)"},
      {"ownercontact", "Kontakt des Eigentümers, z. B. mailto:info@archiv.example"},
      {"ownerlogo", "Adresse des Logos des Eigentümers"},
      {"ownersite", "Adresse der Website des Eigentümers"},
      {"identifier", "Wird gespeichert und weitergegeben, steuert nichts"},
      {"eadname", "Dateiname des Findbuchs (letzter Teil von eadpath)"},
      {"eadpath",
       "Pfad der Findbuchdatei; sie wird nach der Verknüpfung an Ort und Stelle ersetzt, die bisherige Fassung "
       "bleibt als <Name>.bak daneben"},
      {"metsformat",
       "Form der METS-Dateien: dfg-viewer (gültig nach METS 1.12.1 und MODS 3.8, vom DFG-Viewer vollständig "
       "angezeigt) oder legacy (die bisherige Form, Byte für Byte)"},
      {"webfolder",
       "Ordner für die Web-Ableitungen, neben dem Bildordner (leer: Pfad des Bildordners mit angehängtem \"-web\"); "
       "darf nicht im Bildordner liegen"},
      {"defaultsize", "Längere Seite des Präsentationsbilds der Ableitungen in Pixeln (1000 bis 3000)"},
      {"jpegquality", "JPEG-Qualität der Ableitungen (1 bis 100)"},
      {"images", "Liste von Texten; wird gespeichert und weitergegeben, steuert nichts"},
      {"mappingvalues", "Liste von Zuordnungen; wird gespeichert und weitergegeben, steuert nichts"},
      {"ftpconn", "Verbindung für die Übertragung der Bilder auf den Server"},
      {"ftphost", "Name oder Adresse des Servers"},
      {"ftpport", "Port des Servers (FTP meist 21, SFTP 22)"},
      {"ftpuser", "Benutzername"},
      {"ftppass", "Passwort; wird in Einstellungsdateien nie geschrieben, nur verschlüsselt gespeichert"},
      {"ftppath", "Zielordner auf dem Server"},
      {"ftpsshenable", "SFTP (SSH) statt FTP mit TLS verwenden"},
      {"ftpenable", "Die Bilder nach der METS-Erstellung auf den Server übertragen"},
      {"ftpplain",
       "Unverschlüsseltes FTP erlauben: nur dann erhält ein Server, der TLS ablehnt, Benutzername und Passwort "
       "im Klartext"},
  };
  return descriptions;
}

namespace {

// Keys a user sets, in the order the work needs them: the files, the naming
// of the folders, the master data, the output and the upload.
constexpr std::string_view kLeadingKeys[] = {
    "eadpath", "ead", "eadname", "imagefolder", "internetdir", "batch", "quvstructure", "quvdivider",
    "lfdnumber", "signaturetype", "owner", "ownercontact", "ownersite", "ownerlogo", "license", "archivist",
    "creator", "metsformat", "download", "debug", "ftpconn",
};

// Classifies a key by a fixed phrase in its description, so rewording that phrase in the table
// moves the key out of the last group. Both spellings are searched because find is case-sensitive:
// "guid" opens with the capital form, while "images" has the lower-case one after "Liste von
// Texten;".
bool StoredOnly(std::string_view description) {
  return description.find("wird gespeichert und weitergegeben, steuert nichts") != std::string_view::npos ||
         description.find("Wird gespeichert und weitergegeben, steuert nichts") != std::string_view::npos;
}

}  // namespace

// Works on the text of ToYaml rather than on the fields, so a key added to the serialiser shows up
// here by itself, at worst without a comment.
std::string SettingsTemplate() {
  std::map<std::string_view, std::string_view> byKey(SettingDescriptions().begin(), SettingDescriptions().end());
  // The file's top-level keys, each with its lines (a map's or a list's
  // lines follow their key indented), each line with its comment.
  std::vector<std::pair<std::string, std::string>> blocks;
  // The one-argument ToYaml includes the finding aid text but writes the password as empty, so the
  // template can't carry one.
  std::istringstream lines(ToYaml(InitFV()));
  std::string line;
  while (std::getline(lines, line)) {
    // For "    ftpport: 21", indent is 4 and colon is 11, which gives the 7 characters of
    // "ftpport" as the key. The first colon is the one that counts, so a value such as
    // "mailto:..." doesn't disturb the split. An empty line has no indent and is copied as it
    // stands.
    const auto indent = line.find_first_not_of(' ');
    const auto colon = line.find(':');
    // A key in column 0 opens a new block; indented lines fall through and join the block opened
    // last, which keeps a nested map or list together when blocks are reordered.
    if (indent == 0 && colon != std::string::npos) blocks.emplace_back(line.substr(0, colon), "");
    // Calling back() on an empty vector is undefined, so text ahead of the first key gets a block
    // with an empty name.
    if (blocks.empty()) blocks.emplace_back("", "");
    if (indent != std::string::npos && colon != std::string::npos) {
      // The comment goes in before its line and with the same indent, so a nested key is explained
      // inside its parent's block. A key missing from the table gets no comment.
      if (auto it = byKey.find(std::string_view(line).substr(indent, colon - indent)); it != byKey.end())
        blocks.back().second += std::string(indent, ' ') + "# " + std::string(it->second) + "\n";
    }
    blocks.back().second += line + "\n";
  }
  std::ostringstream out;
  out << "# Einstellungsdatei für brevantis (YAML). Jeder Schlüssel steht hier mit seinem Standardwert;\n"
         "# fehlende Schlüssel behalten ihren Standardwert.\n";
  // Shared by the three passes below: each skips what an earlier one has put out, so no block
  // appears twice.
  std::vector<bool> written(blocks.size(), false);
  const auto write = [&](size_t i) {
    out << blocks[i].second;
    written[i] = true;
  };
  // The outer loop runs over the keys, so kLeadingKeys sets the order and not ToYaml. Names are
  // compared whole, which keeps "ead" apart from "eadpath", and a leading key without a block is
  // passed over.
  for (std::string_view key : kLeadingKeys) {
    for (size_t i = 0; i < blocks.size(); ++i)
      if (!written[i] && blocks[i].first == key) write(i);
  }
  // A key without a description counts as effective, so it appears above the divider instead of
  // under the claim that it controls nothing.
  const auto storedOnly = [&](size_t i) {
    auto it = byKey.find(blocks[i].first);
    return it != byKey.end() && StoredOnly(it->second);
  };
  // Picks up effective keys not listed in kLeadingKeys, such as "webfolder" or "jpegquality", in
  // the order ToYaml wrote them.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (!written[i] && !storedOnly(i)) write(i);
  out << "\n# ---------------------------------------------------------------------------\n"
         "# Die folgenden Schlüssel werden nur gespeichert und weitergegeben; sie steuern nichts\n"
         "# und können so bleiben.\n"
         "# ---------------------------------------------------------------------------\n";
  // No test is needed beyond written: after the second pass, what remains is what storedOnly
  // accepted. This also ensures that no block is lost.
  for (size_t i = 0; i < blocks.size(); ++i)
    if (!written[i]) write(i);
  return out.str();
}

}  // namespace brevantis
