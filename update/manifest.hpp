// The signed description of one release: what the publisher writes as
// manifest.json beside the artifact, and the checks a client makes before it
// believes it (see docs/releases.md).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "update/version.hpp"

namespace brevantis::update {

// An RFC 3339 time: the instant, its fraction and the offset it was written in.
struct Timestamp {
  int64_t unixSeconds = 0;
  int32_t nanos = 0;
  int32_t offsetSeconds = 0;

  static Result<Timestamp> Parse(std::string_view text);
};

struct Artifact {
  std::string name;    // a plain file name beside the manifest
  uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

struct Manifest {
  // The account and product the release belongs to: signed with the rest,
  // so that a release of another product cannot be moved into this one's
  // folder.
  std::string account, product;
  std::string version;
  SemVer semver;
  std::string channel, os, arch;
  Timestamp created, expires;
  Artifact artifact;

  // Every field present and well formed; nothing about whether to trust it.
  static Result<Manifest> Parse(std::string_view json);
};

// What this program is: the manifest must be for exactly this.
struct Platform {
  std::string channel, os, arch;
};

// The manifest is for this channel and platform and has not expired at
// nowUnixSeconds. (Signature and version are checked by the caller.)
Status CheckApplies(const Manifest& manifest, const Platform& self, int64_t nowUnixSeconds);

// The platform this program was built for, e.g. {"", "linux", "amd64"}.
Platform BuiltPlatform(std::string channel);

// "2025-05-13 10:58:00 +0200 CEST": the time in the local zone, with a
// fraction of a second only where it is not zero, trailing zeros dropped.
std::string FormatLocal(const Timestamp& time);

}  // namespace brevantis::update
