// A generation that does not end normally: the process killed at any moment,
// a disk that runs full, and the order in which its files reach the disk.
// What was there before must never be lost, and what stands under a final
// name must be complete.
#include <fcntl.h>
#include <libxml/parser.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/staged_temp.hpp"
#include "tests/small_disk.hpp"
#include "testsupport/files.hpp"
#include "testsupport/kvstore.hpp"
#include "testsupport/process.hpp"
#include "testsupport/temp_dir.hpp"

extern char** environ;

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using ::testing::HasSubstr;

std::string UnitName(int i) { return "Akte " + std::to_string(10000 + i); }

// A finding aid of units units and an image tree with one folder per unit.
struct Holding {
  fs::path findingAid;
  fs::path images;
  std::string original;  // the finding aid's text before any run

  Holding(const fs::path& root, int units, size_t imageBytes) : findingAid(root / "findbuch.xml"), images(root / "Bilder") {
    original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ead xmlns=\"urn:isbn:1-931666-22-9\"><eadheader><eadid>"
               "DE-X-1</eadid></eadheader><archdesc level=\"collection\"><did><unittitle>Bestand</unittitle></did><dsc>";
    for (int i = 0; i < units; ++i)
      original += "<c level=\"file\" id=\"u" + std::to_string(i) + "\"><did><unitid>" + UnitName(i) +
                  "</unitid><unittitle>Akte Nummer " + std::to_string(i) + "</unittitle></did></c>\n";
    original += "</dsc></archdesc></ead>\n";
    WriteFile(findingAid, original);
    for (int i = 0; i < units; ++i) WriteFile(images / UnitName(i) / "p001.jpg", std::string(imageBytes, 'x'));
  }

  // The arguments of `call CreateMets -`: one batch job over the tree.
  std::string Arguments() const {
    const json settings = {{"batch", true},          {"quvstructure", false},
                           {"download", false},      {"lfdnumber", false},
                           {"license", "CC-BY"},     {"quvdivider", ""},
                           {"ead", original},         {"internetdir", "https://digital.example.org/bilder"},
                           {"imagefolder", images.string()},
                           {"owner", "Archiv"},      {"eadname", findingAid.filename().string()},
                           {"eadpath", findingAid.string()},
                           {"FTPConn", {{"ftpenable", false}, {"ftpsshenable", false}}}};
    return json::array({{{"config", settings}, {"name", "Lauf"}, {"id", ""}, {"created_at", ""}}}).dump();
  }
};

std::map<std::string, std::string> HomeEnv(const fs::path& home) { return {{"XDG_CONFIG_HOME", (home / ".config").string()}}; }

ProcessResult Generate(const fs::path& home, const Holding& holding) {
  return RunProcess(BREVANTIS_EXE, {"--home", home.string(), "call", "CreateMets", "-"}, HomeEnv(home),
                    holding.Arguments());
}

// Runs a generation and kills it with SIGKILL after seconds; answers once
// the process is gone (waited for), as a crashed run would be.
void GenerateAndKill(const fs::path& home, const Holding& holding, double seconds) {
  const fs::path arguments = home / "arguments.json";
  WriteFile(arguments, holding.Arguments());
  // Everything the child needs is made before the fork: after it, only
  // calls that are safe in a copy of a threaded process.
  std::vector<std::string> args = {BREVANTIS_EXE, "--home", home.string(), "call", "CreateMets", "-"};
  std::vector<std::string> env = {"XDG_CONFIG_HOME=" + (home / ".config").string()};
  for (char** e = environ; *e; ++e)
    if (!std::string_view(*e).starts_with("XDG_CONFIG_HOME=")) env.emplace_back(*e);
  std::vector<char*> argv, envp;
  for (auto& a : args) argv.push_back(a.data());
  for (auto& e : env) envp.push_back(e.data());
  argv.push_back(nullptr);
  envp.push_back(nullptr);
  const int in = ::open(arguments.c_str(), O_RDONLY | O_CLOEXEC);
  const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in, 0);
    ::dup2(out, 1);
    ::dup2(out, 2);
    ::execve(argv[0], argv.data(), envp.data());
    ::_exit(127);
  }
  ::close(in);
  ::close(out);
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

bool WellFormedAndWhole(const fs::path& file) {
  const std::string text = ReadFile(file);
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, XML_PARSE_NONET);
  const bool ok = doc != nullptr && text.find("</mets:mets>") != std::string::npos;
  xmlFreeDoc(doc);
  return ok;
}

