// A release host for tests: an HTTPS server on loopback with a certificate
// of an authority made here, serving a folder that the publisher's tool
// (scripts/release.sh) fills with signed releases.
#pragma once

#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/files.hpp"
#include "testsupport/servers.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis::update::testing {

namespace fs = std::filesystem;
using brevantis::testing::ReadFile;
using brevantis::testing::RunShell;
using brevantis::testing::WriteFile;

inline std::string Quote(const std::string& text) { return "'" + text + "'"; }

// The names in a folder, sorted: what an installation left beside the program.
inline std::vector<std::string> FilesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class ReleaseHost {
 public:
  // dir: a scratch folder for the certificates and the served tree.
  // script, key: the publisher's tool and the private release key.
  ReleaseHost(const fs::path& dir, std::string script, std::string key)
      : root_(dir / "www"), script_(std::move(script)), key_(std::move(key)) {
    fs::create_directories(root_);
    pki_ = brevantis::testing::TestPki::Make(dir / "pki", "releases");
    server_ = std::make_unique<httplib::SSLServer>(pki_.serverCert.c_str(), pki_.serverKey.c_str());
    if (!server_->is_valid()) throw std::runtime_error("HTTPS test server has no usable certificate");
    server_->set_mount_point("/", root_.string());
    port_ = server_->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HTTPS test server cannot bind");
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    while (!server_->is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ~ReleaseHost() {
    server_->stop();
    thread_.join();
  }
  ReleaseHost(const ReleaseHost&) = delete;
  ReleaseHost& operator=(const ReleaseHost&) = delete;

  std::string Url() const { return "https://127.0.0.1:" + std::to_string(port_); }
  const fs::path& CaFile() const { return pki_.caCert; }
  const fs::path& Root() const { return root_; }

  struct Options {
    std::string version;
    std::string channel = "stable";
    int days = 30;
    std::string os = {}, arch = {};  // empty: this machine's
  };
  // Publishes artifact with the tool; the folder of manifest.json.
  fs::path Publish(const fs::path& artifact, const Options& o) const {
    std::string command = Quote(script_) + " publish --key " + Quote(key_) + " --artifact " + Quote(artifact.string()) +
                          " --version " + Quote(o.version) + " --channel " + Quote(o.channel) + " --days " +
                          std::to_string(o.days) + " --out " + Quote(root_.string());
    if (!o.os.empty()) command += " --os " + Quote(o.os);
    if (!o.arch.empty()) command += " --arch " + Quote(o.arch);
    // The tool prints the folder it filled as its last line.
    std::string folder;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (!pipe) throw std::runtime_error("cannot run release.sh");
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) folder.append(buffer, n);
    if (pclose(pipe) != 0) throw std::runtime_error("release.sh publish failed");
    while (!folder.empty() && folder.back() == '\n') folder.pop_back();
    return folder;
  }
  // Signs manifest.json in folder again after a test changed it.
  void Sign(const fs::path& folder) const {
    if (RunShell(Quote(script_) + " sign --key " + Quote(key_) + " " + Quote((folder / "manifest.json").string())) != 0)
      throw std::runtime_error("release.sh sign failed");
  }
  // Moves a published release to where another channel or platform is asked for.
  void Move(const fs::path& from, const fs::path& to) const {
    fs::create_directories(to.parent_path());
    fs::rename(from, to);
  }

 private:
  fs::path root_;
  std::string script_, key_;
  brevantis::testing::TestPki pki_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace brevantis::update::testing
