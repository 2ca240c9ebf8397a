/*
 * Checks the settings record in its JSON and YAML forms, on disk, and in the German messages a
 * user gets for a faulty file. Whole records are compared by their JSON dump, since FileValues has
 * no comparison operator, so the YAML tests rely on ToJson covering each field. Reading lays a
 * text over an existing record, which is why many tests start from InitFV and then look for values
 * that differ from its defaults. Two tests change process-wide state, the umask and the file-size
 * limit with its signal, and so must not run beside threads that write files.
 */
#include "types/settings/file_values.hpp"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <random>

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// The list is written out by hand rather than taken from the field table, so an accidental
// reordering or renaming there fails here. It has 52 keys: 18 booleans, 31 texts, the two lists
// and the connection.
TEST(FileValuesJson, FreshRecordHasEveryKeyInOrderWithDefaults) {
  const auto json = ToJson(InitFV());
  std::vector<std::string> keys;
  for (const auto& [key, value] : json.items()) keys.push_back(key);
  const std::vector<std::string> expected = {
      "batch", "error", "default", "thumbs", "min", "max", "navigation", "debug", "invert", "meta",
      "deepsearch", "quvstructure", "download", "fileattention", "lfdnumber", "derivatives",
      "maxderivative", "uploadmasters", "fileType",
      "signatureelse", "bezeichnung", "opac", "presentation", "signaturetype", "physicallocation",
      "shelflocator", "recordidentifier", "relateditem", "guid", "license", "quvdivider",
      "timecreated", "vorlage", "ead", "internetdir", "imagefolder", "creator", "archivist", "owner",
      "ownercontact", "ownerlogo", "ownersite", "identifier", "eadname", "eadpath", "metsformat",
      "webfolder", "defaultsize", "jpegquality", "images", "mappingValues", "FTPConn"};
  EXPECT_EQ(keys, expected);

  for (const char* on : {"batch", "default", "thumbs", "min", "max", "debug"}) EXPECT_EQ(json[on], true) << on;
  for (const char* off : {"error", "navigation", "invert", "meta", "deepsearch", "quvstructure",
                          "download", "fileattention", "lfdnumber", "derivatives", "maxderivative",
                          "uploadmasters"})
    EXPECT_EQ(json[off], false) << off;
  EXPECT_EQ(json["fileType"], "");
  EXPECT_EQ(json["metsformat"], "dfg-viewer");
  EXPECT_EQ(json["webfolder"], "");
  EXPECT_EQ(json["defaultsize"], "1500");
  EXPECT_EQ(json["jpegquality"], "85");
  EXPECT_EQ(json["images"], nlohmann::ordered_json::array());
  EXPECT_EQ(json["mappingValues"], nlohmann::ordered_json::array());
  // Comparing the dumped text also pins the key order inside the connection, which comparing
  // single values would not.
  EXPECT_EQ(json["FTPConn"].dump(),
            R"({"ftphost":"","ftpport":"","ftpuser":"","ftppass":"","ftppath":"","ftpsshenable":false,"ftpenable":false,"ftpplain":false})");
}

// A default-constructed record has neither lists nor connection, unlike one from InitFV, which has
// empty ones.
TEST(FileValuesJson, AbsentListsAndConnectionAreNullAndDecodeBack) {
  FileValues values;  // decoded records may lack lists and connection
  const auto json = ToJson(values);
  EXPECT_TRUE(json["images"].is_null());
  EXPECT_TRUE(json["mappingValues"].is_null());
  EXPECT_TRUE(json["FTPConn"].is_null());

  const auto decoded = FileValuesFromJson(nlohmann::json::parse(R"({"FTPConn": null, "batch": true, "unknown": 1})"));
  EXPECT_FALSE(decoded.Connection);
  EXPECT_TRUE(decoded.Batch);
  EXPECT_FALSE(decoded.Debug);  // missing keys take the zero value
  // With no connection, Conn() answers its static empty record, so callers can read fields without
  // testing the pointer.
  EXPECT_EQ(decoded.Conn().FTPHost, "");
  EXPECT_FALSE(decoded.Conn().FTPEnable);
}