std::vector<std::string> TempsBelow(const fs::path& root) {
  std::vector<std::string> temps;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (IsStagedTempName(entry.path().filename().string())) temps.push_back(entry.path().string());
  return temps;
}

// Checks what a run, however it ended, may leave: the finding aid old or
// wholly new, each METS file absent or whole, the database sound.
void ExpectNothingHalfDone(const fs::path& home, const Holding& holding, const std::string& linked, int units,
                           const std::string& when) {
  const std::string findingAid = ReadFile(holding.findingAid);
  EXPECT_TRUE(findingAid == holding.original || findingAid == linked) << when << ": finding aid half written";
  for (int i = 0; i < units; ++i) {
    const fs::path mets = holding.images / UnitName(i) / "mets.xml";
    if (fs::exists(mets)) EXPECT_TRUE(WellFormedAndWhole(mets)) << when << ": " << mets;
  }
  const ProcessResult check = kv::testing::Boltcheck({"check", (home / "config.db").string()});
  EXPECT_EQ(check.exitCode, 0) << when << ": " << check.out;
}

TEST(Interruption, KilledAtAnyMomentLeavesOldOrWholeFilesAndTheNextRunCompletes) {
  constexpr int kUnits = 2000;
  constexpr int kKills = 20;
  TempDir dir;
  TempDir home;
  Holding holding(dir.path(), kUnits, 64);

  // A whole run first: its finding aid is the only "new" one there can be,
  // and its duration spreads the kills over all phases of a run.
  const auto start = std::chrono::steady_clock::now();
  const ProcessResult first = Generate(home.path(), holding);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const std::string linked = ReadFile(holding.findingAid);
  ASSERT_NE(linked, holding.original);

  WriteFile(holding.findingAid, holding.original);
  for (int i = 0; i < kUnits; ++i) fs::remove(holding.images / UnitName(i) / "mets.xml");
  std::mt19937 random(20261215);
  std::uniform_real_distribution<double> moment(0.02, seconds);
  for (int kill = 0; kill < kKills; ++kill) {
    const double at = moment(random);
    GenerateAndKill(home.path(), holding, at);
    ExpectNothingHalfDone(home.path(), holding, linked, kUnits, "kill " + std::to_string(kill) + " after " + std::to_string(at) + " s");
  }

  const ProcessResult last = Generate(home.path(), holding);
  ASSERT_EQ(last.exitCode, 0) << last.err;
  EXPECT_EQ(ReadFile(holding.findingAid), linked);
  for (int i = 0; i < kUnits; ++i) EXPECT_TRUE(WellFormedAndWhole(holding.images / UnitName(i) / "mets.xml")) << i;
  EXPECT_THAT(TempsBelow(dir.path()), ::testing::IsEmpty());
}

// The leak check of a sanitizer build cannot work under a tracer.
std::map<std::string, std::string> TracedEnv(const fs::path& home) {
  auto env = HomeEnv(home);
  const char* options = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(options ? options : "") + (options ? ":" : "") + "detect_leaks=0";
  return env;
}

// Where in an strace log the first syncfs after from returned: its own line
// or, when another thread's call came in between, its "resumed" line.
size_t FlushFinished(const std::string& calls, size_t from) {
  for (size_t at = calls.find("syncfs", from); at != std::string::npos; at = calls.find("syncfs", at + 1)) {
    const size_t lineEnd = calls.find('\n', at);
    const std::string line = calls.substr(at, lineEnd == std::string::npos ? std::string::npos : lineEnd - at);
    if (line.find("unfinished") == std::string::npos && line.find(" = ") != std::string::npos) return at;
  }
  return std::string::npos;
}

