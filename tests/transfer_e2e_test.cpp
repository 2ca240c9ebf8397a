// The transfer through the real executable: a generation that uploads, the
// upload and connection-test commands, and the host-key commands, against
// real servers on loopback.
#include <fcntl.h>
#include <sys/file.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/run_brevantis.hpp"
#include "tests/small_disk.hpp"
#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "transfer/curl_session.hpp"
#include "testsupport/source_paths.hpp"

// POSIX leaves the declaration of environ to the program. Background reads it to hand this
// process's variables on to the child.
extern char** environ;

namespace brevantis::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// With false the server speaks FTPS, with true SFTP. The commands run as separate processes, so
// they share state through the files below scratch_ and the variables in env_, not through memory.
class TransferCli : public ::testing::TestWithParam<bool> {  // param: SFTP
 protected:
  // A skip leaves SetUp at once, and googletest then does not run the test body. The pointers set
  // further down may therefore be null only in tests that never start.
  void SetUp() override {
    if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
    user_ = std::make_unique<TestUser>(scratch_ / "home");
    fs::create_directories(scratch_ / "apphome");
    env_ = {{"XDG_CONFIG_HOME", (scratch_ / "config").string()}, {"HOME", (scratch_ / "userhome").string()}};
    // The server has to run before the port is read, since Address() and Connection() are built
    // from port_.
    server_ = std::make_unique<ProtocolServer>(scratch_.path(), GetParam());
    port_ = server_->port;
    // The child process learns of the test server's CA through this variable. SFTP relies on host
    // keys instead, see TrustKey().
    if (!GetParam()) env_[transfer::kExtraCaEnv] = server_->caFile.string();
    const fs::path up = user_->home() / "up";
    fs::create_directories(up);
    // The folder was just made by the test process and belongs to it. The login user must own it,
    // or the server could not store files there on that user's behalf.
    RunShell("chown " + user_->name() + " '" + up.string() + "'");
  }

