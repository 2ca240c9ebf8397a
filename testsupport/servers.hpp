// Real FTP and SFTP servers on loopback for the transfer tests: vsftpd
// (plain or explicit TLS with a certificate from an authority made here) and
// OpenSSH's sshd with the SFTP subsystem, each with a fresh local user.
// Everything needs root (users, PAM logins); Skip() says why when not.
#pragma once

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
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace brevantis::transfer::testing {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// Runs a shell command; its exit status (output goes to the given file).
inline int Shell(const std::string& command, const std::string& input = "") {
  FILE* pipe = popen((command + " >/dev/null 2>&1").c_str(), "w");
  if (!pipe) return -1;
  if (!input.empty()) fwrite(input.data(), 1, input.size(), pipe);
  const int status = pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Why the server tests cannot run here, or empty.
inline std::string SkipReason() {
  if (geteuid() != 0) return "Servertests brauchen root (Benutzer anlegen, PAM-Anmeldung); übersprungen";
  for (const char* tool : {"/usr/sbin/vsftpd", "/usr/sbin/sshd", "/usr/bin/openssl", "/usr/bin/ssh-keygen",
                           "/usr/sbin/useradd", "/usr/sbin/chpasswd"})
    if (access(tool, X_OK) != 0) return std::string(tool) + " fehlt; Servertests übersprungen";
  return {};
}

// A folder under /tmp that every test user may pass through.
class ScratchDir {
 public:
  ScratchDir() {
    char pattern[] = "/tmp/brevantis-transfer-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

inline std::string RandomText(size_t length) {
  static const char chars[] = "abcdefghijkmnopqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
  std::random_device device;
  std::string out;
  for (size_t i = 0; i < length; ++i) out += chars[device() % (sizeof chars - 1)];
  return out;
}

// A local user with a password and a home folder of its own; removed again
// at the end. The user database is locked by every useradd, so parallel test
// processes retry.
class TestUser {
 public:
  explicit TestUser(const fs::path& home) : home_(home) {
    static std::atomic<int> counter{0};
    name_ = "brvt" + std::to_string(getpid()) + "x" + std::to_string(counter++);
    password_ = "Pw-" + RandomText(16);
    fs::create_directories(home_);
    Retry("useradd -M -N -g nogroup -d '" + home_.string() + "' -s /bin/sh " + name_);
    Retry("chpasswd", name_ + ":" + password_ + "\n");
    Shell("chown " + name_ + " '" + home_.string() + "'");
  }
  ~TestUser() {
    // A server session of the user may still be ending; -f removes anyway.
    for (int attempt = 0; attempt < 50 && Shell("userdel -f " + name_) != 0; ++attempt)
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  TestUser(const TestUser&) = delete;
  TestUser& operator=(const TestUser&) = delete;

  const std::string& name() const { return name_; }
  const std::string& password() const { return password_; }
  const fs::path& home() const { return home_; }

 private:
  static void Retry(const std::string& command, const std::string& input = "") {
    for (int attempt = 0; attempt < 50; ++attempt) {
      if (Shell(command, input) == 0) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    throw std::runtime_error("failed: " + command);
  }

  fs::path home_;
  std::string name_;
  std::string password_;
};

// A free TCP port on loopback (the kernel's pick).
inline int FreePort() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t length = sizeof addr;
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &length);
  close(s);
  return ntohs(addr.sin_port);
}

inline bool PortOpen(int port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(s);
  return ok;
}

// A server process in the foreground of its own; stopped at the end.
class ServerProcess {
 public:
  ServerProcess() = default;
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;
  ~ServerProcess() { Stop(); }

  // Starts argv with standard input and output on outputFile (vsftpd writes
  // its start-up errors to descriptor 0) and waits until port accepts.
  void Start(const std::vector<std::string>& argv, const fs::path& outputFile, int port,
             const std::vector<std::string>& extraEnv = {}) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    for (const auto& e : extraEnv) env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, outputFile.c_str(), O_RDWR | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    if (posix_spawn(&pid_, args[0], &actions, &attr, args.data(), env.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (pid_ <= 0) throw std::runtime_error("cannot start " + argv[0]);
    for (int i = 0; i < 200; ++i) {
      if (PortOpen(port)) return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error(argv[0] + " ended at start: " + ReadText(outputFile));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    throw std::runtime_error(argv[0] + " does not listen on " + std::to_string(port) + ": " + ReadText(outputFile));
  }

  void Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);  // the server and the session processes it forked
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

// A certificate authority and a server certificate for 127.0.0.1/localhost
// signed by it.
struct TestPki {
  fs::path caCert, serverCert, serverKey;

  static TestPki Make(const fs::path& dir, const std::string& name) {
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
    WriteText(dir / (name + ".sh"), script);
    if (Shell("sh '" + (dir / (name + ".sh")).string() + "'") != 0)
      throw std::runtime_error("openssl failed to make the test certificates");
    return pki;
  }
};

struct VsftpdOptions {
  bool tls = true;
  const TestPki* pki = nullptr;
  bool tls13Only = false;  // through OpenSSL's configuration of the server process
};

class Vsftpd {
 public:
  Vsftpd(const fs::path& dir, const VsftpdOptions& options) : dir_(dir) {
    fs::create_directories(dir);
    fs::create_directories("/var/run/vsftpd/empty");
    port = FreePort();
    // Each server gets passive ports of its own, away from the kernel's
    // range for outgoing connections.
    std::random_device device;
    const int pasvBase = 20000 + static_cast<int>(device() % 600) * 20;
    std::string conf =
        "listen=YES\nlisten_address=127.0.0.1\nlisten_port=" + std::to_string(port) +
        "\nbackground=NO\nanonymous_enable=NO\nlocal_enable=YES\nwrite_enable=YES\nlocal_umask=022\n"
        "pasv_enable=YES\npasv_min_port=" + std::to_string(pasvBase) + "\npasv_max_port=" +
        std::to_string(pasvBase + 19) +
        "\npasv_address=127.0.0.1\nseccomp_sandbox=NO\nsecure_chroot_dir=/var/run/vsftpd/empty\n"
        "pam_service_name=vsftpd\nxferlog_enable=YES\nlog_ftp_protocol=YES\nvsftpd_log_file=" +
        (dir / "vsftpd.log").string() + "\n";
    if (options.tls) {
      conf += "ssl_enable=YES\nallow_anon_ssl=NO\nforce_local_data_ssl=NO\nforce_local_logins_ssl=NO\n"
              "require_ssl_reuse=YES\nssl_ciphers=HIGH\nrsa_cert_file=" + options.pki->serverCert.string() +
              "\nrsa_private_key_file=" + options.pki->serverKey.string() + "\n";
    } else {
      conf += "ssl_enable=NO\n";
    }
    WriteText(dir / "vsftpd.conf", conf);
    std::vector<std::string> env;
    if (options.tls13Only) {
      WriteText(dir / "openssl.cnf",
                "openssl_conf = conf\n[conf]\nssl_conf = ssl\n[ssl]\nsystem_default = tls\n"
                "[tls]\nMinProtocol = TLSv1.3\n");
      env.push_back("OPENSSL_CONF=" + (dir / "openssl.cnf").string());
    }
    process_.Start({"/usr/sbin/vsftpd", (dir / "vsftpd.conf").string()}, dir / "vsftpd.out", port, env);
  }
  std::string Log() const { return ReadText(dir_ / "vsftpd.log"); }

  int port = 0;

 private:
  fs::path dir_;
  ServerProcess process_;
};

class Sshd {
 public:
  explicit Sshd(const fs::path& dir) : dir_(dir) {
    fs::create_directories(dir);
    fs::create_directories("/run/sshd");
    hostKey = dir / "hostkey";
    if (Shell("ssh-keygen -q -t ed25519 -N '' -f '" + hostKey.string() + "'") != 0)
      throw std::runtime_error("ssh-keygen failed");
    port = FreePort();
    WriteText(dir / "sshd_config",
              "Port " + std::to_string(port) + "\nListenAddress 127.0.0.1\nHostKey " + hostKey.string() +
                  "\nPasswordAuthentication yes\nKbdInteractiveAuthentication no\nPubkeyAuthentication no\n"
                  "UsePAM yes\nPidFile " + (dir / "sshd.pid").string() +
                  "\nSubsystem sftp internal-sftp -l INFO\nStrictModes no\nMaxStartups 100\nMaxSessions 100\n");
    process_.Start({"/usr/sbin/sshd", "-D", "-f", (dir / "sshd_config").string(), "-E", (dir / "sshd.log").string()},
                   dir / "sshd.out", port);
  }
  // The public host key line "type base64 comment".
  std::string PublicKey() const { return ReadText(fs::path(hostKey.string() + ".pub")); }
  std::string Log() const { return ReadText(dir_ / "sshd.log"); }

  int port = 0;
  fs::path hostKey;

 private:
  fs::path dir_;
  ServerProcess process_;
};

// The server a connection test needs: sshd for SFTP, else vsftpd with
// explicit TLS and a certificate of an authority made for it (caFile, to be
// added through the client's extra-authority variable).
class ProtocolServer {
 public:
  ProtocolServer(const fs::path& dir, bool sftp) {
    if (sftp) {
      ssh = std::make_unique<Sshd>(dir / "sshd");
      port = ssh->port;
    } else {
      pki = TestPki::Make(dir / "pki", "ca");
      caFile = pki.caCert;
      ftp = std::make_unique<Vsftpd>(dir / "ftp", VsftpdOptions{true, &pki});
      port = ftp->port;
    }
  }
  // The base64 text of sshd's public host key.
  std::string HostKeyBase64() const {
    std::istringstream in(ssh->PublicKey());
    std::string type, base64;
    in >> type >> base64;
    return base64;
  }

  int port = 0;
  fs::path caFile;
  TestPki pki;
  std::unique_ptr<Sshd> ssh;
  std::unique_ptr<Vsftpd> ftp;
};

}  // namespace brevantis::transfer::testing
