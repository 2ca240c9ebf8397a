// The release client: asks a static HTTPS host whether a newer signed
// release exists for this program, and installs one over the executable.
// The protocol, and what a publisher puts on the host, is in
// docs/releases.md. Nothing here keeps state: every call gets its settings.
//
// Thread safety: the functions may run on any number of threads at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/manifest.hpp"

namespace brevantis::update {

// The environment variable that overrides the base address built in.
inline constexpr const char* kReleaseUrlEnv = "BREVANTIS_RELEASE_URL";
// The keys of the identifiers in the settings file built into the program.
inline constexpr const char* kAccountKey = "RELEASE_ACCOUNT";
inline constexpr const char* kProductKey = "RELEASE_PRODUCT";

// Longest manifest and signature file accepted; a host that sends more is
// not serving a manifest.
inline constexpr size_t kMaxManifestBytes = 64 * 1024;
inline constexpr size_t kMaxSignatureBytes = 4 * 1024;
inline constexpr long kConnectTimeoutSeconds = 10;
// The manifest and its signature are small: each must arrive whole within
// this time, however slowly a host sends.
inline constexpr long kManifestDeadlineSeconds = 30;
// The artifact is large: it must keep at least this rate over every window
// of this many seconds.
inline constexpr long kArtifactMinBytesPerSecond = 16 * 1024;
inline constexpr long kArtifactRateWindowSeconds = 30;

struct ClientSettings {
  std::string baseUrl;  // https://host[/path], or http:// on loopback only
  std::string account, product;  // UUIDs
  Platform platform;
  std::string currentVersion;
  // The release key lines (see signature.hpp), separated by white space: a
  // manifest signed by any of them is believed. Two during a change of key.
  std::string publicKey;
  // Where the highest release version seen so far is kept; none: not kept.
  // A signed manifest older than that one is no update, even when it has
  // not expired: a host cannot offer an old release back.
  std::filesystem::path seenVersionFile;
  long manifestDeadlineSeconds = kManifestDeadlineSeconds;
  long artifactMinBytesPerSecond = kArtifactMinBytesPerSecond;
  long artifactRateWindowSeconds = kArtifactRateWindowSeconds;
};

// The identifiers from the parsed settings file into settings; an error
// when either is missing or not a UUID.
Status TakeIdentifiers(const std::map<std::string, std::string>& envFile, ClientSettings& settings);

// The base address may be used: https, or http to a loopback address.
Status CheckBaseUrl(const std::string& url);

// A newer release that the check accepted: its signed manifest and where
// its artifact lies.
struct Release {
  Manifest manifest;
  std::string artifactUrl;
};

// The folder address of this program's releases:
// <base>/<account>/<product>/<channel>/<os>-<arch>/
std::string ReleaseFolderUrl(const ClientSettings& settings);

// Fetches and checks the manifest. The value holds a release only when its
// signature verifies, it is for this account, product, channel and
// platform, it has not expired and its version is greater than the current
// one and not below the highest seen; it is empty when the newest signed
// release is not newer. Anything else is an error.
Result<std::optional<Release>> CheckForRelease(const ClientSettings& settings);

// Downloads the artifact beside exe, checks its size and SHA-256 against the
// manifest, keeps exe as "<exe>.previous" and renames the new file into
// place with exe's mode bits. On any failure exe is left byte for byte as it
// was and no temporary file remains.
Status InstallRelease(const ClientSettings& settings, const Release& release, const std::filesystem::path& exe);

// A small file from an address the client accepts (https, or http to a
// loopback address), with its rules: certificates checked, redirects to
// https only, a connect and a stall limit, and the manifest's overall
// deadline. More than max bytes is a
// Corruption error; nothing more is read.
Result<std::string> FetchSmall(const std::string& url, size_t max);

}  // namespace brevantis::update