  // Starts a new process for every call, with the same home folder and variables. What one command
  // stores, a trusted key or a configuration, is there for the next.
  ProcessResult Run(const std::vector<std::string>& args) {
    return RunBrevantis(scratch_ / "apphome", args, env_);
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Goes through the same two steps as a person would: show the key, then trust the fingerprint
  // shown. For FTPS it does nothing. The assertions end this helper, not the calling test, though
  // the failure is recorded.
  void TrustKey() {
    if (!GetParam()) return;
    const auto shown = Run({"hostkey", "show", Address()});
    ASSERT_EQ(shown.exitCode, 0) << shown.err;
    // A SHA-256 digest of 32 bytes takes 43 characters of unpadded Base64, and the prefix
    // "SHA256:" has 7, hence 50. The cut at a line break below guards against a shorter value
    // dragging in the next line.
    const std::string fingerprint = shown.out.substr(shown.out.find("SHA256:"), 50);
    ASSERT_EQ(Run({"hostkey", "trust", Address(), fingerprint.substr(0, fingerprint.find('\n'))}).exitCode, 0);
  }
  // The password is a parameter so that a test can build a refused login that differs in nothing
  // else. "up" is relative, so it means the folder SetUp made below the user's home.
  json Connection(const std::string& password) const {
    return {{"ftphost", "127.0.0.1"}, {"ftpport", std::to_string(port_)}, {"ftpuser", user_->name()},
            {"ftppass", password},    {"ftppath", "up"},                  {"ftpsshenable", GetParam()},
            {"ftpenable", true}};
  }

  // Members are destroyed in reverse order: the server goes first, then the user, and last the
  // folder that holds the files of both.
  TempDir scratch_{TempDir::Access::Everyone};
  std::unique_ptr<TestUser> user_;
  std::unique_ptr<ProtocolServer> server_;
  int port_ = 0;
  std::map<std::string, std::string> env_;
};

// The first run generates METS files into the image folders and uploads images and METS files
// together. The second run differs in the password alone, so its failure comes from the upload and
// must still reach the exit code.
TEST_P(TransferCli, GenerationUploadsTheWholeTreeAndFailsWhenTheUploadFails) {
  TrustKey();
  const fs::path images = scratch_ / "Bilder";
  // Images start as their type does: an upload checks that.
  WriteFile(images / "A" / "p1.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "p1");
  WriteFile(images / "A" / "x" / "q.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "q");
  // The blank and the umlaut in folder and file name have to survive the trip through the protocol
  // unchanged.
  WriteFile(images / "B ä" / "s 1.png", std::string("\x89PNG\r\n\x1A\n", 8) + "s");
  const fs::path ead = scratch_ / "findbuch.xml";
  // The run gets its own copy, so eadpath does not point into the source tree.
  fs::copy_file(fs::path(::brevantis::testing::SourceDir()) / "tests/fixtures/mets/batch/findbuch.xml", ead);
  // The finding aid is passed twice: its text in "ead" and its place in "eadpath".
  json settings = {{"batch", true},          {"ead", ReadFile(ead)},      {"internetdir", "https://example.org/b"},
                   {"imagefolder", images.string()}, {"eadpath", ead.string()}, {"eadname", "findbuch.xml"},
                   {"FTPConn", Connection(user_->password())}};
  const json config = {{"config", settings}, {"name", "mit Upload"}, {"id", ""}, {"created_at", ""}};
  const auto r = Run({"call", "CreateMets", config.dump()});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // With "call" the notices go to the error stream, whereas the upload command prints the same
  // sentence on standard output.
  EXPECT_NE(r.err.find("FTP-Upload erfolgreich"), std::string::npos);
  const fs::path up = user_->home() / "up";
  // Three folders hold images directly, and each gets its own mets.xml: three images and three
  // METS files. This is a batch, so the paths below "up" are those below the image folder.
  for (const char* file : {"A/p1.jpg", "A/x/q.jpg", "B ä/s 1.png", "A/mets.xml", "A/x/mets.xml", "B ä/mets.xml"})
    EXPECT_EQ(ReadFile(up / file), ReadFile(images / file)) << file;

  settings["FTPConn"] = Connection("wrong-password");
  const auto failed = Run({"call", "CreateMets", json{{"config", settings}, {"name", "x"}}.dump()});
  // A caller that reads standard output must not find a result there when the upload failed.
  EXPECT_EQ(failed.exitCode, 1);
  EXPECT_EQ(failed.out, "");
}

// Both commands meet a key nobody has trusted yet. Their error has to contain the two command
// lines complete with address and fingerprint, ready to be copied.
TEST_P(TransferCli, AnUntrustedHostKeyNamesTheCommandsThatShowAndTrustIt) {
  if (!GetParam()) GTEST_SKIP() << "only SFTP servers have host keys";
  const fs::path images = scratch_ / "Bilder" / "B_7";
  WriteFile(images / "a.tif", "aaaa");
  json settings = {{"batch", false}, {"ead", "<ead/>"}, {"internetdir", "https://example.org/b"},
                   {"imagefolder", images.string()}, {"FTPConn", Connection(user_->password())}};
  const auto stored = Run({"call", "NewConfig", json{{"config", settings}, {"name", "neu"}, {"id", "3b2a1c0d-4e5f-4a6b-8c7d-9e0f1a2b3c4d"}}.dump()});
  // NewConfig answers on standard output, so the test looks for "true" there. Without the stored
  // entry, --config below would fail for a different reason.
  ASSERT_EQ(stored.out, "true\n") << stored.err;
  const auto shown = Run({"hostkey", "show", Address()});
  const std::string fingerprint = shown.out.substr(shown.out.find("SHA256:"), 50);
  for (const char* command : {"upload", "test-connection"}) {
    SCOPED_TRACE(command);
    const auto r = Run({command, "--config", "neu"});
    EXPECT_EQ(r.exitCode, 1);
    // The line break right after the address makes sure the suggested command ends there.
    EXPECT_NE(r.err.find("brevantis hostkey show " + Address() + "\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("brevantis hostkey trust " + Address() + " " + fingerprint.substr(0, fingerprint.find('\n'))),
              std::string::npos)
        << r.err;
  }
  // Once trusted, the hint is gone with the failure. (The upload itself has
  // nothing to publish here: the folder holds no METS file that lists a.tif.)
  TrustKey();
  EXPECT_EQ(Run({"test-connection", "--config", "neu"}).exitCode, 0);
  const auto upload = Run({"upload", "--config", "neu"});
  EXPECT_EQ(upload.err.find("brevantis hostkey"), std::string::npos) << upload.err;
}

// Two stored configurations differ in name, id and password. One proves the successful path, the
// other the error, and both ways of naming a configuration are used.
TEST_P(TransferCli, UploadAndTestConnectionCommandsUseAStoredConfiguration) {
  TrustKey();
  const fs::path images = scratch_ / "Bilder" / "B_7";
  WriteFile(images / "s1" / "a.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "aaaa");
  // The length 4 keeps the zero byte of the TIFF signature. Without it the string would end after
  // "II*" and the content would not start as a TIFF does.
  WriteFile(images / "sub" / "b.tiff", std::string("II*\0", 4) + "bb");
  // Not listed by any METS file: stays at home.
  WriteFile(images / "notizen.txt", "intern");
  // The lambda returns nothing, which ASSERT_EQ requires of the function it stands in.
  auto store = [&](const std::string& name, const std::string& id, const std::string& password) {
    json settings = {{"batch", false}, {"ead", "<ead/>"}, {"internetdir", "https://example.org/b"},
                     {"imagefolder", images.string()}, {"FTPConn", Connection(password)}};
    const auto r = Run({"call", "NewConfig", json{{"config", settings}, {"name", name}, {"id", id}}.dump()});
    ASSERT_EQ(r.out, "true\n") << r.err;
  };
  store("gut", "6f1c3f0e-9a7b-4c2d-8e5f-0a1b2c3d4e5f", user_->password());
  store("falsch", "7f1c3f0e-9a7b-4c2d-8e5f-0a1b2c3d4e5f", "wrong-password");

  const auto tested = Run({"test-connection", "--config", "gut"});
  EXPECT_EQ(tested.exitCode, 0) << tested.err;
  // The configuration says "up", but the answer names the full path on the server, so a user can
  // see where files would go.
  EXPECT_EQ(tested.out, "FTP Verbindung erfolgreich\nZiel auf dem Server: " + (user_->home() / "up").string() + "\n");
  // Here the configuration is picked by its id, yet the error below calls it by its name.
  const auto refused = Run({"test-connection", "--config", "7f1c3f0e-9a7b-4c2d-8e5f-0a1b2c3d4e5f"});
  EXPECT_EQ(refused.exitCode, 1);
  // rfind with position 0 compares the beginning of the text and nothing after it, so it serves as
  // a starts-with test.
  EXPECT_EQ(refused.err.rfind("brevantis: Konfiguration „falsch“: Verbindung zu ", 0), 0u) << refused.err;
  // The closing words are the FTP server's own reply. An SFTP login fails with other words, so
  // only the beginning is checked for it.
  if (!GetParam()) EXPECT_THAT(refused.err, ::testing::EndsWith(" fehlgeschlagen: 530 Login incorrect.\n"));

  const auto uploaded = Run({"upload", "--config", "gut"});
  ASSERT_EQ(uploaded.exitCode, 0) << uploaded.err;
  EXPECT_EQ(uploaded.out, "FTP-Upload erfolgreich\n");
  // A job that is not a batch is stored below the name of its image folder, here B_7.
  EXPECT_EQ(ReadFile(user_->home() / "up/B_7/s1/a.jpg"), ReadFile(images / "s1" / "a.jpg"));
  EXPECT_EQ(ReadFile(user_->home() / "up/B_7/sub/b.tiff"), ReadFile(images / "sub" / "b.tiff"));
  EXPECT_FALSE(fs::exists(user_->home() / "up/B_7/notizen.txt"));

  const auto missing = Run({"upload", "--config", "gibt es nicht"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("Keine Konfiguration"), std::string::npos);
}

// The run's own record cannot be stored: an upload that sent every file
// still fails and says why. From the page's operation the database is held
// by another process; from the command line the disk is full.
TEST_P(TransferCli, AnUploadWhoseLogCannotBeStoredFails) {
  TrustKey();
  const fs::path images = scratch_ / "Bilder" / "B_7";
  WriteFile(images / "s1" / "a.jpg", std::string("\xFF\xD8\xFF\xE0", 4) + "aaaa");
  const json config = {{"config",
                        {{"batch", false}, {"ead", "<ead/>"}, {"internetdir", "https://example.org/b"},
                         {"imagefolder", images.string()}, {"FTPConn", Connection(user_->password())}}},
                       {"name", "gut"},
                       {"id", "6f1c3f0e-9a7b-4c2d-8e5f-0a1b2c3d4e5f"}};
  ASSERT_EQ(Run({"call", "NewConfig", config.dump()}).out, "true\n");
  {
    // Opening the database file and locking it with flock lets this test play the other process.
    // The configuration had to be stored before, as that writes to the same file.
    const int held = ::open((scratch_ / "apphome" / "config.db").c_str(), O_RDWR);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // The program has to run while the lock is held. Closing the descriptor afterwards releases it
    // for the commands that follow.
    const auto fromPage = Run({"call", "UploadFTP", config.dump()});
    ::close(held);
    EXPECT_EQ(fromPage.exitCode, 1) << fromPage.out << fromPage.err;
    EXPECT_THAT(fromPage.err, ::testing::HasSubstr("Das Protokoll dieses Laufs konnte nicht gespeichert werden"));
    // The image did arrive, so the failure above is about the missing record and not about the
    // transfer.
    EXPECT_EQ(ReadFile(user_->home() / "up/B_7/s1/a.jpg"), ReadFile(images / "s1" / "a.jpg"));
  }

  SmallDisk disk(scratch_ / "disk");
  // The first half has already been checked at this point; only the second one needs a mounted
  // disk.
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs needs the right to mount";
  const fs::path home = scratch_ / "disk" / "home";
  fs::create_directories(home);
  // Storing the configuration takes space itself, so it comes before the disk is filled.
  ASSERT_EQ(RunBrevantis(home, {"call", "NewConfig", config.dump()}, env_).out, "true\n");
  // The first half left its copy on the server. An unchanged file is not sent again, so without
  // this removal the last check would be met by the old copy.
  fs::remove_all(user_->home() / "up/B_7");
  disk.FillLeaving(0);
  // Run() is tied to apphome; this run needs the home on the full disk.
  const auto fromCommand = RunBrevantis(home, {"upload", "--config", "gut"}, env_);
  EXPECT_EQ(fromCommand.exitCode, 1) << fromCommand.out << fromCommand.err;
  EXPECT_THAT(fromCommand.err, ::testing::HasSubstr("Das Protokoll dieses Laufs konnte nicht gespeichert werden"));
  EXPECT_THAT(fromCommand.out, ::testing::Not(::testing::HasSubstr("FTP-Upload erfolgreich")));
  EXPECT_EQ(ReadFile(user_->home() / "up/B_7/s1/a.jpg"), ReadFile(images / "s1" / "a.jpg"));
}

// The executable in the background, its output streams in files.
class Background {
 public:
  // Builds argument list and environment as strings, then passes pointers to them to posix_spawn
  // and returns without waiting. Values in env win over inherited ones.
  Background(const fs::path& home, const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
             const fs::path& out) {
    std::vector<std::string> argv{BREVANTIS_EXE, "--home", home.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
      const std::string var = *e;
      // A variable that env sets as well is left out here. With HOME in env, an inherited
      // "HOME=..." is dropped, so the child does not get two entries of one name.
      if (!env.count(var.substr(0, var.find('=')))) vars.push_back(var);
    }
    for (const auto& [name, value] : env) vars.push_back(name + "=" + value);
    // These hold pointers into the strings of argv and vars, so neither vector may change from
    // here until the spawn. Both lists must end in a null pointer, which is how the child finds
    // their end.
    std::vector<char*> args_, env_;
    for (auto& a : argv) args_.push_back(a.data());
    args_.push_back(nullptr);
    for (auto& v : vars) env_.push_back(v.data());
    env_.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The order counts: descriptor 1 is opened on the file first, then 2 becomes a duplicate of
    // it. Both streams share one file position and do not overwrite each other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // posix_spawn returns an error number instead of setting errno. With pid_ at -1 the destructor
    // has nothing to end.
    if (posix_spawn(&pid_, args_[0], &actions, nullptr, args_.data(), env_.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  // A failed assertion can leave the test before Wait(). The child is then killed, and waitpid
  // collects it so that no zombie remains.
  ~Background() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  void Signal(int signal) const { kill(pid_, signal); }
  // The exit status; -1 when it ended by a signal.
  int Wait() {
    int status = 0;
    waitpid(pid_, &status, 0);
    // Once collected, the number may be given to another process, so the destructor must not
    // signal it any more.
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  // Positive only while a started child has not been collected.
  pid_t pid_ = -1;
};

// A small file is sent in full, then a large one is interrupted on its way. The partial copy must
// be gone, the log stored, and a later upload must complete the tree.
TEST_P(TransferCli, InterruptStopsTheRunningFileRemovesItAndWritesTheLog) {
  TrustKey();
  const fs::path images = scratch_ / "Bilder" / "B_9";
  WriteFile(images / "s" / "a.tiff", std::string("II*\0", 4) + "aaaa");
  {
    // 200 MiB give the interrupt time to arrive while the file is still being sent.
    std::ofstream big(images / "s" / "big.tiff", std::ios::binary);
    std::string block(1 << 20, '\0');
    for (int i = 0; i < 200; ++i) {
      // j is a multiple of 4096 and adds nothing to the low byte, so block i is marked with i
      // every 4096 bytes. As 200 is below 256, no two blocks are alike and a misplaced one shows
      // up in the comparison.
      for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
      if (i == 0) block.replace(0, 4, std::string("II*\0", 4));
      big.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
  }
  json settings = {{"batch", false}, {"ead", "<ead/>"}, {"internetdir", "https://example.org/b"},
                   {"imagefolder", images.string()}, {"FTPConn", Connection(user_->password())}};
  const auto stored = Run({"call", "NewConfig", json{{"config", settings}, {"name", "gross"}, {"id", "8f1c3f0e-9a7b-4c2d-8e5f-0a1b2c3d4e5f"}}.dump()});
  ASSERT_EQ(stored.out, "true\n") << stored.err;

  const fs::path remote = user_->home() / "up" / "B_9" / "s" / "big.tiff";
  std::map<std::string, std::string> env = env_;
  env.emplace("XDG_CONFIG_HOME", (scratch_ / "apphome" / ".config").string());
  // With one connection the files go one after the other, so a.tiff can be expected complete when
  // big.tiff is interrupted.
  Background upload(scratch_ / "apphome", {"upload", "--config", "gross", "--parallel", "1"}, env, scratch_ / "out.txt");
  // Interrupt once the big file is on its way.
  for (int i = 0; i < 4000 && !(fs::exists(remote) && fs::file_size(remote) > 0); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The wait above gives up after 4000 rounds of 5 ms, about 20 seconds, so the file may still be
  // missing here.
  ASSERT_TRUE(fs::exists(remote));
  // A file already complete would mean the interrupt comes too late to test anything.
  ASSERT_LT(fs::file_size(remote), 200u << 20);
  upload.Signal(SIGINT);
  const int exitCode = upload.Wait();
  const std::string output = ReadFile(scratch_ / "out.txt");
  // 130 is 128 plus 2, the number of SIGINT. The program exits with it by its own doing; death by
  // the signal would make Wait() return -1.
  EXPECT_EQ(exitCode, 130) << output;
  EXPECT_NE(output.find("Upload abgebrochen\n"), std::string::npos) << output;
  EXPECT_FALSE(fs::exists(remote));
  EXPECT_EQ(ReadFile(user_->home() / "up" / "B_9" / "s" / "a.tiff"), std::string("II*\0", 4) + "aaaa");

  // A new process reads the log, so the interrupted one must have written it to disk before it
  // ended.
  const auto logs = Run({"call", "GetAllLogs"});
  ASSERT_EQ(logs.exitCode, 0) << logs.err;
  EXPECT_NE(logs.out.find("Fehler bei der Dateiübertragung"), std::string::npos) << logs.out;

  const auto again = Run({"upload", "--config", "gross"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(fs::file_size(remote), 200u << 20);
  EXPECT_TRUE(ReadFile(remote) == ReadFile(images / "s" / "big.tiff"));
}

// Runs every TransferCli test once per protocol and gives the runs readable names in place of 0
// and 1.
INSTANTIATE_TEST_SUITE_P(Protocols, TransferCli, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Sftp" : "Ftps"; });

// Needs no login, just an SSH server and its key. The steps build on each other: the key is
// unknown, a wrong fingerprint changes nothing, the right one is stored, and then the key is
// known.
TEST(HostKeyCli, ShowTrustOnlyTheExactFingerprint) {
  if (auto reason = SkipReason(); !reason.empty()) GTEST_SKIP() << reason;
  TempDir scratch{TempDir::Access::Everyone};
  Sshd sshd(scratch / "sshd");
  const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (scratch / "config").string()},
                                                  {"HOME", (scratch / "userhome").string()}};
  fs::create_directories(scratch / "apphome");
  auto run = [&](const std::vector<std::string>& args) { return RunBrevantis(scratch / "apphome", args, env); };
  const std::string address = "127.0.0.1:" + std::to_string(sshd.port);

  const auto shown = run({"hostkey", "show", address});
  ASSERT_EQ(shown.exitCode, 0) << shown.err;
  std::istringstream out(shown.out);
  std::string type, fingerprint, state;
  out >> type >> fingerprint >> state;
  EXPECT_EQ(type, "ssh-ed25519");
  EXPECT_EQ(state, "unbekannt");

  // This has the form of a fingerprint but does not belong to the server's key. The error must
  // name the real one, and no known_hosts file may appear.
  const auto wrong = run({"hostkey", "trust", address, "SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA"});
  EXPECT_EQ(wrong.exitCode, 1);
  EXPECT_NE(wrong.err.find(fingerprint), std::string::npos) << wrong.err;
  EXPECT_FALSE(fs::exists(scratch / "config/brevantis/known_hosts"));

  const auto trusted = run({"hostkey", "trust", address, fingerprint});
  EXPECT_EQ(trusted.exitCode, 0) << trusted.err;
  // known_hosts writes a host with a port other than 22 as "[host]:port".
  EXPECT_NE(ReadFile(scratch / "config/brevantis/known_hosts").find("[127.0.0.1]:" + std::to_string(sshd.port)),
            std::string::npos);
  const auto again = run({"hostkey", "show", address});
  // The leading line break matters: "bekannt" alone would also be found inside "unbekannt".
  EXPECT_NE(again.out.find("\nbekannt\n"), std::string::npos) << again.out;

  // An address whose port is no number is a usage error with code 2, apart from the 1 of a failed
  // operation.
  EXPECT_EQ(run({"hostkey", "show", "127.0.0.1:abc"}).exitCode, 2);
}

}  // namespace
}  // namespace brevantis::testing
