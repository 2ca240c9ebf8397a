// The command line as a user and the other front doors' tests meet it.
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "build_info.hpp"
#include "tests/run_brevantis.hpp"
#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::testing {
namespace {

TEST(Cli, VersionNamesVersionChannelAndBuildDate) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"--version"});
  EXPECT_EQ(r.exitCode, 0);
  // The version and the channel are spelled out here while the date comes from the build, so a
  // change to either one has to be made in this line as well.
  EXPECT_EQ(r.out, std::string("Brevantis v0.7.4 (stable ") + build::kDate + ")\n");
}

TEST(Cli, HelpListsTheCommands) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"--help"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_NE(r.out.find("call"), std::string::npos);
  EXPECT_NE(r.out.find("serve"), std::string::npos);
}

// Without a command the program opens its window; with no display it says
// so, names web mode and fails.
TEST(Cli, WithoutCommandAndWithoutDisplayNamesWebModeAndExitsOne) {
  TempDir home;
  // Both variables are overridden because either one could lead the program to a real display on
  // the machine running the test, and it would then open its window instead of failing.
  const auto r = RunBrevantis(home.path(), {}, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("Kein Bildschirm gefunden"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("brevantis serve"), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
}

TEST(Cli, CallPrintsResultAsJson) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "CheckForConfigs"});
  EXPECT_EQ(r.exitCode, 0);
  // The command line prints the bare JSON value and a newline, without the {"result": ...} object
  // that the web API wraps around it.
  EXPECT_EQ(r.out, "true\n");
}

