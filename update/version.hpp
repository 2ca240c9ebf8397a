// Semantic versions (MAJOR.MINOR.PATCH with optional -prerelease and
// +build), ordered as semver.org 2.0.0 says: build metadata is ignored, a
// pre-release comes before its release.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace brevantis::update {

struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers

  static Result<SemVer> Parse(std::string_view text);
};

// <0, 0 or >0 as a orders before, equal to or after b.
int Compare(const SemVer& a, const SemVer& b);

}  // namespace brevantis::update
