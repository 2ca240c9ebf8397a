// Parts of the transfer that need no server: port text, the SFTP position,
// the remote root, the settings check, known host keys and the progress pace.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "base/base64.hpp"
#include "testsupport/files.hpp"
#include "testsupport/process.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"
#include "transfer/connection_reason.hpp"
#include "transfer/curl_session.hpp"
#include "transfer/ftp.hpp"
#include "transfer/ftp_client.hpp"
#include "transfer/ftp_listing.hpp"
#include "transfer/host_keys.hpp"
#include "transfer/sftp.hpp"
#include "transfer/upload.hpp"

namespace brevantis::transfer {
namespace {

namespace fs = std::filesystem;
using namespace testing;

// The whole text has to be a decimal number with an optional sign. Blanks, trailing letters, a
// bare "+" and a number too large for 64 bits all fall back to 21, while "-5" passes through,
// since the range is not checked here.
TEST(ParsePort, DecimalTextOr21) {
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"2121", 2121}, {"22", 22},  {"+990", 990},  {"-5", -5},
      {"", 21},       {"abc", 21}, {"21 ", 21},    {" 22", 21},
      {"2x", 21},     {"+", 21},   {"99999999999999999999", 21}, {"0x16", 21},
  };
  for (const auto& [text, port] : cases) EXPECT_EQ(ParsePort(text), port) << '"' << text << '"';
}

// Flips the flag on one shared connection object and looks at the concrete type behind Connector.
// The port "abc" also shows that the text goes through the fallback: the SFTP client ends up with
// 21.
TEST(NewFTPClient, PicksTheClientBySshFlag) {
  auto conn = std::make_shared<FTPConn>();
  conn->FTPPort = "abc";
  KnownHosts hosts({}, "/nonexistent/known_hosts");
  auto ftp = NewFTPClient(conn, hosts);
  EXPECT_NE(dynamic_cast<FTP*>(ftp.Connector.get()), nullptr);
  EXPECT_EQ(ftp.Conn, conn);  // shared, not copied
  conn->FTPSSHEnable = true;
  auto sftp = NewFTPClient(conn, hosts);
  auto* client = dynamic_cast<SFTP*>(sftp.Connector.get());
  ASSERT_NE(client, nullptr);
  EXPECT_EQ(client->Port, 21);
}

// The steps build on each other, so their order matters: a relative path is joined to the position
// reached so far, an absolute one replaces it, and the result is cleaned.
TEST(SftpPosition, ModifyPath) {
  SFTP sftp("h", "u", "p", 22, KnownHosts({}, "/nonexistent"));
  sftp.ModifyPath("..");
  EXPECT_EQ(sftp.PathPrefix, "..");  // the login folder's parent
  // ".." stays in front, as the name of the login folder is not known and cannot be cut off.
  sftp.ModifyPath("data/in");
  EXPECT_EQ(sftp.PathPrefix, "../data/in");
  sftp.ModifyPath("/data/in");
  EXPECT_EQ(sftp.PathPrefix, "/data/in");
  sftp.ModifyPath("sub");
  EXPECT_EQ(sftp.PathPrefix, "/data/in/sub");
  sftp.ModifyPath("..");
  EXPECT_EQ(sftp.PathPrefix, "/data/in");
  sftp.ModifyPath("/x//y/");
  EXPECT_EQ(sftp.PathPrefix, "/x/y");
  // Two steps up from "/x/y" reach "/".
  sftp.ModifyPath("../..");
  EXPECT_EQ(sftp.PathPrefix, "/");
  SFTP relative("h", "u", "p", 22, KnownHosts({}, "/nonexistent"));
  relative.ModifyPath("up/B_1");
  EXPECT_EQ(relative.PathPrefix, "up/B_1");
  // "up/B_1" goes to "up" and then to the start folder, which is written "." and not as an empty
  // text.
  relative.ModifyPath("..");
  relative.ModifyPath("..");
  EXPECT_EQ(relative.PathPrefix, ".");
}