// The METS files must be on the disk before the finding aid that links them
// replaces the old one: the trace of the run shows the flush of their file
// system finished before the finding aid's rename.
TEST(Interruption, MetsFilesReachTheDiskBeforeTheFindingAidIsReplaced) {
  if (RunProcess("/usr/bin/strace", {"-V"}).exitCode != 0) GTEST_FAIL() << "strace is missing (scripts/setup.sh installs it)";
  TempDir dir;
  TempDir home;
  Holding holding(dir.path(), 3, 10);
  const fs::path trace = dir / "trace.txt";
  const ProcessResult run =
      RunProcess("/usr/bin/strace", {"-f", "-qq", "-e", "trace=syncfs,rename,renameat,renameat2", "-o", trace.string(),
                            BREVANTIS_EXE, "--home", home.path().string(), "call", "CreateMets", "-"},
                 TracedEnv(home.path()), holding.Arguments());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::string calls = ReadFile(trace);
  const auto lastMets = calls.rfind("\"mets.xml\")");
  ASSERT_NE(lastMets, std::string::npos) << calls;
  const auto flushDone = FlushFinished(calls, lastMets);
  const auto replaced = calls.find("\"" + holding.findingAid.string() + "\"");
  ASSERT_NE(replaced, std::string::npos) << calls;
  EXPECT_LT(flushDone, replaced) << calls;
}

TEST(Interruption, AFullDiskEndsTheRunWithAGermanErrorAndLosesNothing) {
  TempDir dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs the right to mount";
  const fs::path home = dir / "disk" / "home";
  Holding holding(dir / "disk", 300, 10);
  // A stored configuration, and its state as the database shows it.
  const std::string settings = "eadpath: " + holding.findingAid.string() + "\nimagefolder: " + holding.images.string() + "\n";
  WriteFile(dir / "job.yaml", settings);
  ASSERT_EQ(RunProcess(BREVANTIS_EXE, {"--home", home.string(), "configs", "import", "--name", "Bestand",
                                       (dir / "job.yaml").string()},
                       HomeEnv(home))
                .exitCode,
            0);
  const std::string listed = RunProcess(BREVANTIS_EXE, {"--home", home.string(), "configs", "list"}, HomeEnv(home)).out;

  disk.FillLeaving(256 * 1024);
  const ProcessResult run = Generate(home, holding);
  EXPECT_NE(run.exitCode, 0);
  EXPECT_THAT(run.out + run.err, HasSubstr("Kein Speicherplatz"));
  EXPECT_EQ(ReadFile(holding.findingAid), holding.original);
  int written = 0;
  for (int i = 0; i < 300; ++i) {
    const fs::path mets = holding.images / UnitName(i) / "mets.xml";
    if (!fs::exists(mets)) continue;
    ++written;
    EXPECT_TRUE(WellFormedAndWhole(mets)) << mets;
  }
  EXPECT_LT(written, 300);
  EXPECT_THAT(TempsBelow(dir / "disk"), ::testing::IsEmpty());

  // Saving on the full disk fails and leaves the store as it was. The
  // configuration is larger than any room left inside the database file.
  WriteFile(dir / "large.yaml", settings + "owner: " + std::string(1 << 20, 'x') + "\n");
  disk.FillLeaving(0);
  const ProcessResult save = RunProcess(
      BREVANTIS_EXE, {"--home", home.string(), "configs", "import", "--name", "Zweiter", (dir / "large.yaml").string()},
      HomeEnv(home));
  EXPECT_NE(save.exitCode, 0);
  EXPECT_THAT(save.err, HasSubstr("Nicht importiert"));
  const ProcessResult after = RunProcess(BREVANTIS_EXE, {"--home", home.string(), "configs", "list"}, HomeEnv(home));
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.out, listed);
  EXPECT_EQ(kv::testing::Boltcheck({"check", (home / "config.db").string()}).exitCode, 0);
}

// The run's own record cannot be stored on a full disk: the run says so and
// fails, though its METS files and the finding aid were written elsewhere.
TEST(Interruption, ARunWhoseLogCannotBeStoredFails) {
  TempDir dir;
  SmallDisk disk(dir / "disk");
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs the right to mount";
  const fs::path home = dir / "disk" / "home";
  Holding holding(dir / "bestand", 300, 10);
  // A listing only reads a home that is there: made first, it makes the database.
  fs::create_directories(home);
  const ProcessResult listing =
      RunProcess(BREVANTIS_EXE, {"--home", home.string(), "configs", "list"}, HomeEnv(home));
  ASSERT_EQ(listing.exitCode, 0) << listing.err;
  disk.FillLeaving(0);
  const ProcessResult run = Generate(home, holding);
  EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
  EXPECT_THAT(run.err, HasSubstr("Das Protokoll dieses Laufs konnte nicht gespeichert werden"));
  EXPECT_THAT(run.err, HasSubstr("Kein Speicherplatz"));
  EXPECT_TRUE(fs::exists(holding.images / UnitName(299) / "mets.xml"));
}

}  // namespace
}  // namespace brevantis::testing