TEST(FileValuesJson, RoundTripKeepsEveryField) {
  FileValues values = InitFV();
  values.FileType = "tif";
  values.MetsFormat = "legacy";
  values.EAD = "<ead>\n</ead>";
  values.Images = {"a.jpg", "b.jpg"};
  // The second, empty map must come out as {} and not be dropped or turned into null.
  values.MappingValues = {{{"k", "v"}}, {}};
  values.Connection->FTPPass = "geheim";
  values.Connection->FTPSSHEnable = true;
  const auto text = ToJson(values).dump();
  EXPECT_NE(text.find("\"fileType\":\"tif\""), std::string::npos);
  EXPECT_NE(text.find("\"metsformat\":\"legacy\""), std::string::npos);
  EXPECT_NE(text.find("\"mappingValues\":[{\"k\":\"v\"},{}]"), std::string::npos);
  // Encoding the decoded record again and comparing texts covers all keys at once, the password
  // included.
  EXPECT_EQ(ToJson(FileValuesFromJson(nlohmann::json::parse(text))).dump(), text);
}

TEST(FileValuesJson, WrongTypeIsRejected) {
  // Here the value's type is wrong, so the exception comes from get<bool>; in the next line the
  // object check at the start throws.
  EXPECT_THROW(FileValuesFromJson(nlohmann::json::parse(R"({"batch": "yes"})")), nlohmann::json::exception);
  EXPECT_THROW(FileValuesFromJson(nlohmann::json::parse("[]")), nlohmann::json::exception);
}

TEST(FileValuesYaml, WritesEveryKeyInOrderWithFourSpaceIndentAndNoPassword) {
  FileValues values = InitFV();
  values.Connection->FTPPass = "geheim";
  values.Connection->FTPHost = "ftp.example.org";
  const std::string yaml = ToYaml(values);
  // rfind with position 0 can only match at the very start, so this reads as "begins with".
  EXPECT_EQ(yaml.rfind("batch: true\nerror: false\n", 0), 0u);
  EXPECT_NE(yaml.find("\nfiletype: \"\"\n"), std::string::npos);
  EXPECT_NE(yaml.find("\nimages: []\nmappingvalues: []\nftpconn:\n    ftphost: ftp.example.org\n"
                      "    ftpport: \"\"\n    ftpuser: \"\"\n    ftppass: \"\"\n    ftppath: \"\"\n"
                      "    ftpsshenable: false\n    ftpenable: false\n    ftpplain: false\n"),
            std::string::npos)
      << yaml;
  // Searches the whole text rather than the ftppass line, so the password may not turn up under
  // another key either.
  EXPECT_EQ(yaml.find("geheim"), std::string::npos);
}

TEST(FileValuesYaml, WriteAndReadKeepsEveryFieldButThePassword) {
  TempDir dir;
  FileValues values = InitFV();
  // The default is true. Since the file is later read over a fresh InitFV record, a key lost on
  // the way would leave the default standing, and only a value that differs from it can reveal
  // that.
  values.Batch = false;
  values.QUVDivider = "-";
  // Colon with a space, quotes and " #" each mean something in YAML; unquoted, the text would be
  // cut short or fail to parse.
  values.License = "CC BY-SA 4.0: \"quoted\" # not a comment";
  values.Owner = "Landesarchiv Baden-Württemberg";
  values.InternetDir = "https://example.org/bilder/";
  values.SignatureType = "true";  // a word other readers take for a boolean
  values.Vorlage = "  leading and trailing  ";
  values.Images = {"001.jpg", "- dash", ""};
  // Odd characters in a map's key as well as in its value, and an empty map, which must stay in
  // the list as an entry.
  values.MappingValues = {{{"key: odd", "value\nwith lines\n"}, {"b", "2"}}, {}};
  values.Connection->FTPPort = "21";
  values.Connection->FTPPass = "geheim";
  values.Connection->FTPEnable = true;
  ASSERT_TRUE(values.WriteToDisk((dir / "s.yaml").string()));

  FileValues read = InitFV();
  ASSERT_TRUE(read.ReadFromDisk((dir / "s.yaml").string()));
  // DeepCopy gives the expected record a connection of its own. With a plain copy, clearing the
  // password below would clear it in values too.
  FileValues expected = DeepCopy(values);
  expected.Connection->FTPPass = "";
  EXPECT_EQ(ToJson(read).dump(), ToJson(expected).dump());
}

