// Matching folder names against the signatures of a finding aid, and the
// analysis that tells which naming rule the folders of an archive follow.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace brevantis {

enum MatchType : int {
  ExactMatch = 0,    // the folder name equals the signature, ignoring case
  DividerMatch = 1,  // a part of the name split at a divider equals it
  ContainsMatch = 2, // the lower-cased name contains the lower-cased signature
  NoMatch = 3,
};

// The dividers, in the order in which they are tried.
inline const std::vector<std::string> kDividers = {"_", "-", "+"};

struct MatchResult {
  std::string Path;  // the matching folder name, or the signature when none matched
  ::brevantis::MatchType MatchType = NoMatch;
  std::string DividerChar;  // the divider of a DividerMatch, else empty
};

struct AnalysisResult {
  ::brevantis::MatchType MostCommonMatchType = NoMatch;
  std::string MostCommonDivider;
  int Frequency = 0;
};

// Compares the base name of folderPath with the signature.
std::pair<MatchType, std::string> matchDirectory(const std::string& folderPath, const std::string& signature);

struct ValidationResult {
  std::vector<MatchResult> Results;  // exactly one per signature, in order
  ::brevantis::AnalysisResult Analysis;
};

// For each signature the first folder name (in the given order) that
// matches at all; NoMatch with the signature as Path when none does.
ValidationResult ValidateAndMatchDirectories(const std::vector<std::string>& signatures,
                                             const std::vector<std::string>& folderNames);

// The most common match type (NoMatch with frequency 0 for no results) and,
// for DividerMatch, the most common divider. Ties go to the lower type and
// the earlier divider.
AnalysisResult analyzeResults(const std::vector<MatchResult>& results);

}  // namespace brevantis
