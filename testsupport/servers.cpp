// Starts Linux processes and peers; a Windows build runs its checks against
// them from outside (scripts/test-windows.sh).
#ifndef _WIN32
#include "testsupport/servers.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "testsupport/files.hpp"

// Sets up short-lived FTP and SSH servers on loopback, with the accounts and certificates they
// need. ProtocolServer picks Sshd or Vsftpd; each writes its configuration into its folder,
// chooses a port and hands the command line to ServerProcess::Start, which returns once that port
// accepts connections. TestPki has to make its files before a TLS server starts, since the
// configuration names them. Account and key tools run through RunShell, where exit code 0 means
// success.
extern char** environ;

namespace brevantis::testing {

namespace fs = std::filesystem;

namespace {

// Port 0 is allowed and lets the kernel choose one at bind, as FreePort does.
sockaddr_in Loopback(int port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  return addr;
}

// The probe is a real connection that closes at once, so a server may log a client that said
// nothing.
bool PortOpen(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(port);
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// Runs command until it succeeds (at most 50 times, 100 ms apart).
void Retry(const std::string& command, const std::string& input = "") {
  // Account tools can fail for a moment while another process holds the lock on the password
  // files.
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (RunShell(command, input) == 0) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("failed: " + command);
}

}  // namespace

// Returns the exit code, or -1 when the shell cannot start or dies by a signal. The redirection is
// appended to the text, so in a list such as "a; b" it covers only b.
int RunShell(const std::string& command, const std::string& input) {
  FILE* pipe = popen((command + " >/dev/null 2>&1").c_str(), "w");
  if (!pipe) return -1;
  if (!input.empty()) fwrite(input.data(), 1, input.size(), pipe);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An empty result means the server tests can run; otherwise it names the first thing found
// lacking.
std::string SkipReason() {
  if (geteuid() != 0) return "Servertests brauchen root (Benutzer anlegen, PAM-Anmeldung); übersprungen";
  for (const char* tool : {"/usr/sbin/vsftpd", "/usr/sbin/sshd", "/usr/bin/openssl", "/usr/bin/ssh-keygen",
                           "/usr/sbin/useradd", "/usr/sbin/chpasswd"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " fehlt; Servertests übersprungen";
  return {};
}

std::string RandomText(size_t length) {
  // Letters and digits easily confused (l, I, O, 0, 1) are left out, and nothing here needs
  // quoting in a shell. The "- 1" below keeps the closing null out of the draw.
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < length; ++i) out += chars[device() % (sizeof chars - 1)];
  return out;
}

TestUser::TestUser(const fs::path& home) : home_(home) {
  static std::atomic<int> counter{0};
  // The process id separates test programs running side by side, the counter the users within one:
  // process 4711 makes brvt4711x0, then brvt4711x1.
  name_ = "brvt" + std::to_string(getpid()) + "x" + std::to_string(counter++);
  password_ = "Pw-" + RandomText(16);
  fs::create_directories(home_);
  Retry("useradd -M -N -g nogroup -d '" + home_.string() + "' -s /bin/sh " + name_);
  // The password goes in through standard input, so it shows in no process list and not in Retry's
  // error text.
  Retry("chpasswd", name_ + ":" + password_ + "\n");
  // useradd -M does not set up the home folder, and the one created above belongs to root until
  // this line.
  RunShell("chown " + name_ + " '" + home_.string() + "'");
}

TestUser::~TestUser() {
  // A server session of the user may still be ending; -f removes anyway.
  for (int attempt = 0; attempt < 50 && RunShell("userdel -f " + name_) != 0; ++attempt)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
}

int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = Loopback(0);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  // The socket only served to learn a number; closing it lets the server bind that port.
  close(s);
  return ntohs(addr.sin_port);
}

// Returns only when the server accepts connections on port, and throws otherwise. argv[0] must be
// a path, because posix_spawn does not search PATH.
void ServerProcess::Start(const std::vector<std::string>& argv, const fs::path& outputFile, int port,
                          const std::vector<std::string>& extraEnv) {
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  for (char** e = environ; *e; ++e) env.push_back(*e);
  for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
  env.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // One open file serves as all three streams, hence O_RDWR; O_APPEND puts each write at the end,
  // after output of an earlier start.
  posix_spawn_file_actions_addopen(&actions, 0, outputFile.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 0, 1);
  posix_spawn_file_actions_adddup2(&actions, 0, 2);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
  // Group 0 gives the child a new process group numbered like its own id. Stop relies on this to
  // signal the whole group with -pid_.
  posix_spawnattr_setpgroup(&attr, 0);
  if (posix_spawn(&pid_, args[0], &actions, &attr, args.data(), env.data()) != 0) pid_ = -1;
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (pid_ <= 0) throw std::runtime_error("cannot start " + argv[0]);
  // 200 rounds with 25 ms pauses allow about five seconds.
  for (int i = 0; i < 200; ++i) {
    if (PortOpen(port)) return;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      // waitpid has already collected the process, so its id must not be signalled or waited for
      // again.
      pid_ = -1;
      throw std::runtime_error(argv[0] + " ended at start: " + ReadFile(outputFile));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  // The process still runs here, so pid_ stays set and Stop can end it.
  throw std::runtime_error(argv[0] + " does not listen on " + std::to_string(port) + ": " + ReadFile(outputFile));
}

void ServerProcess::Stop() {
  if (pid_ <= 0) return;
  kill(-pid_, SIGTERM);  // the server and the session processes it forked
  int status = 0;
  // Waits for the server itself, not for its session processes; a second Stop then returns at
  // once.
  waitpid(pid_, &status, 0);
  pid_ = -1;
}

// name starts each file's name, so several authorities can share a folder. dir must be absolute:
// the script changes into it and still writes the paths with dir in front.
TestPki TestPki::Make(const fs::path& dir, const std::string& name) {
  fs::create_directories(dir);
  TestPki pki{dir / (name + "-ca.pem"), dir / (name + "-cert.pem"), dir / (name + "-key.pem")};
  const std::string d = dir.string() + "/" + name;
  const std::string script =
      "set -e; cd '" + dir.string() + "';"
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj '/CN=Brevantis Test CA " + name +
      "' -keyout '" + d + "-ca.key' -out '" + d + "-ca.pem' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign;"
      "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj '/CN=localhost' -keyout '" + d + "-key.pem' -out '" + d +
      ".csr';"
      "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > '" + d + ".ext';"
      "openssl x509 -req -in '" + d + ".csr' -CA '" + d + "-ca.pem' -CAkey '" + d + "-ca.key' -CAcreateserial"
      " -days 2 -extfile '" + d + ".ext' -out '" + d + "-cert.pem'";
  WriteFile(dir / (name + ".sh"), script);
  if (RunShell("sh '" + (dir / (name + ".sh")).string() + "'") != 0)
    throw std::runtime_error("openssl failed to make the test certificates");
  return pki;
}

Vsftpd::Vsftpd(const fs::path& dir, const VsftpdOptions& options) : dir_(dir) {
  fs::create_directories(dir);
  fs::create_directories("/var/run/vsftpd/empty");
  port = options.port ? options.port : FreePort();
  // Each server gets passive ports of its own, away from the kernel's
  // range for outgoing connections.
  std::random_device device;
  // Blocks of 20 ports start at multiples of 20, so two of them are either equal or disjoint. A
  // draw of 3 gives 20060 to 20079; the highest block ends at 31999.
  const int pasvBase = 20000 + static_cast<int>(device() % 600) * 20;
  // background=NO keeps vsftpd the very process that Start launched, so Stop reaches it.
  // log_ftp_protocol puts the commands and replies into the file that Log reads.
  std::string conf =
      "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
      "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
      "pasv_enable=YES\npasv_min_port=" + std::to_string(pasvBase) + "\npasv_max_port=" +
      std::to_string(pasvBase + 19) +
      "\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
      "pam_service_name=vsftpd\nxferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=" +
      (dir / "vsftpd.log").string() + "\n";
  if (options.tls) {
    // options.pki must be set when tls is. Plain logins stay possible beside encrypted ones, while
    // require_ssl_reuse demands that a data connection resume the control connection's TLS
    // session.
    conf += "ssl_enable=YES\nallow_anon_ssl=NO\nforce_local_data_ssl=NO\nforce_local_logins_ssl=NO\n"
            "require_ssl_reuse=YES\n" + std::string(options.defaultCiphers ? "" : "ssl_ciphers=HIGH\n") +
            "rsa_cert_file=" + options.pki->serverCert.string() +
            "\nrsa_private_key_file=" + options.pki->serverKey.string() + "\n";
  } else {
    conf += "ssl_enable=NO\n";
  }
  WriteFile(dir / "vsftpd.conf", conf);
  std::vector<std::string> env;
  if (options.tls13Only) {
    WriteFile(dir / "openssl.cnf",
              "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
              "[tls]\nMinProtocol = TLSv1.3\n");
    // Only this server gets the variable; the test's own OpenSSL settings stay as they are.
    env.push_back("OPENSSL_CONF=" + (dir / "openssl.cnf").string());
  }
  process_.Start({"/usr/sbin/vsftpd", (dir / "vsftpd.conf").string()}, dir / "vsftpd.out", port, env);
}

std::string Vsftpd::Log() const { return ReadFile(dir_ / "vsftpd.log"); }

Sshd::Sshd(const fs::path& dir, bool allKeyTypes) : dir_(dir) {
  fs::create_directories(dir);
  fs::create_directories("/run/sshd");
  hostKey = dir / "hostkey";
  std::string hostKeys;
  if (allKeyTypes) {
    for (const char* type : {"rsa", "ecdsa"}) {
      const fs::path key = dir / ("hostkey_" + std::string(type));
      if (RunShell("ssh-keygen -q -t " + std::string(type) + " -N '' -f '" + key.string() + "'") != 0)
        throw std::runtime_error("ssh-keygen failed");
      hostKeys += "HostKey " + key.string() + "\n";
    }
  }
  // dir must hold no key of an earlier run: ssh-keygen asks before overwriting, gets no answer
  // here and fails.
  if (RunShell("ssh-keygen -q -t ed25519 -N '' -f '" + hostKey.string() + "'") != 0)
    throw std::runtime_error("ssh-keygen failed");
  hostKeys += "HostKey " + hostKey.string() + "\n";
  port = FreePort();
  // Only password logins through PAM are offered. internal-sftp logs at INFO, and MaxStartups lets
  // many clients be in the middle of logging in at once.
  WriteFile(dir / "sshd_config",
            "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\n" + hostKeys +
                "PasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                "UsePAM yes\nPidFile " + (dir / "sshd.pid").string() +
                "\nSubsystem sftp internal-sftp -l INFO\nStrictModes no\nMaxStartups 100\nMaxSessions 100\n");
  // sshd insists on being started by its absolute path. -D keeps it in the foreground, so pid_ is
  // the listening process.
  process_.Start({"/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string(), "-E", (dir / "sshd.log").string()},
                 dir / "sshd.out", port);
}

std::string Sshd::PublicKey() const { return ReadFile(fs::path(hostKey.string() + ".pub")); }

// The RSA and ECDSA files exist only if the server was made with allKeyTypes; a type that is
// neither Ed25519 nor RSA is taken as ECDSA.
std::string Sshd::PublicKey(const std::string& type) const {
  if (type == "ssh-ed25519") return PublicKey();
  return ReadFile(dir_ / (type == "ssh-rsa" ? "hostkey_rsa.pub" : "hostkey_ecdsa.pub"));
}

std::string Sshd::Log() const { return ReadFile(dir_ / "sshd.log"); }

ProtocolServer::ProtocolServer(const fs::path& dir, bool sftp) {
  if (sftp) {
    ssh = std::make_unique<Sshd>(dir / "sshd");
    port = ssh->port;
  } else {
    // The certificates come first, because the Vsftpd constructor writes their paths into its
    // configuration and starts the server.
    pki = TestPki::Make(dir / "pki", "ca");
    caFile = pki.caCert;
    // A stock vsftpd's cipher list: TLS 1.2 finds no shared cipher, so
    // everything runs over TLS 1.3.
    ftp = std::make_unique<Vsftpd>(dir / "ftp", VsftpdOptions{true, &pki, false, true});
    port = ftp->port;
  }
}

// For a server made with sftp only; otherwise ssh is null.
std::string ProtocolServer::HostKeyBase64() const { return ssh->HostKeyBase64(); }

// Takes the first two words of a line such as "ssh-ed25519 AAAA... comment" and ignores the rest;
// an empty line leaves both fields empty.
PublicKeyLine ParsePublicKey(const std::string& line) {
  PublicKeyLine key;
  std::istringstream(line) >> key.type >> key.base64;
  return key;
}

}  // namespace brevantis::testing
#endif
