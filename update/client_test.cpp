// The release client against a real HTTPS host on loopback, with releases
// made and signed by the publisher's tool.
#include "update/client.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "update/env_file.hpp"
#include "update/release_settings.hpp"
#include "update/signature.hpp"
#include "testsupport/release_host.hpp"

namespace brevantis::update {
namespace {

namespace fs = std::filesystem;
using testing::FilesIn;
using testing::ReleaseHost;
using brevantis::testing::ReadFile;
using brevantis::testing::TempDir;
using brevantis::testing::WriteFile;

// Stands in for the program and its publisher: a signing host on loopback, a scratch folder, and
// settings such as a running program would hold. A test publishes a release, may tamper with what
// the host serves, then calls CheckForRelease and, for the install tests, passes the result to
// InstallRelease. Tests change their own copy of settings, since gtest builds a new fixture object
// for each test.
class ReleaseClient : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's certificate comes from a test authority, so a check fails unless this variable
    // names its CA file. It belongs to the whole process, which is why TearDown removes it again.
    setenv("BREVANTIS_EXTRA_CA_FILE", host.CaFile().c_str(), 1);
    // The identifiers are read from the settings built into the program, so a malformed built-in
    // file fails here, before any test body runs.
    auto env = ParseEnvFile(*BuiltInReleaseSettings());
    ASSERT_TRUE(env.ok());
    ASSERT_TRUE(TakeIdentifiers(*env, settings).ok());
    settings.baseUrl = host.Url();
    settings.platform = BuiltPlatform("stable");
    // Lies just below the 0.8.0 that most tests publish, so that release counts as newer.
    settings.currentVersion = "0.7.4";
    settings.publicKey = TEST_RELEASE_PUBKEY;
    WriteFile(dir / "build" / "brevantis-next", "#!/bin/sh\necho new program\n");
  }
  void TearDown() override { unsetenv("BREVANTIS_EXTRA_CA_FILE"); }

  // Returns the folder the release was written to; tests edit manifest.json, its signature and the
  // artifact there to change what the client downloads.
  fs::path Publish(ReleaseHost::Options options) { return host.Publish(dir / "build" / "brevantis-next", options); }
  // The folder where this program looks for its releases.
  fs::path OwnFolder() const {
    // The same path as in ReleaseFolderUrl, but on the host's disk. Tests move a release made for
    // another channel or platform here, so that the client finds it where it looks for its own.
    return host.Root() / settings.account / settings.product / "stable" / (settings.platform.os + "-" + settings.platform.arch);
  }
  // A program file to replace, in a folder of its own.
  fs::path Program() {
    const fs::path exe = dir / "app" / "brevantis";
    WriteFile(exe, "old program bytes");
    // A mode unlike the usual 0644 or 0755, so the install test can tell that the bits were
    // carried over and not set to a default.
    chmod(exe.c_str(), 0750);
    return exe;
  }

  TempDir dir;
  // Declared after dir because its root lies inside it: dir must exist when the host is built, and
  // members are destroyed in reverse order, so the host goes before its folder.
  ReleaseHost host{dir / "host", RELEASE_SCRIPT, TEST_RELEASE_KEY};
  ClientSettings settings;
};

TEST_F(ReleaseClient, FindsANewerSignedReleaseForItsPlatform) {
  Publish({.version = "0.8.0"});
  auto found = CheckForRelease(settings);
  ASSERT_TRUE(found.ok()) << found.error();
  // Two layers are checked here and in the other tests: ok() says the check itself worked,
  // has_value() that it found something newer.
  ASSERT_TRUE(found->has_value());
  const Release& r = **found;
  EXPECT_EQ(r.manifest.version, "0.8.0");
  EXPECT_EQ(r.manifest.channel, "stable");
  EXPECT_EQ(r.manifest.artifact.size, ReadFile(dir / "build" / "brevantis-next").size());
  EXPECT_EQ(r.artifactUrl, ReleaseFolderUrl(settings) + r.manifest.artifact.name);
}

