#include "imagetree/match.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>

#include "base/path.hpp"
#include "base/unicode.hpp"
#include "imagetree/local_name.hpp"

namespace brevantis {
namespace {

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
  std::string lowered;
  std::array<std::vector<std::string>, 3> foldedParts;  // per divider; empty when it gives one part
};

Candidate Prepare(const std::string& folderPath) {
  Candidate c;
  c.name = LocalBaseName(folderPath);
  c.folded = FoldCase(c.name);
  c.lowered = ToLowerUnicode(c.name);
  for (size_t d = 0; d < kDividers.size(); ++d) {
    auto parts = Split(c.name, kDividers[d]);
    if (parts.size() < 2) continue;
    for (auto& part : parts) part = FoldCase(part);
    c.foldedParts[d] = std::move(parts);
  }
  return c;
}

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

namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

// The first folder (by position) whose lower-cased name contains a text:
// a suffix array over all lower-cased names and a minimum tree over the
// folder positions of the sorted suffixes, so that a look-up costs a binary
// search and a range minimum instead of a pass over every folder.
class ContainsIndex {
 public:
  explicit ContainsIndex(const std::vector<Candidate>& candidates) {
    // Each suffix ends with its own name, so that many equal names cost no
    // more than different ones.
    for (size_t i = 0; i < candidates.size(); ++i) {
      const std::string_view name(candidates[i].lowered);
      for (size_t k = 0; k < name.size(); ++k) suffixes_.push_back({name.substr(k), i});
    }
    std::sort(suffixes_.begin(), suffixes_.end());
    size_ = suffixes_.size();
    tree_.assign(2 * size_, kNone);
    for (size_t i = 0; i < size_; ++i) tree_[size_ + i] = suffixes_[i].second;
    for (size_t i = size_; i-- > 1;) tree_[i] = std::min(tree_[2 * i], tree_[2 * i + 1]);
    empty_ = candidates.empty() ? kNone : 0;
  }

  size_t First(const std::string& needle) const {
    if (needle.empty()) return empty_;
    const auto prefix = [&](const Suffix& s) { return s.first.substr(0, needle.size()); };
    const auto lo = std::lower_bound(suffixes_.begin(), suffixes_.end(), needle,
                                     [&](const Suffix& s, const std::string& n) { return prefix(s) < n; });
    const auto hi = std::upper_bound(lo, suffixes_.end(), needle,
                                     [&](const std::string& n, const Suffix& s) { return n < prefix(s); });
    return RangeMin(static_cast<size_t>(lo - suffixes_.begin()), static_cast<size_t>(hi - suffixes_.begin()));
  }

 private:
  using Suffix = std::pair<std::string_view, size_t>;  // suffix of a name, position of the name

  size_t RangeMin(size_t from, size_t to) const {  // [from, to)
    size_t best = kNone;
    for (from += size_, to += size_; from < to; from /= 2, to /= 2) {
      if (from & 1) best = std::min(best, tree_[from++]);
      if (to & 1) best = std::min(best, tree_[--to]);
    }
    return best;
  }

  std::vector<Suffix> suffixes_;  // views into the candidates' lowered names
  std::vector<size_t> tree_;
  size_t size_ = 0;
  size_t empty_ = kNone;
};

// The first position of a key, for each folded name and each folded part.
using FirstIndex = std::unordered_map<std::string, size_t>;

size_t Lookup(const FirstIndex& index, const std::string& key) {
  const auto it = index.find(key);
  return it == index.end() ? kNone : it->second;
}

}  // namespace

ValidationResult ValidateAndMatchDirectories(const std::vector<std::string>& signatures,
                                             const std::vector<std::string>& folderNames) {
  std::vector<Candidate> candidates;
  candidates.reserve(folderNames.size());
  for (const auto& name : folderNames) candidates.push_back(Prepare(name));

  // A signature's result is the first folder that matches it in any way;
  // each way has an index that answers its first folder directly.
  FirstIndex exact;
  FirstIndex parts;
  for (size_t i = 0; i < candidates.size(); ++i) {
    exact.emplace(candidates[i].folded, i);
    for (const auto& perDivider : candidates[i].foldedParts)
      for (const auto& part : perDivider) parts.emplace(part, i);
  }
  const ContainsIndex contains(candidates);

  ValidationResult out;
  out.Results.reserve(signatures.size());
  for (const auto& signature : signatures) {
    const std::string folded = FoldCase(signature);
    const std::string lowered = ToLowerUnicode(signature);
    const size_t first = std::min({Lookup(exact, folded), Lookup(parts, folded), contains.First(lowered)});
    MatchResult result{signature, NoMatch, ""};
    if (first != kNone) {
      const auto& c = candidates[first];
      auto [type, divider] = Match(c, folded, lowered);
      result = MatchResult{c.name, type, divider};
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
    ++perType[static_cast<size_t>(r.MatchType)];
    if (r.MatchType != DividerMatch) continue;
    for (size_t d = 0; d < kDividers.size(); ++d)
      if (r.DividerChar == kDividers[d]) ++perDivider[d];
  }
  size_t best = 0;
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