// The finding aid is a long XML text kept in a YAML value, and it must come back byte for byte.
// The cases are shapes where a YAML block would change line breaks, indentation or blanks if the
// writer chose the wrong style.
TEST(FileValuesYaml, MultiLineTextsSurviveExactly) {
  const std::vector<std::string> texts = {
      "<ead>\n  <c/>\n</ead>",        // no final line break
      "<ead>\n</ead>\n",              // one
      "<ead>\n</ead>\n\n\n",          // several
      "  indented first line\nnext",  // needs an indentation indicator
      "\n\nleading empty lines\n",
      "tabs\n\tinside\n",
      "windows\r\nline ends\r\n",     // carriage returns cannot live in a literal block
      "trailing blanks   \n  \nend",
  };
  for (const auto& text : texts) {
    FileValues values = InitFV();
    values.EAD = text;
    FileValues read = InitFV();
    // ASSERT ends the test at the first text that cannot be read, printing the YAML, because
    // comparing the value afterwards would tell nothing more.
    ASSERT_EQ(ReadYamlInto(ToYaml(values), read), "") << ToYaml(values);
    EXPECT_EQ(read.EAD, text) << ToYaml(values);
  }
}

TEST(FileValuesYaml, LargeFindingAidIsALiteralBlockAndSurvives) {
  // The fixed seed and the standard's exact definition of mt19937 give the same numbers in each
  // run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string ead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ead xmlns=\"urn:isbn:1-931666-22-9\">\n";
  // 4 MiB at about 127 bytes a row makes some 33,000 rows.
  while (ead.size() < 4 * 1024 * 1024) {
    ead += "  <c level=\"file\"><did><unitid>Sig " + std::to_string(random()) +
           "</unitid><unittitle>Akte über Grundstücke &amp; \"Häuser\"</unittitle></did></c>\n";
  }
  ead += "</ead>\n";
  FileValues values = InitFV();
  values.EAD = ead;
  const std::string yaml = ToYaml(values);
  // A bare "|" keeps exactly one final line break, which is how this text ends, so neither a "-"
  // nor a "+" belongs after it.
  EXPECT_NE(yaml.find("\nead: |\n    <?xml"), std::string::npos);
  FileValues read = InitFV();
  ASSERT_EQ(ReadYamlInto(yaml, read), "");
  EXPECT_EQ(read.EAD, ead);
}

TEST(FileValuesYaml, ReadingKeepsMissingKeysIgnoresUnknownAndTakesScalarsAsText) {
  TempDir dir;
  // ftpport is an unquoted number here, yet has to arrive as the text "2222".
  WriteFile((dir / "s.yaml").string(),
            "batch: false\nimagefolder: /data/bilder\nunknown: [1, 2]\n"
            "ftpconn:\n  ftpport: 2222\n  ftppass: klartext\n  ftpenable: true\n");
  FileValues values = InitFV();
  // Stands for another record that shares the connection. Reading must fill the existing FTPConn,
  // not replace the pointer, or such a record would keep the old values.
  auto shared = values.Connection;
  ASSERT_TRUE(values.ReadFromDisk((dir / "s.yaml").string()));
  EXPECT_FALSE(values.Batch);
  // The file does not name debug, so the true from InitFV has to remain.
  EXPECT_TRUE(values.Debug);
  EXPECT_EQ(values.ImageFolder, "/data/bilder");
  EXPECT_EQ(values.Conn().FTPPort, "2222");
  EXPECT_EQ(values.Conn().FTPPass, "klartext");  // accepted when given, never written
  EXPECT_TRUE(values.Conn().FTPEnable);
  EXPECT_EQ(values.Connection, shared);  // decoded into the existing record
  EXPECT_EQ(shared->FTPPort, "2222");
}

