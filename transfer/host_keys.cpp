/*
 * Decides from OpenSSH known_hosts files whether a server's host key may be accepted. A line is
 * parsed into an entry, its host field is matched against the name built from host and port, and
 * key blobs are compared byte for byte. Check and TrustedKeys walk the given files first and the
 * program's own file last, and a revocation in any of them outweighs a listing. Trust is the one
 * writer and touches the own file alone. Nothing is cached, so a key stored by Trust counts from
 * the next Check on.
 */
#include "transfer/host_keys.hpp"

#ifndef _WIN32
#include <pwd.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>

#include "core/platform.hpp"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/sha.h>

#include "base/atomic_file.hpp"
#include "base/base64.hpp"
#include "base/unicode.hpp"

namespace brevantis::transfer {

std::string HostKey::Type() const {
  // The key starts with its type name as an SSH string (4-byte length).
  if (blob.size() < 4) return "unbekannt";
  // Big-endian: the bytes 00 00 00 0b give 11, the length of "ssh-ed25519". Going through unsigned
  // char keeps a byte of 0x80 or more from being sign-extended.
  const uint32_t length = (static_cast<uint32_t>(static_cast<unsigned char>(blob[0])) << 24) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(blob[1])) << 16) |
                          (static_cast<uint32_t>(static_cast<unsigned char>(blob[2])) << 8) |
                          static_cast<uint32_t>(static_cast<unsigned char>(blob[3]));
  // The length comes from the blob itself, so it is bounded before substr uses it; a blob cut
  // short counts as an unknown type.
  if (length == 0 || length > 64 || blob.size() < 4 + static_cast<size_t>(length)) return "unbekannt";
  return blob.substr(4, length);
}

std::string HostKey::Fingerprint() const {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(blob.data()), blob.size(), digest);
  // The 32 digest bytes become 43 characters once the single "=" is dropped.
  return "SHA256:" + Base64Encode(std::string_view(reinterpret_cast<char*>(digest), sizeof digest),
                                  Base64Padding::Drop);
}

std::string HostKey::Base64() const { return Base64Encode(blob); }

KnownHosts::KnownHosts(std::vector<std::filesystem::path> files, std::filesystem::path ownFile)
    : files_(std::move(files)), ownFile_(std::move(ownFile)) {}

// Without a home folder the list stays empty and only the program's own file is consulted.
KnownHosts KnownHosts::ForUser(const std::filesystem::path& programDir) {
  std::vector<std::filesystem::path> files;
  std::string home;
#ifdef _WIN32
  // OpenSSH for Windows keeps the user's known hosts in %USERPROFILE%\.ssh.
  if (auto profile = platform::EnvironmentVariable("USERPROFILE"); profile && !profile->empty()) home = *profile;
#else
  // HOME wins over the password database; an empty HOME counts as unset.
  if (const char* env = std::getenv("HOME"); env && *env) {
    home = env;
  } else if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) {
    home = pw->pw_dir;
  }
#endif
  if (!home.empty()) files.push_back(platform::PathFromUtf8(home) / ".ssh" / "known_hosts");
  return KnownHosts(std::move(files), programDir / "known_hosts");
}

std::string KnownHosts::HostPattern(const std::string& host, int64_t port) {
  // A line that lists plain "srv" therefore does not cover "[srv]:2222".
  if (port == 22) return host;
  return "[" + host + "]:" + std::to_string(port);
}

namespace {

struct Entry {
  std::string marker;  // "", "@revoked" or "@cert-authority"
  // The raw host field: a comma-separated pattern list or one hashed name.
  std::string hosts;
  // Decoded bytes, directly comparable with HostKey::blob.
  std::string keyBlob;
};

// Splits at any run of whitespace, so tabs, double blanks and a trailing carriage return leave no
// trace in the fields.
std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  std::string field;
  while (in >> field) fields.push_back(field);
  return fields;
}

// A key or a salt: base64 that is not empty.
std::optional<std::string> DecodeField(std::string_view text) {
  return text.empty() ? std::nullopt : Base64Decode(text);
}