// The second argument tells a batch from a single job. For a single job the last part of the local
// folder is appended, and a slash at its end makes no difference: "/scans/B_1/" still gives "B_1".
TEST(RemoteRoot, BatchUsesThePathSingleJobAddsTheFolderName) {
  EXPECT_EQ(RemoteRoot("/up", true, "/scans/B_1"), "/up");
  EXPECT_EQ(RemoteRoot("/up", false, "/scans/B_1"), "/up/B_1");
  EXPECT_EQ(RemoteRoot("/up", false, "/scans/B_1/"), "/up/B_1");
  EXPECT_EQ(RemoteRoot("up", false, "B_1"), "up/B_1");
  EXPECT_EQ(RemoteRoot("up", false, "/"), "up/");  // the root has no name to add
}

TEST(UploadBufferFor, FewConnectionsReadTheMostAheadManyShareABudget) {
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(UploadBufferFor(n), kMaxUploadBuffer) << n;
  // 8 halves and 16 quarters both come to four full buffers, the same total that 4 connections
  // reach with a full buffer each.
  EXPECT_EQ(UploadBufferFor(8), kMaxUploadBuffer / 2);
  EXPECT_EQ(UploadBufferFor(16), kMaxUploadBuffer / 4);
  // Flat: all connections together never hold more than the budget, and no
  // connection reads in pieces too small to keep its writes in flight.
  for (int n = 1; n <= kMaxParallel; ++n) {
    EXPECT_LE(n * UploadBufferFor(n), kUploadBufferBudget) << n;
    EXPECT_GE(UploadBufferFor(n), kMinUploadBuffer) << n;
  }
}

// A recognised cause puts a German sentence in front and keeps the original in brackets, so that
// no detail is lost. The unknown-host text is recognised although it is already German. An
// unrecognised text has to come back unchanged, without brackets.
TEST(GermanConnectionReason, SentenceFirstOriginalKept) {
  const std::pair<std::string, std::string> cases[] = {
      {"Failed to connect to 127.0.0.1 port 2121 after 0 ms: Connection refused",
       "Der Server nimmt keine Verbindung an. Stimmen Serveradresse und Port? (Failed to connect to 127.0.0.1 port 2121 "
       "after 0 ms: Connection refused)"},
      {"Der Host ftp.example ist nicht auffindbar: Name or service not known",
       "Die Serveradresse ist unbekannt. Bitte die Schreibweise prüfen. (Der Host ftp.example ist nicht auffindbar: Name "
       "or service not known)"},
      {"Connection timed out after 10001 milliseconds",
       "Der Server antwortet nicht. Stimmen Serveradresse und Port, lässt eine Firewall die Verbindung zu? (Connection "
       "timed out after 10001 milliseconds)"},
      {"530 Login incorrect.", "Benutzername oder Passwort wurden nicht angenommen. (530 Login incorrect.)"},
      // Texts without a known cause, German ones among them, stay as they are.
      {"FTP-Pfad ist leer", "FTP-Pfad ist leer"},
      {"550 Permission denied.", "550 Permission denied."},
  };
  for (const auto& [original, german] : cases) EXPECT_EQ(GermanConnectionReason(original), german);
}