TEST_F(ReleaseClient, AnswersNoneForTheSameOrAnOlderVersion) {
  // The equal version, a lower one, and a pre-release of the current one: by semantic versioning
  // 0.7.4-rc.1 sorts before 0.7.4. None of the three may be an error, just an empty answer.
  for (const char* version : {"0.7.4", "0.7.3", "0.7.4-rc.1"}) {
    Publish({.version = version});
    auto found = CheckForRelease(settings);
    ASSERT_TRUE(found.ok()) << version << ": " << found.error();
    EXPECT_FALSE(found->has_value()) << version;
  }
}

// Each case brings the host into one bad state and names the text its error must contain. Matching
// the text matters: a bare failure would also pass if the client stopped for an unrelated reason,
// such as a failed download.
TEST_F(ReleaseClient, RejectsWhatItCannotTrust) {
  struct Case {
    const char* what;
    std::function<void()> prepare;
    std::string says;  // in the error text
  };
  const std::string folder = ReleaseFolderUrl(settings);
  const Case cases[] = {
      {"manifest changed after signing",
       [&] {
         const fs::path f = Publish({.version = "0.8.0"});
         std::string text = ReadFile(f / "manifest.json");
         // The replacement has the same length and an even higher version, so the manifest stays
         // well formed and would be offered if the signature were not checked against these exact
         // bytes.
         text.replace(text.find("0.8.0"), 5, "9.8.0");
         WriteFile(f / "manifest.json", text);
       },
       "Die Signatur der Release-Beschreibung stimmt nicht"},
      {"no signature", [&] { fs::remove(Publish({.version = "0.8.0"}) / "manifest.json.sig"); },
       "Der Download von „" + folder +
           "manifest.json.sig“ ist fehlgeschlagen: die Datei gibt es dort nicht (HTTP-Status 404)"},
      {"empty signature", [&] { WriteFile(Publish({.version = "0.8.0"}) / "manifest.json.sig", "\n"); },
       "Die Signatur der Release-Beschreibung stimmt nicht"},
      {"signature of another manifest",
       [&] {
         // Both releases land in the same folder, so the signature of 0.8.0 has to be read before
         // 0.9.0 is published over it. Put back afterwards, it is a genuine signature by the right
         // key, but over other bytes.
         const fs::path f = Publish({.version = "0.8.0"});
         const std::string sig = ReadFile(f / "manifest.json.sig");
         Publish({.version = "0.9.0"});
         WriteFile(f / "manifest.json.sig", sig);
       },
       "Die Signatur der Release-Beschreibung stimmt nicht"},
      {"another channel",
       [&] {
         // The signature stays valid after the move, because it covers the manifest and not the
         // folder. What gives the release away is the channel written inside the manifest.
         const fs::path f = Publish({.version = "0.8.0", .channel = "beta"});
         host.Move(f, OwnFolder());
       },
       "Die Release-Beschreibung gilt für den Kanal „beta“, nicht für „stable“"},
      {"another platform",
       [&] {
         const fs::path f = Publish({.version = "0.8.0", .os = "windows"});
         host.Move(f, OwnFolder());
       },
       "Die Release-Beschreibung gilt für die Plattform „windows-" + settings.platform.arch + "“, nicht für „" +
           settings.platform.os + "-" + settings.platform.arch + "“"},
      {"another architecture",
       [&] {
         // The expected text stops after the release's platform; the case before this one already
         // covers the full sentence.
         const fs::path f = Publish({.version = "0.8.0", .arch = "riscv64"});
         host.Move(f, OwnFolder());
       },
       "Die Release-Beschreibung gilt für die Plattform „" + settings.platform.os + "-riscv64“"},
      {"expired",
       [&] {
         const fs::path f = Publish({.version = "0.8.0"});
         std::string text = ReadFile(f / "manifest.json");
         // The searched text is 12 characters long, so at is the first character of the value; the
         // 20 characters replaced are a whole timestamp of the form 2020-01-01T00:00:00Z.
         const size_t at = text.find("\"expires\": \"") + 12;
         text.replace(at, 20, "2020-01-01T00:00:00Z");
         WriteFile(f / "manifest.json", text);
         // Signed again after the edit. Without this the case would end at the signature error and
         // the expiry would not be tested.
         host.Sign(f);
       },
       "Die Release-Beschreibung ist abgelaufen (gültig bis " + FormatLocal(*Timestamp::Parse("2020-01-01T00:00:00Z")) +
           ")"},
      {"another product, signed",
       [&] {
         const fs::path f = Publish({.version = "0.8.0"});
         std::string text = ReadFile(f / "manifest.json");
         const size_t at = text.find("\"product\": \"") + 12;
         // 36 characters is the length of a UUID, so the edit swaps the whole identifier and
         // leaves the JSON intact. CheckApplies does not compare account or product, so this case
         // covers a check made elsewhere in the client.
         text.replace(at, 36, "00000000-0000-4000-8000-000000000000");
         WriteFile(f / "manifest.json", text);
         host.Sign(f);
       },
       "Die Release-Beschreibung gilt für ein anderes Konto oder Produkt"},
      {"not JSON",
       [&] {
         const fs::path f = Publish({.version = "0.8.0"});
         WriteFile(f / "manifest.json", "version=0.8.0\n");
         // With a valid signature over text that is not JSON, the failure has to come from
         // Manifest::Parse.
         host.Sign(f);
       },
       "Die Release-Beschreibung ist kein JSON-Objekt"},
      {"manifest too large",
       [&] {
         const fs::path f = Publish({.version = "0.8.0"});
         // One byte over the limit, 65537 spaces. The file is not signed again, so the expected
         // message also shows that the size is judged before the signature.
         WriteFile(f / "manifest.json", std::string(kMaxManifestBytes + 1, ' '));
       },
       "Die Datei „" + folder + "manifest.json“ ist größer als " + std::to_string(kMaxManifestBytes) + " Bytes"},
      {"nothing published", [] {}, "(HTTP-Status 404)"},
  };
  for (const auto& c : cases) {
    // Clears what the previous case left on the host. The last case publishes nothing and relies
    // on this to get its 404.
    fs::remove_all(host.Root() / settings.account);
    c.prepare();
    auto found = CheckForRelease(settings);
    ASSERT_FALSE(found.ok()) << c.what;
    EXPECT_NE(found.error().find(c.says), std::string::npos) << c.what << ": " << found.error();
  }
}

