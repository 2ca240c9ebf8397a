// brevantis update check|install on a copy of the program built with the
// test release key, against a release host on loopback that serves the same
// program in the next version. The build's own executable is never replaced.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "tests/run_brevantis.hpp"
#include "testsupport/release_host.hpp"

namespace brevantis {
namespace {

namespace fs = std::filesystem;
using testing::ProcessResult;
using testing::RunProcess;
using brevantis::testing::ReadFile;
using brevantis::testing::TempDir;
using brevantis::testing::WriteFile;
using update::testing::FilesIn;
using update::testing::ReleaseHost;

// Returns the permission bits with setuid, setgid and sticky, or 0 when stat fails, so a missing
// file cannot pass a comparison with 0750.
mode_t Mode(const fs::path& file) {
  struct stat info {};
  return stat(file.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Gives each test its own folder holding a copy of the program in app and the release host's files
// in host. The member order matters: host and exe are initialized from dir, and in reverse order
// host is destroyed before the folder it works in.
class UpdateCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "app");
    fs::copy_file(TEST_RELEASE_EXE, exe);
    // 0750 differs from the common 0755, so the mode check after an install can tell a kept mode
    // from a default one.
    fs::permissions(exe, static_cast<fs::perms>(0750));
    original = ReadFile(exe);
  }

  // An empty url stands for the fixture's own host. Home and configuration folder both lie inside
  // dir, so a run does not touch the user's real settings.
  ProcessResult Run(const std::vector<std::string>& args, const std::string& url = "") {
    std::vector<std::string> all{"--home", (dir / "home").string()};
    all.insert(all.end(), args.begin(), args.end());
    return RunProcess(exe.string(), all,
                      {{"BREVANTIS_RELEASE_URL", url.empty() ? host.Url() : url},
                       {"BREVANTIS_EXTRA_CA_FILE", host.CaFile().string()},
                       {"XDG_CONFIG_HOME", (dir / "home" / ".config").string()}});
  }
  fs::path PublishNext() { return host.Publish(TEST_RELEASE_NEXT_EXE, {.version = TEST_NEXT_VERSION}); }

