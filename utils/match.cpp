/*
 * Finds a folder for each signature and sums up which kind of match was the most frequent. Folder
 * names are folded and split once in Prepare, then Match compares them with each signature, and
 * analyzeResults counts the outcomes. The arrays here have three slots indexed by position in
 * kDividers, so they must grow along with that list.
 */
#include "utils/match.hpp"

#include <array>

#include "utils/folders.hpp"
#include "utils/unicode.hpp"

namespace brevantis {
namespace {

// Keeps empty parts: "a--b" split at "-" gives "a", "", "b". The divider must not be empty, or
// start would never move on.
std::vector<std::string> Split(const std::string& text, const std::string& divider) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (true) {
    const auto hit = text.find(divider, start);
    if (hit == std::string::npos) break;
    parts.push_back(text.substr(start, hit - start));
    start = hit + divider.size();
  }
  parts.push_back(text.substr(start));
  return parts;
}

// A folder name prepared once for matching against many signatures.
struct Candidate {
  std::string name;
  std::string folded;
  // Kept apart from the folded form, which may change letters: "Straße" folds to "strasse" but
  // lower-cases to "straße".
  std::string lowered;
  std::array<std::vector<std::string>, 3> foldedParts;  // per divider; empty when it gives one part
};

Candidate Prepare(const std::string& folderPath) {
  Candidate c;
  c.name = BaseName(folderPath);
  c.folded = FoldCase(c.name);
  c.lowered = ToLowerUnicode(c.name);
  for (size_t d = 0; d < kDividers.size(); ++d) {
    // Split before folding, so the divider is looked for in the name as written.
    auto parts = Split(c.name, kDividers[d]);
    // An undivided name is left out, as its only part would repeat the exact comparison.
    if (parts.size() < 2) continue;
    for (auto& part : parts) part = FoldCase(part);
    c.foldedParts[d] = std::move(parts);
  }
  return c;
}

// Tries the strictest kind first: for the signature "acme", the folder "ACME" is an exact match
// and "acmecorp" only a contained one. Among dividers, the earlier one in kDividers wins.
std::pair<MatchType, std::string> Match(const Candidate& c, const std::string& foldedSig,
                                        const std::string& loweredSig) {
  if (c.folded == foldedSig) return {ExactMatch, ""};
  for (size_t d = 0; d < kDividers.size(); ++d)
    for (const auto& part : c.foldedParts[d])
      if (part == foldedSig) return {DividerMatch, kDividers[d]};
  if (c.lowered.find(loweredSig) != std::string::npos) return {ContainsMatch, ""};
  return {NoMatch, ""};
}

}  // namespace

std::pair<MatchType, std::string> matchDirectory(const std::string& folderPath, const std::string& signature) {
  return Match(Prepare(folderPath), FoldCase(signature), ToLowerUnicode(signature));
}

ValidationResult ValidateAndMatchDirectories(const std::vector<std::string>& signatures,
                                             const std::vector<std::string>& folderNames) {
  std::vector<Candidate> candidates;
  candidates.reserve(folderNames.size());
  for (const auto& name : folderNames) candidates.push_back(Prepare(name));

  ValidationResult out;
  out.Results.reserve(signatures.size());
  for (const auto& signature : signatures) {
    const std::string folded = FoldCase(signature);
    const std::string lowered = ToLowerUnicode(signature);
    // Stands if no folder matches: the result then carries the signature itself in place of a
    // folder name.
    MatchResult result{signature, NoMatch, ""};
    for (const auto& c : candidates) {
      auto [type, divider] = Match(c, folded, lowered);
      if (type == NoMatch) continue;
      result = MatchResult{c.name, type, divider};
      // The first folder that matches in any way is taken, so the order of folderNames counts: for
      // "acme", an "acmecorp" listed before "acme" wins.
      break;
    }
    out.Results.push_back(std::move(result));
  }
  out.Analysis = analyzeResults(out.Results);
  return out;
}

AnalysisResult analyzeResults(const std::vector<MatchResult>& results) {
  AnalysisResult analysis;
  if (results.empty()) return analysis;
  std::array<int, 4> perType{};
  std::array<int, 3> perDivider{};
  for (const auto& r : results) {
    // The enumerator serves as the index, so the values of MatchType have to stay within 0 to 3.
    ++perType[static_cast<size_t>(r.MatchType)];
    if (r.MatchType != DividerMatch) continue;
    for (size_t d = 0; d < kDividers.size(); ++d)
      if (r.DividerChar == kDividers[d]) ++perDivider[d];
  }
  size_t best = 0;
  // Strictly greater, so on a tie the lower enumerator value stays: counts of 2, 0, 2, 1 give
  // index 0. NoMatch takes part in the count like the others.
  for (size_t t = 1; t < perType.size(); ++t)
    if (perType[t] > perType[best]) best = t;
  analysis.MostCommonMatchType = static_cast<MatchType>(best);
  analysis.Frequency = perType[best];
  if (analysis.MostCommonMatchType == DividerMatch) {
    size_t bestDivider = 0;
    for (size_t d = 1; d < perDivider.size(); ++d)
      if (perDivider[d] > perDivider[bestDivider]) bestDivider = d;
    analysis.MostCommonDivider = kDividers[bestDivider];
  }
  return analysis;
}

}  // namespace brevantis