TEST_F(ReleaseClient, FailsWithoutAReachableHostOrWithAnotherKey) {
  Publish({.version = "0.8.0"});
  ClientSettings other = settings;
  // A port on which no server has been started, so the connection itself fails.
  other.baseUrl = "https://127.0.0.1:" + std::to_string(brevantis::testing::FreePort());
  EXPECT_FALSE(CheckForRelease(other).ok());

  // The project's own key did not sign the test release.
  other = settings;
  // A build may use the test key as its default key. In that case the default cannot serve as the
  // key that did not sign, and the setting is left without one.
  other.publicKey = std::string(TEST_RELEASE_PUBKEY) == BREVANTIS_DEFAULT_PUBKEY ? "" : BREVANTIS_DEFAULT_PUBKEY;
  EXPECT_FALSE(CheckForRelease(other).ok());

  // The host's certificate is not trusted without the test authority.
  unsetenv("BREVANTIS_EXTRA_CA_FILE");
  // Uses the unchanged settings, which fit the published release, so the missing authority is the
  // one thing left to make this fail. TearDown unsets the variable a second time, which has no
  // effect.
  EXPECT_FALSE(CheckForRelease(settings).ok());
}

TEST_F(ReleaseClient, AnOlderManifestAfterANewerOneIsNoUpdate) {
  settings.seenVersionFile = dir / "config" / "release_seen";
  Publish({.version = "0.9.0"});
  // Nothing is installed in this test: a successful check alone is enough to record 0.9.0 as seen.
  auto newest = CheckForRelease(settings);
  ASSERT_TRUE(newest.ok()) << newest.error();
  ASSERT_TRUE(newest->has_value());
  // The host offers the older release again, signed and not expired.
  fs::remove_all(host.Root() / settings.account);
  Publish({.version = "0.8.0"});
  auto replayed = CheckForRelease(settings);
  ASSERT_TRUE(replayed.ok()) << replayed.error();
  // The current version is still 0.7.4, so 0.8.0 would count as newer; the recorded 0.9.0 is what
  // turns the answer into none. It is not an error, as the manifest itself is in order.
  EXPECT_FALSE(replayed->has_value());
  // The older release must not lower the record, or a second attempt with 0.8.0 would be accepted.
  EXPECT_EQ(ReadFile(settings.seenVersionFile), "0.9.0\n");
  // Without the memory it would have been offered.
  settings.seenVersionFile.clear();
  auto forgotten = CheckForRelease(settings);
  ASSERT_TRUE(forgotten.ok()) << forgotten.error();
  EXPECT_TRUE(forgotten->has_value());
}