// Warnings come in the order of the text and also cover keys inside ftpconn.
TEST(FileValuesYaml, UnknownKeysAreNamedWithTheNearestKnownOne) {
  struct Case {
    std::string yaml;
    std::vector<std::string> warnings;
  };
  // Keys are case-sensitive: "ImageFolder" counts as unknown and only gets a suggestion. "zzzzqqq"
  // is close to no known key, so its warning names none. For a doubled key the first value holds,
  // and lines count from 1. A list or a syntax error gives no warning here, since ReadYamlInto
  // reports those as errors.
  const std::vector<Case> cases = {
      {"owner: a\nbatch: true\n", {}},
      {"ownr: a\n", {"Unbekannter Schlüssel „ownr“ – gemeint: „owner“?"}},
      {"ImageFolder: /b\n", {"Unbekannter Schlüssel „ImageFolder“ – gemeint: „imagefolder“?"}},
      {"internet_dir: x\neadpth: y\n",
       {"Unbekannter Schlüssel „internet_dir“ – gemeint: „internetdir“?",
        "Unbekannter Schlüssel „eadpth“ – gemeint: „eadpath“?"}},
      {"ftpconn:\n  ftphots: h\n", {"Unbekannter Schlüssel „ftphots“ – gemeint: „ftphost“?"}},
      {"zzzzqqq: 1\nx: 2\n",
       {"Unbekannter Schlüssel „zzzzqqq“ wird nicht beachtet", "Unbekannter Schlüssel „x“ wird nicht beachtet"}},
      {"- a list\n", {}},
      {"batch: [unclosed\n", {}},
      {"owner: A\nbatch: true\nowner: B\n",
       {"Schlüssel „owner“ doppelt (Zeile 1 und Zeile 3); es gilt der Wert aus Zeile 1"}},
      {"ftpconn:\n  ftphost: a\n  ftphost: b\n",
       {"Schlüssel „ftphost“ doppelt (Zeile 2 und Zeile 3); es gilt der Wert aus Zeile 2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(UnknownKeyWarnings(c.yaml), c.warnings) << c.yaml;
}

// A given ead always wins over eadpath, and an ead of "" counts as not given. A finding aid that
// is missing or empty is only worth a warning.
TEST(FileValuesYaml, AFileWithoutEadTakesTheFindingAidFromEadpath) {
  TempDir dir;
  WriteFile((dir / "findbuch.xml").string(), "<ead>Text</ead>\n");
  // \xFC is "ü" in Latin-1. The expected text holds it as the UTF-8 bytes \xC3\xBC, while the
  // encoding declaration inside the text stays as it was.
  WriteFile((dir / "latin1.xml").string(), "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ead>M\xFChle</ead>");
  WriteFile((dir / "leer.xml").string(), "");
  struct Case {
    std::string name, yaml, ead;
    std::vector<std::string> warnings;
  };
  const std::vector<Case> cases = {
      {"no ead", "eadpath: " + (dir / "findbuch.xml").string() + "\n", "<ead>Text</ead>\n", {}},
      {"empty ead", "ead: \"\"\neadpath: " + (dir / "findbuch.xml").string() + "\n", "<ead>Text</ead>\n", {}},
      {"ead given stays", "ead: <x/>\neadpath: " + (dir / "findbuch.xml").string() + "\n", "<x/>", {}},
      {"eadpath unreadable", "eadpath: " + (dir / "fehlt.xml").string() + "\n", "",
       {"Findbuch aus eadpath konnte nicht gelesen werden: „" + (dir / "fehlt.xml").string() + "“ existiert nicht"}},
      {"neither", "batch: true\n", "", {}},
      // The setting holds characters, as the text the page reads does.
      {"Latin-1 file", "eadpath: " + (dir / "latin1.xml").string() + "\n",
       "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ead>M\xC3\xBChle</ead>", {}},
      {"empty file", "eadpath: " + (dir / "leer.xml").string() + "\n", "",
       {"Findbuch aus eadpath konnte nicht gelesen werden: „" + (dir / "leer.xml").string() + "“ ist leer"}},
  };
  for (const auto& c : cases) {
    // Names the case in a failure message; all cases share the one s.yaml, which is overwritten
    // each time.
    SCOPED_TRACE(c.name);
    WriteFile((dir / "s.yaml").string(), c.yaml);
    FileValues values = InitFV();
    std::vector<std::string> warnings;
    // True even in the cases with warnings: the settings themselves were read, only the finding
    // aid was not.
    ASSERT_TRUE(values.ReadFromDisk((dir / "s.yaml").string(), &warnings));
    EXPECT_EQ(values.EAD, c.ead);
    EXPECT_EQ(warnings, c.warnings);
  }
}

// A text without ftpconn must leave the connection from InitFV in place instead of resetting the
// pointer to null.
TEST(FileValuesYaml, OnlyBatchAndFolderGivenKeepsAnEmptyConnection) {
  FileValues values = InitFV();
  ASSERT_EQ(ReadYamlInto("batch: false\nimagefolder: C:/bilder\n", values), "");
  EXPECT_FALSE(values.Batch);
  EXPECT_EQ(values.ImageFolder, "C:/bilder");
  // ASSERT, because the next line dereferences the pointer.
  ASSERT_TRUE(values.Connection);
  EXPECT_EQ(*values.Connection, FTPConn{});
}

// A settings file is written by hand: the error says where and what, in
// the user's language.
TEST(FileValuesYaml, ErrorsNameLineColumnAndKeyInGerman) {
  struct Case {
    std::string text, error;
  };
  const std::vector<Case> cases = {
      {"owner: A\nbatch: maybe\n", "Zeile 2, Spalte 8: „batch“ erwartet true oder false"},
      {"owner: A\nead:\n  nested: mapping\n", "Zeile 3, Spalte 3: „ead“ erwartet einen Text, keine Liste oder Zuordnung"},
      {"ftpconn:\n  ftpsshenable: 7\n", "Zeile 2, Spalte 17: „ftpsshenable“ erwartet true oder false"},
      {"ftpconn: text\n", "Zeile 1, Spalte 10: „ftpconn“ erwartet Einträge der Form „schlüssel: wert“"},
      {"- just\n- a list\n", "Zeile 1, Spalte 1: die Einstellungen müssen Einträge der Form „schlüssel: wert“ sein"},
      {"owner: A\nimages: [jpg\n", "Zeile 3, Spalte 1: YAML-Syntaxfehler: die schließende „]“ fehlt"},
      {"vorlage: &v\n  owner: A\n<<: *v\n",
       "Zeile 3, Spalte 1: der YAML-Zusammenführungsschlüssel „<<“ wird nicht unterstützt; bitte die Werte einzeln "
       "ausschreiben"},
      {"ftpconn:\n  <<: {ftphost: h}\n",
       "Zeile 2, Spalte 3: der YAML-Zusammenführungsschlüssel „<<“ wird nicht unterstützt; bitte die Werte einzeln "
       "ausschreiben"},
  };
  for (const auto& c : cases) {
    FileValues values = InitFV();
    EXPECT_EQ(ReadYamlInto(c.text, values), c.error) << c.text;
  }
}

// Reading is all or nothing: a user who gets an error keeps the settings that were there before.
TEST(FileValuesYaml, BadFilesLeaveTheRecordUnchanged) {
  TempDir dir;
  const std::vector<std::string> bad = {
      "batch: [unclosed\n",          // syntax error
      "ead:\n  nested: mapping\n",   // a mapping where a text is expected
      "batch: maybe\n",              // not a boolean
      "- just\n- a list\n",
  };
  for (const auto& text : bad) {
    // The valid first line is the probe: were the text applied piece by piece, imagefolder could
    // already be "changed" when the error is found.
    WriteFile((dir / "bad.yaml").string(), "imagefolder: changed\n" + text);
    FileValues values = InitFV();
    values.ImageFolder = "kept";
    EXPECT_FALSE(values.ReadFromDisk((dir / "bad.yaml").string())) << text;
    EXPECT_EQ(values.ImageFolder, "kept") << text;
  }
  FileValues values = InitFV();
  EXPECT_FALSE(values.ReadFromDisk((dir / "missing.yaml").string()));
  EXPECT_FALSE(values.ReadFromDisk(dir.path().string()));  // a folder is no empty settings file
}

TEST(FileValuesYaml, WriteToDiskReportsFailureAndCreatesReplaceableFiles) {
  TempDir dir;
  FileValues values = InitFV();
  EXPECT_FALSE(values.WriteToDisk((dir / "no/such/folder/s.yaml").string()));
  // A known umask makes the expected permission bits independent of the shell that runs the test:
  // 0644 less 022 is still 0644.
  const mode_t previous = ::umask(022);
  // Kept in a variable so that the umask is put back before an ASSERT can leave the test.
  const bool written = values.WriteToDisk((dir / "s.yaml").string());
  ::umask(previous);
  ASSERT_TRUE(written);
  struct stat info {};
  ASSERT_EQ(::stat((dir / "s.yaml").string().c_str(), &info), 0);
  // The mask 0777 strips the file type, which st_mode holds as well.
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  // With umask 0 nothing is taken away, so a file created with 0666 would show up here as 0666.
  const mode_t open = ::umask(0);  // no more than 0644, whatever the umask allows
  ASSERT_TRUE(values.WriteToDisk((dir / "t.yaml").string()));
  ::umask(open);
  ASSERT_EQ(::stat((dir / "t.yaml").string().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
  values.Batch = false;
  ASSERT_TRUE(values.WriteToDisk((dir / "s.yaml").string()));  // replaceable
  // The new record has Batch true, so the false checked below can only come from the second write.
  FileValues read = InitFV();
  ASSERT_TRUE(read.ReadFromDisk((dir / "s.yaml").string()));
  EXPECT_FALSE(read.Batch);
}

// Shows that a write broken off in the middle cannot damage the settings already on disk, which
// calls for the new text to be complete before it takes the old file's place.
TEST(FileValuesYaml, FailedWriteLeavesTheOldFile) {
  TempDir dir;
  const std::string path = dir / "s.yaml";
  FileValues values = InitFV();
  values.Owner = "alt";
  ASSERT_TRUE(values.WriteToDisk(path));
  const std::string before = ReadFile(path);

  // A file-size limit far below the settings' size stops the write halfway,
  // for root too.
  values.Owner = "neu";
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit previous = limit;
  // 16 bytes is less than the first two lines need: "batch: true" and "error: false" with their
  // line breaks take 25. Only the soft limit is lowered, so the process may raise it again.
  limit.rlim_cur = 16;
  // Going over the limit sends SIGXFSZ, which ends the process by default. Ignored, it lets the
  // write call fail with an error that WriteToDisk can report.
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
  // The result is checked only after limit and handler are restored, because test output sent to a
  // file would run into the same limit.
  const bool written = values.WriteToDisk(path);
  ::setrlimit(RLIMIT_FSIZE, &previous);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(written);
  EXPECT_EQ(ReadFile(path), before);
  // Counts the folder's entries; the one expected is s.yaml.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);  // no temporary file left
}

}  // namespace
}  // namespace brevantis

namespace brevantis {
namespace {

// Nested aliases make a few kilobytes expand quadratically; a settings file
// with that many references is refused before its tree is built.
TEST(FileValuesYaml, ManyAliasesAreRefusedAFewAreRead) {
  // a0 holds ten x, and each later list names the one before it ten times. Written out in full, a1
  // would hold 100 and a11 10^12, from only 110 aliases in the text.
  std::string bomb = "a0: &a0 [x, x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 12; ++i)
    bomb += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [" + std::string("*a") + std::to_string(i - 1) +
            std::string(", *a") + std::to_string(i - 1) + std::string(", *a") + std::to_string(i - 1) +
            std::string(", *a") + std::to_string(i - 1) + std::string(", *a") + std::to_string(i - 1) +
            std::string(", *a") + std::to_string(i - 1) + std::string(", *a") + std::to_string(i - 1) +
            std::string(", *a") + std::to_string(i - 1) + std::string(", *a") + std::to_string(i - 1) +
            std::string(", *a") + std::to_string(i - 1) + "]\n";
  FileValues values = InitFV();
  const std::string error = ReadYamlInto(bomb + "owner: X\n", values);
  // Looks for one word only, so the rest of the message can be reworded.
  EXPECT_NE(error.find("Aliase"), std::string::npos) << error;
  // The valid owner line after the lists must not be applied either.
  EXPECT_EQ(values.Owner, "");

  FileValues few = InitFV();
  // "name" is not a settings key, but the anchor on its value still works, so ordinary use of
  // aliases stays possible.
  EXPECT_EQ(ReadYamlInto("name: &n Stadtarchiv\nowner: *n\n", few), "");
  EXPECT_EQ(few.Owner, "Stadtarchiv");
}

// Found by fuzzing: malformed texts on which the YAML parser, asked for the
// next document again and again, never ends. Each is answered at once.
TEST(FileValuesYaml, MalformedTextsAreAnsweredAtOnce) {
  // The answer is thrown away because returning at all is the point: an endless loop would show as
  // a test that never finishes.
  for (const char* text : {", navigaquvstru:ttionttionx, x,\n", ",,\n", "- a, b:c, d,\n"}) {
    FileValues values = InitFV();
    (void)ReadYamlInto(text, values);
    EXPECT_EQ(values.Owner, "") << text;
  }
}

}  // namespace
}  // namespace brevantis
