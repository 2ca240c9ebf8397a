/*
 * Checks the order of versions along one ascending list and the refusal of malformed texts.
 */
#include "update/version.hpp"

#include <gtest/gtest.h>

namespace brevantis::update {
namespace {

TEST(SemVer, OrdersAsSemverOrgSays) {
  // Each version is smaller than the next (the list of semver.org plus edges).
  const char* ascending[] = {"0.7.4-rc.1", "0.7.4", "0.7.5", "0.7.10", "0.8.0", "1.0.0-alpha", "1.0.0-alpha.1",
                             "1.0.0-alpha.beta", "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                             "1.0.0", "2.0.0", "10.0.0"};
  // Only neighbours are compared, but in both directions, so a Compare that gets one side wrong is
  // noticed. A new version has to be inserted at its place in the order.
  for (size_t i = 0; i + 1 < std::size(ascending); ++i) {
    auto a = SemVer::Parse(ascending[i]);
    auto b = SemVer::Parse(ascending[i + 1]);
    ASSERT_TRUE(a && b) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(Compare(*a, *b), 0) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_GT(Compare(*b, *a), 0) << ascending[i + 1] << " > " << ascending[i];
  }
  EXPECT_EQ(Compare(*SemVer::Parse("1.2.3+build.7"), *SemVer::Parse("1.2.3")), 0);
}

TEST(SemVer, RefusesWhatIsNotOne) {
  // Includes gaps between separators, leading zeros, a leading space and a major number of 20
  // digits, which does not fit into 64 bits.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-01", "1.2.3+", "1..3",
                          "1.2.3-a..b", "99999999999999999999.0.0", " 1.2.3"})
    EXPECT_FALSE(SemVer::Parse(bad).ok()) << bad;
  EXPECT_EQ(SemVer::Parse("v1.2.3").error(), "„v1.2.3“ ist keine gültige Versionsnummer");
}

}  // namespace
}  // namespace brevantis::update