// The leading newline in the later patterns pins each operation to the start of a line. The first
// pattern has none, so it also matches on the very first line of the listing.
TEST(Cli, CallListNamesEveryOperationWithItsArguments) {
  TempDir home;
  const auto r = RunBrevantis(home.path(), {"call", "--list"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_THAT(r.out, ::testing::HasSubstr("CheckForConfigs() -> yes/no\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nCreateMets(Config) -> yes/no and error\n"));
  EXPECT_THAT(r.out, ::testing::HasSubstr("\nMergeEAD(text, text, text, text) -> yes/no\n"));
  // The store file serves as the sign of a started program: HomeFolderIsCreatedWhenMissing finds
  // the same config.db after a real call.
  EXPECT_FALSE(std::filesystem::exists(home / "config.db"));  // listing starts nothing
  const auto none = RunBrevantis(home.path(), {"call"});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_THAT(none.err, ::testing::HasSubstr("call --list"));
}

TEST(Cli, ChoosersAnswerTheEmptyTextAndEmitNothing) {
  TempDir home;
  for (const char* op : {"OpenFileDialog", "OpenDirectoryDialog"}) {
    const auto r = RunBrevantis(home.path(), {"call", op});
    EXPECT_EQ(r.exitCode, 0) << op;
    // The empty text is still a JSON string, so two quotation marks and a newline are printed
    // rather than nothing at all.
    EXPECT_EQ(r.out, "\"\"\n") << op;
    EXPECT_EQ(r.err.find("\"event\""), std::string::npos) << r.err;
  }
}

TEST(Cli, UsageErrorsExitWithTwo) {
  TempDir home;
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // The three call cases fail at different steps: the name is unknown, the argument is not JSON,
  // and "1" is valid JSON but one argument more than CheckForConfigs takes.
  const std::vector<Case> cases = {
      {{"call", "NoSuchOperation"}, "Unbekannte Operation: NoSuchOperation"},
      {{"call", "CheckForConfigs", "{broken"}, "Ungültiges JSON-Argument"},
      {{"call", "CheckForConfigs", "1"}, "erwartet 0 Argument(e)"},
      {{"--no-such-flag"}, ""},
  };
  for (const auto& c : cases) {
    const auto r = RunBrevantis(home.path(), c.args);
    EXPECT_EQ(r.exitCode, 2) << c.args[0];
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace brevantis::testing

namespace brevantis::testing {
namespace {

TEST(Cli, HomeFolderIsCreatedWhenMissing) {
  TempDir base;
  // Two levels are missing, so creating only the last folder would not be enough.
  const auto home = base / "new" / "home";
  const auto r = RunBrevantis(home, {"call", "GetConfigs"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // With no configuration stored yet the answer is null, not an empty array.
  EXPECT_EQ(r.out, "null\n");
  EXPECT_TRUE(std::filesystem::exists(home / "config.db"));
}

}  // namespace
}  // namespace brevantis::testing

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Splits at newlines and drops them. A final newline adds no empty line, so "a\nb\n" gives two
// lines, while an empty line in the middle is kept. Empty text gives no lines at all, and loops
// over the result then check nothing.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    // Text without a final newline ends here. Going on would add one to npos, which wraps to 0,
    // and the loop would start over from the beginning without end.
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

// The command names a help page lists under "Befehle:".
std::vector<std::string> CommandsOn(const std::string& page) {
  // Stays empty for a page without that heading, which is how the walk over the help pages comes
  // to an end at commands that have no commands of their own.
  std::vector<std::string> names;
  bool inList = false;
  for (const auto& line : Lines(page)) {
    if (line == "Befehle:") {
      inList = true;
      continue;
    }
    if (!inList) continue;
    // The list lasts as long as its lines are indented by two spaces; a blank line or the next
    // heading ends it. A description wrapped onto an indented line of its own would be read as a
    // command.
    if (line.rfind("  ", 0) != 0) break;
    const auto start = line.find_first_not_of(' ');
    // For "  serve  Text" start is 2 and the next space is at 7, so five characters, "serve", are
    // taken. If the name ends the line, the count becomes huge and substr stops at the end of the
    // line.
    names.push_back(line.substr(start, line.find(' ', start) - start));
  }
  return names;
}

// Every help page, reached by following the commands each page lists.
TEST(Cli, EveryHelpPageIsGermanAndCallsTheProgramBrevantis) {
  TempDir home;
  // Holds the command paths still to visit and starts with one empty path, the root page. Visited
  // pages are not recorded, so the walk ends only because each listed command lies one level
  // deeper than its page.
  std::vector<std::vector<std::string>> pending = {{}};
  int pages = 0;
  while (!pending.empty()) {
    const std::vector<std::string> path = pending.back();
    pending.pop_back();
    std::vector<std::string> args = path;
    args.push_back("--help");
    const auto r = RunBrevantis(home.path(), args);
    std::string call = "brevantis";
    for (const auto& word : path) call += " " + word;
    SCOPED_TRACE(call);
    ++pages;
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The usage line has to repeat the whole path: for configs and then list it must start with
    // "Aufruf: brevantis configs list ".
    EXPECT_THAT(r.out, HasSubstr("\nAufruf: " + call + " ")) << r.out;
    // The words are looked for anywhere on the page and with their exact case, so a command's own
    // description may not contain them either.
    for (const char* english : {"Usage", "Options", "OPTIONS", "Positionals", "SUBCOMMAND", "Subcommands", "REQUIRED",
                                "Print this help", "Display program version", "Excludes"})
      EXPECT_THAT(r.out, ::testing::Not(HasSubstr(english))) << r.out;
    for (const auto& name : CommandsOn(r.out)) {
      auto next = path;
      next.push_back(name);
      pending.push_back(next);
    }
  }
  // The root, its commands and the commands of configs, logs, ead, hostkey
  // and update: the walk really went down.
  EXPECT_GE(pages, 30);
}

class CliErrors : public ::testing::Test {
 protected:
  // Each settings file is wrong in one chosen way, and the messages expected below depend on the
  // exact text written here, down to line and column. The assertion at the end is fatal, so the
  // test body does not run if the import fails.
  void SetUp() override {
    WriteFile(dir_ / "bilder" / "A_1" / "a.jpg", "jpg");
    WriteFile(dir_ / "fb.xml",
              "<ead><archdesc level=\"fonds\"><dsc><c level=\"file\" id=\"c1\"><did><unitid>A 1</unitid>"
              "<unittitle>Akte</unittitle></did></c></dsc></archdesc></ead>");
    WriteFile(dir_ / "schlecht.yaml", "owner: Stadtarchiv\nbatch: vielleicht\n");
    WriteFile(dir_ / "kaputt.yaml", "owner: Stadtarchiv\nimages: [jpg\n");
    WriteFile(dir_ / "ohne-findbuch.yaml", "ead: \"<ead/>\"\neadpath: " + (dir_ / "fehlt.xml").string() +
                                                "\nimagefolder: " + (dir_ / "bilder").string() +
                                                "\ninternetdir: https://example.org/b\n");
    // Lacks the FTP settings, which does not hinder the import. Only the upload of this
    // configuration fails over the empty host.
    WriteFile(dir_ / "ohne-host.yaml", "imagefolder: " + (dir_ / "bilder").string() +
                                           "\ninternetdir: https://example.org/b\n");
    ASSERT_EQ(RunBrevantis(home_.path(), {"configs", "import", "--name", "ohne-host", (dir_ / "ohne-host.yaml").string()})
                  .exitCode,
              0);
  }

  TempDir home_;
  TempDir dir_;
};

TEST_F(CliErrors, EveryErrorLineIsGermanAndNamesWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    int exitCode;
    std::string names;  // the argument, file or setting the message must name
  };
  const std::string fb = (dir_ / "fb.xml").string();
  // Exit code 2 stands for a command line that is wrong in itself, 1 for a well-formed command
  // that fails at its work. The pair --config a and --settings b gives 2 although neither exists,
  // so the clash is reported before either is looked up.
  const std::vector<Case> cases = {
      {{"--no-such-flag"}, 2, "--no-such-flag"},
      {{"configs", "list", "zuviel"}, 2, "zuviel"},
      {{"configs"}, 2, "template"},  // the missing command, with the choices
      {{"configs", "show"}, 2, "„id“"},
      {{"logs", "show", "x", "--offset", "abc"}, 2, "abc"},
      {{"upload", "--config", "ohne-host", "--parallel", "99"}, 2, "99"},
      {{"generate", "--config", "a", "--settings", "b"}, 2, "--settings"},
      {{"merge", "--source", fb}, 2, "--target"},
      {{"configs", "show", "gibt-es-nicht"}, 1, "gibt-es-nicht"},
      {{"ead", "types", (dir_ / "fehlt.xml").string()}, 1, "fehlt.xml“ existiert nicht"},
      {{"ead", "title", fb, "B 9"}, 1, "„B 9“"},
      {{"merge", "--source", (dir_ / "fehlt.xml").string(), "--target", fb}, 1, "fehlt.xml“ (--source) existiert nicht"},
      {{"generate", "--settings", (dir_ / "schlecht.yaml").string()}, 1, "Zeile 2, Spalte 8: „batch“"},
      {{"generate", "--settings", (dir_ / "kaputt.yaml").string()}, 1, "Zeile 3"},
      {{"generate", "--settings", (dir_ / "ohne-findbuch.yaml").string()}, 1, "fehlt.xml“ (eadpath) existiert nicht"},
      {{"upload", "--config", "ohne-host"}, 1, "FTP-Host ist leer (ftpconn: ftphost)"},
      {{"configs", "import", (dir_ / "fb.xml").string()}, 1, "„xml“ wird nicht unterstützt"},
  };
  for (const auto& c : cases) {
    std::string call;
    for (const auto& arg : c.args) call += " " + arg;
    SCOPED_TRACE(call);
    const auto r = RunBrevantis(home_.path(), c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_THAT(r.err, HasSubstr(c.names));
    ASSERT_FALSE(r.err.empty());
    // An error of several lines has to carry the program's name on each of them, not just on the
    // first.
    for (const auto& line : Lines(r.err)) EXPECT_EQ(line.rfind("brevantis: ", 0), 0u) << line;
    // The messages repeat arguments and paths, so a new case must not use file names or values
    // that contain one of these words.
    for (const char* english : {"not expected", "required", "is nil", "Could not", "Run with", "no Node", "Unsupported",
                                "yaml-cpp", "error", "Error", "No such file", "excludes", "subcommand"})
      EXPECT_THAT(r.err, ::testing::Not(HasSubstr(english)));
  }
}

// Reading commands never create the home folder they are pointed at; a
// typing error in --home is named instead of showing an empty store.
TEST(Cli, ReadingCommandsRefuseAMissingHomeFolder) {
  TempDir base;
  // All the runs share this one path, and it must stay missing until the storing command at the
  // end. A reading command that created it would also spoil the cases after it.
  const fs::path missing = base / "fehlt";
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"configs", "list"}, {"configs", "show", "x"}, {"configs", "export", "x", base.path().string()},
           {"logs", "list"}, {"logs", "show", "x"}, {"logs", "export", "x"}, {"dump"}}) {
    SCOPED_TRACE(args[0] + " " + (args.size() > 1 ? args[1] : ""));
    const auto r = RunBrevantis(missing, args);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "brevantis: Der Ordner „" + missing.string() + "“ existiert nicht (--home).\n");
    EXPECT_FALSE(fs::exists(missing));
  }
  // Started without the helper, so that the folder comes from the environment variable. The
  // message must then blame BREVANTIS_HOME instead of --home.
  const auto env = RunProcess(BREVANTIS_EXE, {"logs", "list"}, {{"BREVANTIS_HOME", missing.string()}});
  EXPECT_EQ(env.err, "brevantis: Der Ordner „" + missing.string() + "“ existiert nicht (BREVANTIS_HOME).\n");
  // A command that stores creates it, as before.
  EXPECT_EQ(RunBrevantis(missing, {"configs", "import", "--name", "x", (base / "nichts.yaml").string()}).exitCode, 1);
  // The import fails because nichts.yaml was never written, yet the folder is there: a storing
  // command creates its home even when the import comes to nothing.
  EXPECT_TRUE(fs::is_directory(missing));
}

TEST(Cli, MergeToStandardOutputPrintsOnlyTheDocument) {
  TempDir dir;
  WriteFile(dir / "source.xml", "<ead><c><did><unitid type=\"neu\">X 1</unitid></did></c></ead>");
  const std::string target = "<ead><c id=\"a\"><did><unitid type=\"neu\">X 1</unitid><unittitle>T</unittitle></did></c></ead>";
  WriteFile(dir / "target.xml", target);
  const std::vector<std::string> merge = {"merge", "--source", (dir / "source.xml").string(), "--target",
                                          (dir / "target.xml").string(), "--type", "neu", "--out", "-"};
  const auto r = RunBrevantis(dir.path(), merge);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The document is compared byte for byte: CRLF line ends, tabs for indentation and no newline
  // after the last tag. Because the count of merged entries goes to standard error, the output can
  // be piped on as it is.
  EXPECT_EQ(r.out,
            "<?xml version=\"1.0\"?>\r\n<ead>\r\n\t<c id=\"a\">\r\n\t\t<did>\r\n\t\t\t<unitid type=\"neu\">X 1</unitid>\r\n"
            "\t\t\t<unittitle>T</unittitle>\r\n\t\t</did>\r\n\t</c>\r\n</ead>");
  EXPECT_EQ(r.err, "1 Signatur übernommen\n");
  // The result goes only where --out points; the target file given as input is not rewritten.
  EXPECT_EQ(ReadFile(dir / "target.xml"), target);
  EXPECT_FALSE(fs::exists(dir / "-"));

  // The flag goes in front of the command name, so the argument list is built anew around the same
  // merge arguments.
  std::vector<std::string> quiet = {"-q"};
  quiet.insert(quiet.end(), merge.begin(), merge.end());
  const auto q = RunBrevantis(dir.path(), quiet);
  EXPECT_EQ(q.exitCode, 0);
  EXPECT_EQ(q.out, r.out);
  EXPECT_EQ(q.err, "");
}

// A failed run stores its session log; it is exported where the user says,
// and --quiet leaves only the listing the user asked for.
TEST(Cli, LogsExportWritesIntoTheChosenFolderAndQuietSilencesConfirmations) {
  TempDir home;
  TempDir dir;
  WriteFile(dir / "bilder" / "A_1" / "a.jpg", "jpg");
  WriteFile(dir / "job.yaml", "ead: \"<ead/>\"\neadpath: " + (dir / "fehlt.xml").string() +
                                  "\nimagefolder: " + (dir / "bilder").string() + "\ninternetdir: https://example.org/b\n");
  // The finding aid named by eadpath was never written, so the run fails, and the log it leaves is
  // what the rest of the test lists and exports.
  ASSERT_EQ(RunBrevantis(home.path(), {"-q", "generate", "--settings", (dir / "job.yaml").string()}).exitCode, 1);

  const auto list = RunBrevantis(home.path(), {"-q", "logs", "list"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  const auto rows = Lines(list.out);
  ASSERT_EQ(rows.size(), 2u) << list.out;  // the heading stays: it is the listing
  // The id is cut out by its position, 36 characters from index 21. A change to the width of the
  // columns before it breaks the export steps below rather than this line.
  const std::string id = rows[1].substr(21, 36);

  const fs::path out = dir / "archiv";
  // The folder has to be there beforehand, since --out does not create it, as the last step of
  // this test shows.
  fs::create_directory(out);
  const auto exported = RunBrevantis(home.path(), {"logs", "export", id, "--out", out.string()});
  ASSERT_EQ(exported.exitCode, 0) << exported.err;
  // With exactly one entry in the folder, the first one the iterator yields must be the archive,
  // and its name need not be known in advance.
  ASSERT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 1);
  const fs::path archive = fs::directory_iterator(out)->path();
  EXPECT_EQ(archive.extension(), ".zip");
  EXPECT_EQ(exported.out, "Logarchiv geschrieben: " + archive.string() + "\n");
  EXPECT_FALSE(fs::exists(home / "logs" / archive.filename()));

  const auto quiet = RunBrevantis(home.path(), {"--quiet", "logs", "export", id});
  EXPECT_EQ(quiet.exitCode, 0) << quiet.err;
  EXPECT_EQ(quiet.out, "");
  EXPECT_EQ(quiet.err, "");
  // Without --out the archive lands in the logs folder of the home. It is looked up under the name
  // from the first export, so that name must be the same for both exports of one log.
  EXPECT_TRUE(fs::exists(home / "logs" / archive.filename()));

  const auto nowhere = RunBrevantis(home.path(), {"logs", "export", id, "--out", (dir / "gibt-es-nicht").string()});
  EXPECT_EQ(nowhere.exitCode, 1);
  EXPECT_EQ(nowhere.err, "brevantis: Der Ordner „" + (dir / "gibt-es-nicht").string() + "“ existiert nicht (--out).\n");
  EXPECT_FALSE(fs::exists(dir / "gibt-es-nicht"));
}

}  // namespace
}  // namespace brevantis::testing