TEST_F(ReleaseClient, DuringAChangeOfKeyEitherKeyIsBelieved) {
  Publish({.version = "0.8.0"});
  // The key that signed stands second, so the client has to go on after the first key fails to
  // match.
  settings.publicKey = std::string(BREVANTIS_DEFAULT_PUBKEY) + "\n" + TEST_RELEASE_PUBKEY;
  auto found = CheckForRelease(settings);
  ASSERT_TRUE(found.ok()) << found.error();
  EXPECT_TRUE(found->has_value());
}

// A host on loopback that answers every request with a header promising
// 100,000 bytes and then sends one byte every 300 ms.
class TricklingHost {
 public:
  // The address leaves the port at 0, so the system picks a free one and getsockname reads it
  // back. The socket is listening before the thread starts and before Url() can be called, so a
  // client's connection is queued even if Serve has not reached accept yet.
  TricklingHost() {
    listener_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    listen(listener_, 8);
    socklen_t length = sizeof address;
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // stop_ is set first so that Serve leaves its loops; shutdown then wakes an accept that is still
  // blocked, as it does on Linux. The join comes last and may wait for the current 300 ms pause.
  // Destroying a std::thread that is still joinable would end the process.
  ~TricklingHost() {
    stop_ = true;
    shutdown(listener_, SHUT_RDWR);
    close(listener_);
    thread_.join();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  // Serves one client at a time. When a client gives up and closes its end, send soon fails, and
  // the loop returns to accept the next one; the test needs this for its second download.
  void Serve() {
    while (!stop_) {
      const int client = accept(listener_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      std::string head;
      // Reads up to the blank line that ends an HTTP request header, which may arrive in several
      // pieces.
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        head.append(buffer, static_cast<size_t>(n));
      }
      const std::string header = "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n";
      // MSG_NOSIGNAL makes a send to a closed connection return an error; otherwise SIGPIPE would
      // end the whole test program as soon as the client hangs up.
      bool open = send(client, header.data(), header.size(), MSG_NOSIGNAL) > 0;
      while (open && !stop_) {
        // About three bytes a second: the promised 100,000 bytes would take over eight hours, yet
        // the connection is never silent for long. A limit on idle time alone would not catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        open = send(client, "x", 1, MSG_NOSIGNAL) == 1;
      }
      close(client);
    }
  }
  int listener_ = -1;
  int port_ = 0;
  // Written by the thread that destroys the host and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST_F(ReleaseClient, AHostSendingATrickleIsGivenUpOnWithItsReason) {
  TricklingHost slow;
  settings.baseUrl = slow.Url();
  // Shortened from 30 seconds to keep the test quick. Some six bytes arrive in this time, far from
  // the whole answer.
  settings.manifestDeadlineSeconds = 2;
  auto found = CheckForRelease(settings);
  ASSERT_FALSE(found.ok());
  EXPECT_NE(found.error().find("keine vollständige Antwort innerhalb von 2 Sekunden"), std::string::npos)
      << found.error();

  // The slow host cannot deliver a manifest, so one is written by hand and given straight to
  // InstallRelease. Its size equals the promised Content-Length and it expires in 2099, so neither
  // of these can be the reason for the failure.
  auto manifest = Manifest::Parse(R"({"account":")" + settings.account + R"(","product":")" + settings.product +
                                  R"(","version":"0.8.0","channel":"stable","os":")" + settings.platform.os +
                                  R"(","arch":")" + settings.platform.arch +
                                  R"(","created":"2025-05-13T10:58:00Z","expires":"2099-01-01T00:00:00Z",
      "artifact":{"name":"a","size":100000,"sha256":"0000000000000000000000000000000000000000000000000000000000000000"}})");
  ASSERT_TRUE(manifest.ok()) << manifest.error();
  // The host's three or so bytes a second lie far below 1000, so the artifact's rate limit must
  // trip after the two-second window. The artifact has no overall deadline, unlike the manifest.
  settings.artifactMinBytesPerSecond = 1000;
  settings.artifactRateWindowSeconds = 2;
  const fs::path exe = Program();
  const Status installed = InstallRelease(settings, Release{*manifest, slow.Url() + "/a"}, exe);
  ASSERT_FALSE(installed.ok());
  EXPECT_NE(installed.error().find("der Server sendet zu langsam (weniger als 1000 Bytes pro Sekunde über 2 Sekunden)"),
            std::string::npos)
      << installed.error();
  EXPECT_EQ(ReadFile(exe), "old program bytes");
}