// Fills one field per round, so that each call finds the next one empty. The order of fields is
// therefore the order in which the check must report, and seen collects the five answers for one
// comparison at the end.
TEST(CheckConnectionFields, FirstEmptyFieldInOrder) {
  FTPConn conn;
  std::vector<std::pair<std::string, std::string>> seen;
  std::vector<std::string*> fields = {&conn.FTPHost, &conn.FTPPort, &conn.FTPUser, &conn.FTPPass, &conn.FTPPath};
  for (auto* field : fields) {
    auto missing = CheckConnectionFields(&conn);
    // Stops here if nothing is reported, as the next line reads through the optional.
    ASSERT_TRUE(missing.has_value());
    seen.emplace_back(missing->message, missing->error);
    *field = " ";  // blanks count as content
  }
  EXPECT_FALSE(CheckConnectionFields(&conn).has_value());
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"FTP-Host ist leer", "FTP-Host is nil"},     {"FTP-Port ist leer", "FTP-Port is nil"},
      {"FTP-User ist leer", "FTP-User is nil"},     {"FTP-Passwort ist leer", "FTP-Pass is nil"},
      {"FTP-Pfad ist leer", "FTP-Path is nil"},
  };
  EXPECT_EQ(seen, expected);
  // No connection at all is reported like an empty host, the first field in the order.
  EXPECT_EQ(CheckConnectionFields(nullptr)->error, "FTP-Host is nil");
}

// Makes two fresh ed25519 keys with ssh-keygen for each test. The tests present key 0 as the
// server's key and use key 1 as a different key stored for the same host, so that a "changed"
// result can be told from "unknown".
class KnownHostsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a", "b"}) {
      const fs::path file = dir_ / name;
      // The empty passphrase after -N keeps ssh-keygen from asking for one, which would hang the
      // run.
      ASSERT_EQ(RunShell("ssh-keygen -q -t ed25519 -N '' -f '" + file.string() + "'"), 0);
      const PublicKeyLine key = ParsePublicKey(ReadFile(file.string() + ".pub"));
      // The same key in two forms: the text goes into known_hosts lines, the decoded bytes are
      // what a server shows in the handshake.
      keys_.push_back({key.type + " " + key.base64, HostKey{*Base64Decode(key.base64)}});
    }
  }
  // Builds the hashed host field of OpenSSH: "|1|", the salt, and the HMAC-SHA1 of the name with
  // the salt as key, both in Base64. The name has to be in the form used for its port, such as
  // "[srv]:2222", or the hash will not match.
  static std::string Hashed(const std::string& name) {
    // 20 bytes, the length of a SHA-1 value, as OpenSSH uses for its salts. A fixed salt is enough
    // for a test.
    const std::string salt = "0123456789abcdefghij";
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha1(), salt.data(), static_cast<int>(salt.size()), reinterpret_cast<const unsigned char*>(name.data()),
         name.size(), out, &length);
    return "|1|" + Base64Encode(salt) + "|" + Base64Encode(std::string(reinterpret_cast<char*>(out), length));
  }

  TempDir dir_{TempDir::Access::Everyone};
  std::vector<std::pair<std::string, HostKey>> keys_;  // public key text, key
};

// Compares with ssh-keygen's own output, so that users see the same fingerprint in both places.
// The blanks around it make sure that the whole field matches and not a part of it.
TEST_F(KnownHostsTest, FingerprintMatchesSshKeygen) {
  const ProcessResult listed = RunProcess("/usr/bin/ssh-keygen", {"-l", "-E", "sha256", "-f", (dir_ / "a.pub").string()});
  ASSERT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_NE(listed.out.find(" " + keys_[0].second.Fingerprint() + " "), std::string::npos) << listed.out;
  EXPECT_EQ(keys_[0].second.Type(), "ssh-ed25519");
}

