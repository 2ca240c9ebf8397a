/*
 * Checks how timestamps are read and printed, which manifests are accepted, when one applies, and
 * how settings lines and UUIDs are read. The manifest tests share one well-formed text, kGood, and
 * make each bad field by replacing a single piece of it, so a refusal can be put down to that
 * piece. Several tests compare error texts word for word, so a change of wording has to be made
 * here too. The formatting test changes the time zone of the whole process and has to put it back
 * before it ends.
 */
#include "update/manifest.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>

#include "testsupport/environment.hpp"
#include "update/env_file.hpp"

namespace brevantis::update {
namespace {

// Three of the rows are one instant written in different zones: 10:58 at +02:00, 08:58 at Z and
// 03:28 at -05:30 all give 1747126680. The offset is kept beside the instant and in seconds, so
// -05:30 is -(5 * 3600 + 30 * 60) = -19800. A fraction is scaled to nanoseconds: .25 becomes
// 250000000.
TEST(Timestamp, ParsesRfc3339WithOffsetsAndFractions) {
  struct Case {
    const char* text;
    int64_t unix;
    int32_t nanos, offset;
  } cases[] = {
      {"1970-01-01T00:00:00Z", 0, 0, 0},
      {"2025-05-13T10:58:00+02:00", 1747126680, 0, 7200},
      {"2025-05-13T08:58:00.25Z", 1747126680, 250000000, 0},
      {"2025-05-13T03:28:00.000000001-05:30", 1747126680, 1, -19800},
      {"2024-02-29T23:59:59z", 1709251199, 0, 0},
  };
  for (const auto& c : cases) {
    auto t = Timestamp::Parse(c.text);
    ASSERT_TRUE(t.ok()) << c.text << ": " << t.error();
    EXPECT_EQ(t->unixSeconds, c.unix) << c.text;
    EXPECT_EQ(t->nanos, c.nanos) << c.text;
    EXPECT_EQ(t->offsetSeconds, c.offset) << c.text;
  }
  // One fault each: no time, no offset, month 13, 29 February outside a leap year, an offset
  // without its colon, a point without digits, hour 24, and text after the end.
  for (const char* bad : {"2025-05-13", "2025-05-13T10:58:00", "2025-13-01T00:00:00Z", "2023-02-29T00:00:00Z",
                          "2025-05-13T10:58:00+0200", "2025-05-13T10:58:00.Z", "2025-05-13T24:00:00Z",
                          "2025-05-13T10:58:00Zjunk"})
    EXPECT_FALSE(Timestamp::Parse(bad).ok()) << bad;
}

TEST(Timestamp, FormatsInTheLocalZoneWithFractionsOnlyWhereNotZero) {
  // Optional, so that the variable's scope can be ended by hand before the last tzset call; at the
  // closing brace it would end after it.
  std::optional<brevantis::testing::ScopedEnv> zone;
#ifdef _WIN32
  // Windows' C runtime reads POSIX's short form of a zone only (Wine's
  // without summer time), and names no zone: the offset stands alone.
  zone.emplace("TZ", "IST-5:30");
  // The C runtime keeps the zone it has read, so a change of TZ takes effect for certain only
  // after this call.
  _tzset();
  // POSIX counts zones westward, so IST-5:30 lies east of UTC: 08:58 + 5:30 = 14:28.
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-05-13T08:58:00Z")), "2025-05-13 14:28:00 +0530");
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-05-13T10:58:00.250+02:00")), "2025-05-13 14:28:00.25 +0530");
  // Crosses midnight: 20:04:05 at -02:00 is 22:04:05 UTC, and 5:30 later it is 03:34:05 on the
  // next day.
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-01-01T20:04:05.000000007-02:00")),
            "2025-01-02 03:34:05.000000007 +0530");
  zone.reset();
  _tzset();
#else
  zone.emplace("TZ", "Europe/Berlin");
  tzset();
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-05-13T08:58:00Z")), "2025-05-13 10:58:00 +0200 CEST");
  // The zone printed is the local one, not the one in the text; .250 loses its trailing zero.
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-05-13T10:58:00.250+02:00")), "2025-05-13 10:58:00.25 +0200 CEST");
  // A winter date, so the same zone gives +0100 and CET instead of +0200 and CEST.
  EXPECT_EQ(FormatLocal(*Timestamp::Parse("2025-01-02T03:04:05.000000007Z")), "2025-01-02 04:04:05.000000007 +0100 CET");
  zone.reset();
  tzset();
#endif
}

// The first 16 digits of the hash are partly in upper case on purpose: ParsesEveryField expects
// them back in lower case. The replacements below search for exact pieces of this text, so its
// spacing and the order of its fields matter to them.
const char* kGood = R"({"account":"8fb4ee3b-b793-488a-bda6-54524c0344bf","product":"1fb4ee3b-b793-488a-bda6-54524c0344bf","version":"1.2.3","channel":"stable","os":"linux","arch":"amd64",
  "created":"2025-05-13T10:58:00+02:00","expires":"2099-01-01T00:00:00Z",
  "artifact":{"name":"brevantis-1.2.3","size":12,"sha256":"ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"}})";