TEST(ReleaseAddress, AllowsPlainHttpOnlyOnLoopback) {
  for (const char* ok : {"https://releases.example.org", "https://releases.example.org/brevantis/",
                         "http://127.0.0.1:8080", "http://localhost:8080/r", "http://[::1]:8080"})
    EXPECT_TRUE(CheckBaseUrl(ok).ok()) << ok;
  for (const char* bad : {"", "http://releases.example.org", "http://10.0.0.1", "ftp://127.0.0.1/",
                          "file:///tmp/releases", "releases.example.org", "http://127.0.0.1.example.org/"})
    EXPECT_FALSE(CheckBaseUrl(bad).ok()) << bad;
}

TEST(ReleaseIdentifiers, MustBothBeUuids) {
  const std::string a = "8fb4ee3b-b793-488a-bda6-54524c0344bf";
  ClientSettings s;
  EXPECT_TRUE(TakeIdentifiers({{kAccountKey, a}, {kProductKey, a}}, s).ok());
  EXPECT_FALSE(TakeIdentifiers({{kAccountKey, a}}, s).ok());
  EXPECT_FALSE(TakeIdentifiers({{kProductKey, a}}, s).ok());
  // Both keys are present here, but the second value is not a UUID, so presence alone does not
  // pass.
  EXPECT_FALSE(TakeIdentifiers({{kAccountKey, a}, {kProductKey, "brevantis"}}, s).ok());
}

TEST(ReleaseKey, BuiltInDefaultIsA2048BitRsaKeyLine) {
  EXPECT_EQ(std::string(BREVANTIS_DEFAULT_PUBKEY).size(), 604u);
  EXPECT_TRUE(CheckPublicKeyLine(BREVANTIS_DEFAULT_PUBKEY).ok());
  EXPECT_FALSE(CheckPublicKeyLine("bm90IGEga2V5").ok());
}