// Key a is presented in all cases. No entry for the host gives neither known nor changed; an entry
// with another key gives changed.
TEST_F(KnownHostsTest, MatchesPlainHashedAndWildcardEntriesPerPort) {
  const HostKey& a = keys_[0].second;
  const HostKey& b = keys_[1].second;
  struct Case {
    std::string file;
    std::string host;
    int64_t port;
    bool known, changed;
  };
  // The cases to keep in mind when changing the lookup: an entry for port 2222 says nothing about
  // port 22, "!" takes a host out of a wildcard, and "@revoked" wins over a matching entry. In the
  // last case one line holds another key and a later one the right key: the match wins, so the
  // search must not stop at the first difference.
  const std::vector<Case> cases = {
      {"[srv]:2222 " + keys_[0].first, "srv", 2222, true, false},
      {"[srv]:2222 " + keys_[0].first, "srv", 22, false, false},
      {"srv " + keys_[0].first, "srv", 22, true, false},
      {"other,SRV " + keys_[0].first, "srv", 22, true, false},
      {Hashed("[srv]:2222") + " " + keys_[0].first, "srv", 2222, true, false},
      {"*.example.org " + keys_[0].first, "ftp.example.org", 22, true, false},
      {"*.example.org,!bad.example.org " + keys_[0].first, "bad.example.org", 22, false, false},
      {"[srv]:2222 " + keys_[1].first, "srv", 2222, false, true},
      {"[srv]:2222 " + keys_[0].first + "\n@revoked * " + keys_[0].first, "srv", 2222, false, true},
      {"# comment\n\ngarbage\n[srv]:2222 " + keys_[1].first + "\n[srv]:2222 " + keys_[0].first, "srv", 2222, true,
       false},
  };
  for (const auto& c : cases) {
    WriteFile(dir_ / "user_known_hosts", c.file + "\n");
    // The own file is not created in this test, so the answers come from the user's file, and a
    // missing file must not count as an error.
    KnownHosts hosts({dir_ / "user_known_hosts"}, dir_ / "own" / "known_hosts");
    const HostKeyCheck check = hosts.Check(c.host, c.port, a);
    EXPECT_EQ(check.known, c.known) << c.file;
    EXPECT_EQ(check.changed, c.changed) << c.file;
  }
  (void)b;
}