  TempDir dir;
  ReleaseHost host{dir / "host", RELEASE_SCRIPT, TEST_RELEASE_KEY};
  const fs::path exe = dir / "app" / "brevantis";
  std::string original;
};

TEST_F(UpdateCommand, InstallsTheNewerReleaseOverTheProgram) {
  PublishNext();
  const std::string next = ReadFile(TEST_RELEASE_NEXT_EXE);

  const ProcessResult check = Run({"update", "check"});
  EXPECT_EQ(check.exitCode, 0) << check.err;
  EXPECT_NE(check.out.find(std::string("Neue Version ") + TEST_NEXT_VERSION + " (Kanal stable, erstellt "),
            std::string::npos)
      << check.out;
  // A check only reports; the executable must still hold its old bytes.
  EXPECT_EQ(ReadFile(exe), original);

  const ProcessResult install = Run({"update", "install"});
  ASSERT_EQ(install.exitCode, 0) << install.err;
  EXPECT_NE(install.out.find("Upgrade vollständig! Bitte Anwendung neu starten"), std::string::npos) << install.out;
  // Comparing inside EXPECT_TRUE keeps a failure from printing two whole executables.
  EXPECT_TRUE(ReadFile(exe) == next) << "the installed file is not the published artifact";
  EXPECT_TRUE(ReadFile(exe.string() + ".previous") == original);
  EXPECT_EQ(Mode(exe), 0750u);
  // The exact listing also fails on a temporary file left beside the program.
  EXPECT_EQ(FilesIn(dir / "app"), (std::vector<std::string>{"brevantis", "brevantis.previous"}));

  const ProcessResult version = RunProcess(exe.string(), {"--version"});
  // rfind with position 0 can match only at the start, so this is a prefix test: 0 on a match,
  // npos otherwise.
  EXPECT_EQ(version.out.rfind(std::string("Brevantis v") + TEST_NEXT_VERSION + " (stable ", 0), 0u) << version.out;
  // The new program knows itself as the newest.
  const ProcessResult again = Run({"update", "check"});
  EXPECT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(again.out, "Keine neuere Version verfügbar.\n");
}

TEST_F(UpdateCommand, RefusesArtifactsThatDoNotMatchTheirManifest) {
  const fs::path folder = PublishNext();
  std::string artifactName;
  for (const auto& e : fs::directory_iterator(folder))
    if (e.path().filename().string().rfind("brevantis-", 0) == 0) artifactName = e.path().filename().string();
  ASSERT_FALSE(artifactName.empty());
  const std::string signedBytes = ReadFile(folder / artifactName);
  std::string flipped = signedBytes;
  // Flipping one bit keeps the size, so only a check of the content can notice it; the other two
  // variants are one byte too long and cut to 1000 bytes.
  flipped[flipped.size() / 2] ^= 1;
  for (const std::string& served : {flipped, signedBytes + "x", signedBytes.substr(0, 1000)}) {
    // Each variant is built from the signed bytes and replaces the previous one, while the
    // manifest stays as published.
    WriteFile(folder / artifactName, served);
    const ProcessResult install = Run({"update", "install"});
    EXPECT_EQ(install.exitCode, 1) << served.size();
    EXPECT_NE(install.err.find("Upgrade Installation fehlgeschlagen!"), std::string::npos) << install.err;
    EXPECT_TRUE(ReadFile(exe) == original);
    // A refused install leaves neither a partial download nor a .previous copy.
    EXPECT_EQ(FilesIn(dir / "app"), std::vector<std::string>{"brevantis"});
  }
}

TEST_F(UpdateCommand, RejectsUntrustedManifestsAndLeavesTheProgram) {
  const fs::path own = PublishNext();
  // The first release serves only to learn the folder for this platform and channel; the tree is
  // then cleared so that each case publishes afresh.
  fs::remove_all(own.parent_path().parent_path());
  struct Case {
    const char* what;
    ReleaseHost::Options options;
    std::function<void(const fs::path&)> spoil;
  } cases[] = {
      {"bad signature", {.version = TEST_NEXT_VERSION},
       [](const fs::path& f) {
         std::string text = ReadFile(f / "manifest.json");
         // One more space leaves the JSON value the same but changes the signed bytes. The search
         // text is 8 characters long and its replacement 9.
         text.replace(text.find("\"size\": "), 8, "\"size\":  ");
         WriteFile(f / "manifest.json", text);
       }},
      {"other channel", {.version = TEST_NEXT_VERSION, .channel = "beta"}, {}},
      {"other platform", {.version = TEST_NEXT_VERSION, .os = "windows"}, {}},
      {"expired", {.version = TEST_NEXT_VERSION},
       [this](const fs::path& f) {
         std::string text = ReadFile(f / "manifest.json");
         // The search text is 12 characters long, so at points to the first digit of the date, and
         // the 20 characters replaced there are the whole timestamp.
         const size_t at = text.find("\"expires\": \"") + 12;
         text.replace(at, 20, "2021-06-01T00:00:00Z");
         WriteFile(f / "manifest.json", text);
         // Signed again after the edit, so the expiry date is what remains to be refused, not the
         // signature.
         host.Sign(f);
       }},
  };
  for (const auto& c : cases) {
    const fs::path published = host.Publish(TEST_RELEASE_NEXT_EXE, c.options);
    // A release for another channel or platform lands in a different folder. Moved to the expected
    // one, it is found there, and its manifest contradicts the place.
    if (published != own) host.Move(published, own);
    // An empty std::function tests false, so cases without a spoil step are served as published.
    if (c.spoil) c.spoil(own);
    for (const char* command : {"check", "install"}) {
      const ProcessResult r = Run({"update", command});
      EXPECT_EQ(r.exitCode, 1) << c.what << " " << command << ": " << r.out;
      // Install also fails with the message of the check, not with that of a failed installation.
      EXPECT_NE(r.err.find("Update-Prüfung fehlgeschlagen: "), std::string::npos) << c.what << ": " << r.err;
    }
    EXPECT_TRUE(ReadFile(exe) == original) << c.what;
    EXPECT_EQ(FilesIn(dir / "app"), std::vector<std::string>{"brevantis"}) << c.what;
    fs::remove_all(own);
  }
}

TEST_F(UpdateCommand, AnOlderReleaseIsNoUpdate) {
  // The served program is the next version, but its manifest says 0.0.1. Having nothing newer is a
  // normal result, so install exits with 0 as well.
  host.Publish(TEST_RELEASE_NEXT_EXE, {.version = "0.0.1"});
  for (const char* command : {"check", "install"}) {
    const ProcessResult r = Run({"update", command});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "Keine neuere Version verfügbar.\n");
  }
  EXPECT_TRUE(ReadFile(exe) == original);
}

TEST_F(UpdateCommand, WithoutAHostTheCheckFailsQuietlyTowardsTheUser) {
  // A free port has no listener, so the connection fails.
  const std::string closed = "https://127.0.0.1:" + std::to_string(brevantis::testing::FreePort());
  const ProcessResult check = Run({"update", "check"}, closed);
  EXPECT_EQ(check.exitCode, 1);
  EXPECT_EQ(check.out, "");

  const ProcessResult call = Run({"--verbose", "call", "CheckForUpdates", "3"}, closed);
  EXPECT_EQ(call.exitCode, 0) << call.err;
  // Called by name, the same failure is no error of the call: it gives null and exit code 0, and
  // only the log on standard error tells of it.
  EXPECT_EQ(call.out, "null\n");
  EXPECT_NE(call.err.find("Upgrade check failed!\n"), std::string::npos) << call.err;
  EXPECT_EQ(call.err.find("\"event\""), std::string::npos) << call.err;
}

TEST_F(UpdateCommand, PlainHttpIsRefusedAwayFromLoopback) {
  const ProcessResult check = Run({"update", "check"}, "http://releases.example.org");
  EXPECT_EQ(check.exitCode, 1);
  // The message names the address and the missing https, which tells this refusal from a failed
  // connection.
  EXPECT_NE(check.err.find("Die Release-Adresse „http://releases.example.org“ ist keine https-Adresse"),
            std::string::npos)
      << check.err;
}

}  // namespace
}  // namespace brevantis