TEST_F(ReleaseClient, InstallsTheCheckedArtifactAndKeepsThePreviousFile) {
  Publish({.version = "0.8.0"});
  auto found = CheckForRelease(settings);
  ASSERT_TRUE(found.ok() && found->has_value()) << found.error();
  const fs::path exe = Program();

  ASSERT_TRUE(InstallRelease(settings, **found, exe).ok());
  EXPECT_EQ(ReadFile(exe), ReadFile(dir / "build" / "brevantis-next"));
  EXPECT_EQ(ReadFile(exe.string() + ".previous"), "old program bytes");
  struct stat info {};
  ASSERT_EQ(stat(exe.c_str(), &info), 0);
  // The mask drops the file type from st_mode and keeps the permission bits, which must be those
  // Program() gave the old file.
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // The full listing also shows that no temporary download file stays beside the program.
  EXPECT_EQ(FilesIn(exe.parent_path()), (std::vector<std::string>{"brevantis", "brevantis.previous"}));
}

// The artifact is exchanged after the check has accepted the manifest, so InstallRelease alone has
// to notice. Each case expects its own message, and the program's folder must end up as it began.
TEST_F(ReleaseClient, LeavesTheProgramAloneWhenTheArtifactDoesNotMatch) {
  struct Case {
    const char* what;
    std::string artifact;  // served instead of the signed one
    std::string says;      // in the error text, after the artifact's address
  };
  const std::string signedBytes = ReadFile(dir / "build" / "brevantis-next");
  const std::string size = std::to_string(signedBytes.size());
  std::string sameSize = signedBytes;
  // The script begins with '#', so this changes one byte and keeps the length: the size check
  // passes and the SHA-256 has to find the difference.
  sameSize[0] = 'X';
  const Case cases[] = {
      {"other bytes of the same size", sameSize, "“ stimmt nicht mit der Release-Beschreibung überein"},
      {"longer", signedBytes + "tail", "“ ist größer, als die Release-Beschreibung angibt (" + size + " Bytes)"},
      {"shorter", signedBytes.substr(0, signedBytes.size() - 1),
       "“ hat " + std::to_string(signedBytes.size() - 1) + " Bytes, die Release-Beschreibung nennt " + size},
      {"missing", "", "“ ist fehlgeschlagen: die Datei gibt es dort nicht (HTTP-Status 404)"},
  };
  for (const auto& c : cases) {
    const fs::path folder = Publish({.version = "0.8.0"});
    auto found = CheckForRelease(settings);
    ASSERT_TRUE(found.ok() && found->has_value()) << found.error();
    const fs::path artifact = folder / (*found)->manifest.artifact.name;
    // The missing case deletes the file; writing its empty artifact text would serve a file of 0
    // bytes instead of a 404.
    if (std::string(c.what) == "missing") fs::remove(artifact); else WriteFile(artifact, c.artifact);
    const fs::path exe = Program();

    const Status installed = InstallRelease(settings, **found, exe);
    ASSERT_FALSE(installed.ok()) << c.what;
    EXPECT_NE(installed.error().find("„" + (*found)->artifactUrl + c.says), std::string::npos)
        << c.what << ": " << installed.error();
    EXPECT_EQ(ReadFile(exe), "old program bytes") << c.what;
    // Not even a .previous copy may exist, so the old file must not be set aside before the
    // download has been checked.
    EXPECT_EQ(FilesIn(exe.parent_path()), std::vector<std::string>{"brevantis"}) << c.what;
  }
}

TEST_F(ReleaseClient, DoesNotInstallAReleaseThatExpiredSinceTheCheck) {
  Publish({.version = "0.8.0"});
  auto found = CheckForRelease(settings);
  ASSERT_TRUE(found.ok() && found->has_value());
  Release stale = **found;
  // Expiry at the start of 1970 in a copy of an otherwise installable release. No signature is
  // checked against this changed struct; InstallRelease has to compare the expiry with the clock
  // itself.
  stale.manifest.expires.unixSeconds = 0;
  const fs::path exe = Program();
  EXPECT_FALSE(InstallRelease(settings, stale, exe).ok());
  EXPECT_EQ(ReadFile(exe), "old program bytes");
}

}  // namespace
}  // namespace brevantis::update