// The own file starts with two entries, to show that the one for the host is replaced and the
// other is kept. The user's file belongs to other programs too and must stay as it was.
TEST_F(KnownHostsTest, TrustReplacesTheHostsEntryInTheOwnFileOnly) {
  WriteFile(dir_ / "user_known_hosts", "[srv]:2222 " + keys_[1].first + "\n");
  WriteFile(dir_ / "own" / "known_hosts", "[srv]:2222 " + keys_[1].first + "\nkeep " + keys_[1].first + "\n");
  KnownHosts hosts({dir_ / "user_known_hosts"}, dir_ / "own" / "known_hosts");
  const HostKey& a = keys_[0].second;
  EXPECT_TRUE(hosts.Check("srv", 2222, a).changed);
  ASSERT_TRUE(hosts.Trust("srv", 2222, a).ok());
  // Known, although the user's file still lists the other key for this host: a matching entry in
  // one file outweighs a differing one in the other.
  EXPECT_TRUE(hosts.Check("srv", 2222, a).known);
  const std::string own = ReadFile(dir_ / "own" / "known_hosts");
  // The old entry is taken out and the new one goes to the end, hence "keep" comes first now.
  EXPECT_EQ(own, "keep " + keys_[1].first + "\n[srv]:2222 " + keys_[0].first + "\n");
  EXPECT_EQ(ReadFile(dir_ / "user_known_hosts"), "[srv]:2222 " + keys_[1].first + "\n");
  // The file may be read and written by its owner and by nobody else.
  EXPECT_EQ(fs::status(dir_ / "own" / "known_hosts").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
}

// Sends a burst, a pause and a few last figures, and records when each event arrives. Times are
// checked with loose bounds, as a busy machine may delay a thread.
TEST(ProgressForwarder, KeepsThePaceAndDeliversTheLastFigures) {
  using namespace std::chrono;
  // Guards events while the forwarder runs, as its callback may come from another thread. The
  // checks after the inner block need no lock, since the forwarder is gone by then.
  std::mutex mutex;
  std::vector<std::pair<steady_clock::time_point, int64_t>> events;
  const auto interval = milliseconds(200);
  {
    ProgressForwarder forwarder(
        [&](const Progresstype& p) {
          std::lock_guard lock(mutex);
          events.emplace_back(steady_clock::now(), p.Current);
        },
        interval);
    const auto start = steady_clock::now();
    // A fast transfer never waits: 50 files well within one interval.
    for (int64_t i = 1; i <= 50; ++i) forwarder.Send({50, i, i * 2, 0, ""});
    EXPECT_LT(steady_clock::now() - start, interval);
    // Longer than two intervals of 200 ms, so that figures held back from the burst have time to
    // come out.
    std::this_thread::sleep_for(milliseconds(450));
    forwarder.Send({50, 50, 100, 0, ""});
    const auto stopping = steady_clock::now();
    forwarder.Send({50, 50, 100, 0, ""});
    std::this_thread::sleep_for(milliseconds(10));
    forwarder.Send({50, 50, 100, 0, ""});
    forwarder.Stop();
    // Stop must hand over the last figures without waiting for the interval to pass: the pause of
    // 10 ms and the stop together stay below 200 ms.
    EXPECT_LT(steady_clock::now() - stopping, interval);
  }
  // The loop below leaves out the gap before the last event, because that one may come early
  // through Stop. The 5 ms allow for small differences between the forwarder's timing and the time
  // noted in the callback.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.back().second, 50);
  // Paced while running; the last figures at the end come at once.
  for (size_t i = 1; i + 1 < events.size(); ++i)
    EXPECT_GE(events[i].first - events[i - 1].first, interval - milliseconds(5));
  // Figures may be skipped but must not go backwards.
  for (size_t i = 1; i < events.size(); ++i) EXPECT_GE(events[i].second, events[i - 1].second);
}

// Stop delivers figures that are still held back; with none sent it must not invent an event.
TEST(ProgressForwarder, StopsWithoutAnEventWhenNothingWasSent) {
  int count = 0;
  ProgressForwarder forwarder([&](const Progresstype&) { ++count; });
  forwarder.Stop();
  EXPECT_EQ(count, 0);
}

TEST(TrustedRoots, HoldTheSystemsRoots) {
  // Debian's bundle holds well over a hundred roots; a handful would mean
  // that only the extra authority or nothing was loaded.
  EXPECT_GT(SystemRootCount(), 50);
}

// A cancel belongs to the upload running at that moment. One raised before Start() is not carried
// over, a second one is harmless, and the next Start() hands out a signal that is not raised, so
// that an old cancel cannot end a new upload.
TEST(CancelSignal, RaisingWithoutUploadOrTwiceChangesNothing) {
  CurrentUpload upload;
  upload.Cancel();
  auto signal = upload.Start();
  EXPECT_FALSE(signal->Raised());
  upload.Cancel();
  upload.Cancel();
  EXPECT_TRUE(signal->Raised());
  auto fresh = upload.Start();
  EXPECT_FALSE(fresh->Raised());
}

// 2026-12-18 06:00:00 UTC, the "now" of the listing cases.
constexpr int64_t kNow = 1797573600;

// Of the seven lines four become entries; the link, the total and the garbage line are skipped
// without failing the listing.
TEST(FtpListing, ReadsSizesTimesAndNamesOfTheUnixForm) {
  const std::string listing =
      "-rw-r--r--    1 1001     1001            3 Dec 18 05:40 b.jpg\r\n"
      "-rw-------    1 ftp      ftp      123456789 Mar 02  2025 name with  spaces.tiff\r\n"
      "drwxr-xr-x    2 1001     1001         4096 Dec 17 23:59 sub\r\n"
      "lrwxrwxrwx    1 1001     1001            5 Dec 18 05:40 link.jpg -> b.jpg\r\n"
      "-rw-r--r--    1 1001     1001           10 Dec 31 23:00 last-year.png\r\n"
      "total 12\r\n"
      "garbage line without fields\r\n";
  const auto entries = ParseUnixListing(listing, kNow);
  ASSERT_EQ(entries.size(), 4u);
  const RemoteFile& b = entries.at("b.jpg");
  EXPECT_EQ(b.size, 3u);
  // 05:40 is 20 minutes before the "now" of 06:00; the year is missing in the line and taken from
  // now.
  EXPECT_EQ(b.mtime, kNow - 20 * 60);
  // The form of the date decides the precision: with a clock time it is a minute, with a year
  // instead it is a day, 86400 seconds.
  EXPECT_EQ(b.mtimePrecision, 60);
  EXPECT_FALSE(b.folder);
  // Both blanks inside the name have to survive, so the name is the rest of the line and not a
  // list of fields.
  const RemoteFile& spaced = entries.at("name with  spaces.tiff");
  EXPECT_EQ(spaced.size, 123456789u);
  EXPECT_EQ(spaced.mtime, 1740873600);  // 2025-03-02 00:00 UTC
  EXPECT_EQ(spaced.mtimePrecision, 86400);
  EXPECT_TRUE(entries.at("sub").folder);
  // Without a year and more than a day ahead of now: the year before.
  EXPECT_EQ(entries.at("last-year.png").mtime, 1767222000);  // 2025-12-31 23:00 UTC
  EXPECT_EQ(entries.count("link.jpg"), 0u);
}

TEST(FtpListing, MdtmTimes) {
  // 05:40:12 is 19 minutes and 48 seconds before 06:00. A fraction of a second is accepted and
  // dropped.
  EXPECT_EQ(ParseMdtmTime("20261218054012"), kNow - 19 * 60 - 48);
  EXPECT_EQ(ParseMdtmTime("20261218054012.345"), kNow - 19 * 60 - 48);
  // Refused are 13 digits instead of 14, a month 13, and the text of an error reply.
  EXPECT_FALSE(ParseMdtmTime("2026121805401"));
  EXPECT_FALSE(ParseMdtmTime("20261318054012"));
  EXPECT_FALSE(ParseMdtmTime("File unavailable"));
}

// The remote time stands for a span as long as its precision. If the whole span lies before the
// local time, the file differs; if the local time falls inside it, the answer is open and the
// user's decision is needed.
TEST(CompareRemote, SameSizeAndNotOlderIsUnchanged) {
  struct Case {
    const char* name;
    RemoteFile remote;
    int64_t size, mtime;
    RemoteState expected;
  };
  // The defaults describe the plain case, a file whose time is exact to the second.
  auto file = [](uint64_t size, std::optional<int64_t> mtime, int64_t precision = 1, bool folder = false) {
    RemoteFile f;
    f.size = size;
    f.mtime = mtime;
    f.mtimePrecision = precision;
    f.folder = folder;
    return f;
  };
  // With a precision of 60, the time 960 means 960 to 1019: the local 1000 lies inside, so kAsk.
  // 900 means 900 to 959, which is older in any case, so kDiffers. Without a time the equal size
  // alone decides, and a folder differs whatever its size and time.
  const Case cases[] = {
      {"same size, newer", file(10, 1000), 10, 999, RemoteState::kSame},
      {"same size, same second", file(10, 1000), 10, 1000, RemoteState::kSame},
      {"same size, older", file(10, 999), 10, 1000, RemoteState::kDiffers},
      {"half sent", file(5, 2000), 10, 1000, RemoteState::kDiffers},
      {"no time told", file(10, std::nullopt), 10, 1000, RemoteState::kSame},
      {"minute may be newer", file(10, 960, 60), 10, 1000, RemoteState::kAsk},
      {"minute surely older", file(10, 900, 60), 10, 1000, RemoteState::kDiffers},
      {"a folder of that name", file(10, 2000, 1, true), 10, 1000, RemoteState::kDiffers},
  };
  for (const auto& c : cases) EXPECT_EQ(CompareRemote(c.remote, c.size, c.mtime), c.expected) << c.name;
}

}  // namespace
}  // namespace brevantis::transfer