// False for blank lines, comments, short lines and keys that do not decode. The entry may be
// partly filled by then, so use it only after true.
bool ParseEntry(const std::string& line, Entry& entry) {
  auto fields = Fields(line);
  if (fields.empty() || fields[0][0] == '#') return false;
  size_t i = 0;
  // A marker shifts the rest by one: hosts, type and key are fields 0, 1, 2 without it and 1, 2, 3
  // with it. The written type is not kept; callers take it from the key.
  if (fields[0][0] == '@') entry.marker = fields[i++];
  if (fields.size() < i + 3) return false;
  entry.hosts = fields[i];
  auto blob = DecodeField(fields[i + 2]);
  if (!blob) return false;
  entry.keyBlob = *blob;
  return true;
}

// "|1|salt|hash": HMAC-SHA1 of the name keyed with the salt.
bool HashedMatch(const std::string& hashed, const std::string& name) {
  // Starts behind "|1|" to find the bar between salt and hash.
  const auto sep = hashed.find('|', 3);
  if (hashed.rfind("|1|", 0) != 0 || sep == std::string::npos) return false;
  auto salt = DecodeField(std::string_view(hashed).substr(3, sep - 3));
  auto hash = DecodeField(std::string_view(hashed).substr(sep + 1));
  if (!salt || !hash) return false;
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  HMAC(EVP_sha1(), salt->data(), static_cast<int>(salt->size()), reinterpret_cast<const unsigned char*>(name.data()),
       name.size(), out, &length);
  return std::string(reinterpret_cast<char*>(out), length) == *hash;
}

// known_hosts patterns know only "*" and "?"; brackets are literal, as in
// "[host]:port". Letters compare without case.
bool Wildcard(const char* pattern, const char* name) {
  for (; *pattern; ++pattern, ++name) {
    if (*pattern == '*') {
      // Tries the rest of the pattern at each position, the empty tail included: "*.org" against
      // "a.org" fails at "a.org" and succeeds at ".org". The loop leaves only by returning.
      for (const char* rest = name;; ++rest) {
        if (Wildcard(pattern + 1, rest)) return true;
        if (!*rest) return false;
      }
    }
    if (!*name) return false;
    if (*pattern != '?' && AsciiLower(*pattern) != AsciiLower(*name)) return false;
  }
  // Both must end together: "srv" does not match "srv2".
  return !*name;
}

// A comma-separated list of patterns; a matching "!pattern" excludes.
bool HostsMatch(const std::string& hosts, const std::string& name) {
  if (hosts.rfind("|1|", 0) == 0) return HashedMatch(hosts, name);
  bool matched = false;
  std::istringstream in(hosts);
  std::string pattern;
  while (std::getline(in, pattern, ',')) {
    const bool negated = !pattern.empty() && pattern[0] == '!';
    if (negated) pattern.erase(0, 1);
    if (Wildcard(pattern.c_str(), name.c_str())) {
      // An exclusion wins wherever it stands: for "b.org", the list "*.org,!b.org" first sets
      // matched and then still answers false.
      if (negated) return false;
      matched = true;
    }
  }
  return matched;
}

}  // namespace

namespace {

// Every entry of the files, in order, with the marker kept.
template <class F>
void ForEachEntry(const std::vector<std::filesystem::path>& files, F visit) {
  for (const auto& file : files) {
    // A file that cannot be opened yields no lines and is passed over silently.
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
      // Fresh for each line, because ParseEntry sets the marker only when there is one; a reused
      // entry would carry "@revoked" on to the next line.
      Entry entry;
      if (ParseEntry(line, entry)) visit(entry);
    }
  }
}

// OpenSSH's order of host-key algorithms; other types come last.
int TypeRank(const std::string& type) {
  static const char* const order[] = {"ssh-ed25519", "ecdsa-sha2-nistp256", "ecdsa-sha2-nistp384",
                                      "ecdsa-sha2-nistp521", "ssh-rsa"};
  for (size_t i = 0; i < std::size(order); ++i)
    if (type == order[i]) return static_cast<int>(i);
  return static_cast<int>(std::size(order));
}

}  // namespace