TEST(Manifest, ParsesEveryField) {
  auto m = Manifest::Parse(kGood);
  ASSERT_TRUE(m.ok()) << m.error();
  EXPECT_EQ(m->version, "1.2.3");
  EXPECT_EQ(m->account, "8fb4ee3b-b793-488a-bda6-54524c0344bf");
  EXPECT_EQ(m->product, "1fb4ee3b-b793-488a-bda6-54524c0344bf");
  EXPECT_EQ(m->artifact.name, "brevantis-1.2.3");
  EXPECT_EQ(m->artifact.size, 12u);
  EXPECT_EQ(m->artifact.sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
}

TEST(Manifest, RefusesMissingOrMalformedFields) {
  const std::string good = kGood;
  // The piece searched for must occur in kGood: otherwise find gives npos and replace throws
  // std::out_of_range. Only the first occurrence is replaced.
  auto with = [&good](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // The last two cases break the hash in different ways: one leaves 63 digits, the other keeps 64
  // characters but starts with G, which is no hex digit.
  for (const std::string& bad : {std::string("[]"), std::string("{"), with("\"version\":\"1.2.3\",", ""),
                                 with("\"account\":\"8fb4ee3b-b793-488a-bda6-54524c0344bf\",", ""),
                                 with("\"product\":\"1fb4ee3b-b793-488a-bda6-54524c0344bf\",", ""),
                                 with("1.2.3\",\"channel", "1.2\",\"channel"), with("\"expires\":\"2099-01-01T00:00:00Z\"", "\"expires\":\"morgen\""),
                                 with("\"brevantis-1.2.3\"", "\"../brevantis\""), with("\"brevantis-1.2.3\"", "\"sub/brevantis\""),
                                 with("\"size\":12", "\"size\":-1"), with("\"size\":12", "\"size\":\"12\""),
                                 with("ABCDEF01", "ABCDEF0"), with("ABCDEF01", "GBCDEF01")})
    EXPECT_FALSE(Manifest::Parse(bad).ok()) << bad;
}

TEST(Manifest, AppliesOnlyToItsChannelAndPlatformBeforeItExpires) {
  auto m = *Manifest::Parse(kGood);
  const Platform self{"stable", "linux", "amd64"};
  // The expiry time itself is already too late: one second before it the manifest applies, at that
  // very second it does not.
  const int64_t before = m.expires.unixSeconds - 1;
  EXPECT_TRUE(CheckApplies(m, self, before).ok());
  EXPECT_FALSE(CheckApplies(m, self, m.expires.unixSeconds).ok());
  EXPECT_FALSE(CheckApplies(m, {"beta", "linux", "amd64"}, before).ok());
  EXPECT_FALSE(CheckApplies(m, {"stable", "windows", "amd64"}, before).ok());
  EXPECT_FALSE(CheckApplies(m, {"stable", "linux", "arm64"}, before).ok());
  // The expected text is built with FormatLocal because the time shown depends on the zone of the
  // machine running the test.
  EXPECT_EQ(CheckApplies(m, self, m.expires.unixSeconds + 1).error(),
            "Die Release-Beschreibung ist abgelaufen (gültig bis " + FormatLocal(m.expires) + ")");
  EXPECT_EQ(CheckApplies(m, {"beta", "linux", "amd64"}, before).error(),
            "Die Release-Beschreibung gilt für den Kanal „stable“, nicht für „beta“");
}

TEST(Manifest, NamesTheFieldAndValueItRefuses) {
  std::string bad = kGood;
  // The quotes belong to the search text: with them it finds the version and not the end of
  // "brevantis-1.2.3". 7 is its length, quotes included.
  bad.replace(bad.find("\"1.2.3\""), 7, "\"1.2\"");
  EXPECT_EQ(Manifest::Parse(bad).error(),
            "Release-Beschreibung, Feld „version“: „1.2“ ist keine gültige Versionsnummer");
  bad = kGood;
  bad.replace(bad.find("\"brevantis-1.2.3\""), 17, "\"../brevantis\"");
  EXPECT_EQ(Manifest::Parse(bad).error(),
            "Release-Beschreibung, Feld „artifact.name“: „../brevantis“ ist kein einfacher Dateiname");
  EXPECT_EQ(Manifest::Parse("[]").error(), "Die Release-Beschreibung ist kein JSON-Objekt");
}

TEST(EnvFile, ReadsPairsAndRefusesOtherLines) {
  // Covers blank and comment lines, spaces around the equals sign, a leading export, both kinds of
  // quotes, and comments after a value.
  auto values = ParseEnvFile("# comment\n\nA = \"x y\"\nexport B='z' # note\nC=plain # note\n");
  ASSERT_TRUE(values.ok()) << values.error();
  EXPECT_EQ((*values)["A"], "x y");
  EXPECT_EQ((*values)["B"], "z");
  EXPECT_EQ((*values)["C"], "plain");
  for (const char* bad : {"A\n", "= x\n", "A = \"open\n", "1A = x\n", "A = \"x\" y\n"})
    EXPECT_FALSE(ParseEnvFile(bad).ok()) << bad;
  // Lines are counted from 1 and comments count too, so the bad third line is reported as 3
  // although it is only the second pair.
  EXPECT_EQ(ParseEnvFile("# comment\nA = x\n1A = y\n").error(), "Zeile 3: kein Paar SCHLÜSSEL = Wert");
  EXPECT_EQ(ParseEnvFile("A = 'open\n").error(), "Zeile 1: Anführungszeichen nicht geschlossen");
}

TEST(EnvFile, KnowsUuids) {
  EXPECT_TRUE(IsUuid("8fb4ee3b-b793-488a-bda6-54524c0344bf"));
  EXPECT_TRUE(IsUuid("8FB4EE3B-B793-488A-BDA6-54524C0344BF"));
  // The third text has the right length of 36 but lacks its first hyphen, so counting characters
  // alone would not refuse it.
  for (const char* bad : {"", "8fb4ee3b-b793-488a-bda6-54524c0344b", "8fb4ee3bb793-488a-bda6-54524c0344bff",
                          "8fb4ee3b-b793-488a-bda6-54524c0344bg", "{8fb4ee3b-b793-488a-bda6-54524c0344b}"})
    EXPECT_FALSE(IsUuid(bad)) << bad;
}

}  // namespace
}  // namespace brevantis::update