HostKeyCheck KnownHosts::Check(const std::string& host, int64_t port, const HostKey& key) const {
  const std::string name = HostPattern(host, port);
  const std::string type = key.Type();
  HostKeyCheck result;
  bool otherOfType = false;
  bool revoked = false;
  std::vector<std::filesystem::path> all = files_;
  all.push_back(ownFile_);
  ForEachEntry(all, [&](const Entry& entry) {
    // A revocation is judged by the key alone; its host field is not looked at.
    if (entry.marker == "@revoked") {
      if (entry.keyBlob == key.blob) revoked = true;
      return;
    }
    // Lines marked "@cert-authority" end here and never make a key known.
    if (!entry.marker.empty() || !HostsMatch(entry.hosts, name)) return;
    if (entry.keyBlob == key.blob) {
      result.known = true;
    } else if (HostKey{entry.keyBlob}.Type() == type) {
      otherOfType = true;
    }
  });
  // Settled after the walk, since a revocation may come later than the listing. With only another
  // ed25519 key listed, an ed25519 key is changed; with only an RSA key listed, it is merely
  // unknown.
  if (revoked) result.known = false;
  result.changed = !result.known && (otherOfType || revoked);
  return result;
}

std::vector<HostKey> KnownHosts::TrustedKeys(const std::string& host, int64_t port) const {
  const std::string name = HostPattern(host, port);
  std::vector<std::string> revoked;
  std::vector<HostKey> keys;
  std::vector<std::filesystem::path> all = files_;
  all.push_back(ownFile_);
  ForEachEntry(all, [&](const Entry& entry) {
    if (entry.marker == "@revoked") revoked.push_back(entry.keyBlob);
    else if (entry.marker.empty() && HostsMatch(entry.hosts, name)) keys.push_back(HostKey{entry.keyBlob});
  });
  // Filtered at the end, as a revocation can follow the key it concerns.
  std::erase_if(keys, [&](const HostKey& key) {
    return std::find(revoked.begin(), revoked.end(), key.blob) != revoked.end();
  });
  // Stable, so keys of equal rank keep the order of the files.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const HostKey& a, const HostKey& b) { return TypeRank(a.Type()) < TypeRank(b.Type()); });
  return keys;
}

Status KnownHosts::Trust(const std::string& host, int64_t port, const HostKey& key) const {
  const std::string name = HostPattern(host, port);
  std::error_code ec;
  std::filesystem::create_directories(ownFile_.parent_path(), ec);
  if (ec) return Error::IOError("Ordner " + ownFile_.parent_path().string() + " kann nicht angelegt werden: " + ec.message());
  std::string kept;
  {
    // A file that does not exist yet reads as empty, so the first trusted key creates it. The
    // block closes the stream before the file is replaced.
    std::ifstream in(ownFile_);
    std::string line;
    while (std::getline(in, line)) {
      Entry entry;
      // A host keeps one key per type; a key of another type stays.
      if (ParseEntry(line, entry) && entry.marker.empty() && HostsMatch(entry.hosts, name) &&
          HostKey{entry.keyBlob}.Type() == key.Type())
        continue;
      // Comments, blank lines and marked entries do not meet the condition above and are carried
      // over as they are.
      kept += line + "\n";
    }
  }
  kept += name + " " + key.Type() + " " + key.Base64() + "\n";
  // Replaced whole, so a failure never leaves half a file; readable by the
  // user alone.
  const Status written = WriteFileAtomically(ownFile_.string(), kept, Durability::Synced, FileMode::Exactly(0600));
  if (!written) return Error::IOError("Datei " + ownFile_.string() + " kann nicht geschrieben werden: " + written.error());
  return {};
}

// Expects a check whose known is false; a revoked key gets the "changed" wording too.
std::string UntrustedKeyMessage(const std::string& host, int64_t port, const HostKey& key,
                                const HostKeyCheck& check) {
  const std::string server = host + ":" + std::to_string(port);
  if (check.changed)
    return "Der Host-Schlüssel des SFTP-Servers " + server + " hat sich geändert (" + key.Type() + " " +
           key.Fingerprint() + "). Die Verbindung wurde abgebrochen; bitte den Schlüssel beim Betreiber prüfen.";
  return "Unbekannter Host-Schlüssel des SFTP-Servers " + server + " (" + key.Type() + " " + key.Fingerprint() +
         "). Bitte den Fingerabdruck prüfen und den Schlüssel als vertrauenswürdig speichern.";
}

}  // namespace brevantis::transfer
