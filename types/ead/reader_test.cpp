/*
 * Checks what Ead reads out of a finding aid: signature types, signatures, titles, file-level
 * units and XPath results, plus the errors it gives when there is nothing to read. Cases with the
 * text at hand mostly go through FromText and then query the Ead it returns; cases about files set
 * PathToEAD and call GetFindbuch. Tests that need the parse status run Init, SetEADFile and
 * ParseEAD themselves. Whether queries ask by EAD namespace or by bare names hangs on the marker
 * "ead:ead" occurring in the text, even inside a comment, which is why some texts carry it there.
 * Error messages are mostly compared word for word, so rewording one in the reader breaks tests
 * here.
 */
#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/fixtures.hpp"
#include "testsupport/temp_dir.hpp"
#include "types/ead/ead.hpp"

namespace brevantis {
namespace {

using testing::kOwnEad;
using testing::kPublicEad;
using testing::TempDir;
using testing::Utf8;
using testing::WriteFile;

// A finding aid from text, as the bound signature-type operation loads it.
Ead FromText(const std::string& text) {
  // Init comes first, then the text is stored and parsed. The parse status is dropped on purpose:
  // a broken text still gives back an Ead, with its text set and ParsedEAD null, so that tests can
  // query that state too.
  Ead ead;
  ead.Init();
  ead.SetEADFile(text);
  (void)ead.ParseEAD(text);
  return ead;
}

// The types come from file-level units only, each once and sorted. "Signatur" stands for
// identifiers without a type, yet it is listed even when each identifier has one, as the case with
// plus and percent shows.
TEST(GetSignatureTypes, PrefixedPlainAndDefault) {
  struct Case {
    std::string name, text;
    std::vector<std::string> types;
  };
  const std::string defaultNs = "<ead xmlns=\"urn:isbn:1-931666-22-9\"><dsc>";
  // Type B occurs twice and must be listed once. S belongs to a series and must not appear, while
  // the file nested in that series still counts. So the expected list is A, B, Signatur.
  const std::string units =
      "<c level=\"file\"><did><unitid type=\"B\">1</unitid></did></c>"
      "<c level=\"file\"><did><unitid type=\"A\">2</unitid></did></c>"
      "<c level=\"series\"><did><unitid type=\"S\">3</unitid></did>"
      "<c level=\"file\"><did><unitid type=\"B\">4</unitid><unitid>5</unitid></did></c></c>";
  std::string prefixedUnits = units;
  // Turns <c into <ead:c and </c> into </ead:c>, and likewise for did and unitid. The search for
  // an opening tag has no end mark, so "<c" would also hit a longer name starting with c; the
  // units must not contain one. Stepping on by 5 skips the "<ead:" just written.
  for (const std::string name : {"c", "did", "unitid"}) {
    for (size_t at = 0; (at = prefixedUnits.find("<" + name, at)) != std::string::npos; at += 5)
      prefixedUnits.replace(at, 1 + name.size(), "<ead:" + name);
    for (size_t at = 0; (at = prefixedUnits.find("</" + name + ">", at)) != std::string::npos; at += 5)
      prefixedUnits.replace(at, 2 + name.size(), "</ead:" + name);
  }
  // An empty list of types means that the call is expected to fail.
  const std::vector<Case> cases = {
      {"default namespace", defaultNs + units + "</dsc></ead>", {"A", "B", "Signatur"}},
      {"ead: prefixes", "<ead:ead xmlns:ead=\"urn:isbn:1-931666-22-9\"><ead:dsc>" + prefixedUnits + "</ead:dsc></ead:ead>",
       {"A", "B", "Signatur"}},
      {"no namespace", "<ead><dsc>" + units + "</dsc></ead>", {"A", "B", "Signatur"}},
      // "ead:ead" only in a comment: prefixed queries, which still match the default namespace...
      {"marker in comment", "<!-- ead:ead -->" + defaultNs + units + "</dsc></ead>", {"A", "B", "Signatur"}},
      // ...but never elements without the EAD namespace.
      {"marker without namespace", "<!-- ead:ead --><ead><dsc>" + units + "</dsc></ead>", {}},
      // Plain queries never match prefixed elements.
      {"prefixes without marker", "<x:ead xmlns:x=\"urn:isbn:1-931666-22-9\"><x:dsc>" + prefixedUnits + "</x:dsc></x:ead>",
       {}},
      // A "+" and a "%" are text like any other: the text is parsed as it is.
      {"plus and percent", "<ead><dsc><c level=\"file\"><did><unitid type=\"A+B% 1\">1</unitid></did></c></dsc></ead>",
       {"A+B% 1", "Signatur"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string text = c.text;
    // The units were built with the prefix ead:, but this root declares x:. Renaming them keeps
    // the prefix declared and leaves no "ead:ead" in the text, so the bare-name queries are used.
    // The loop needs no step, since each replacement removes the match it found.
    if (c.name == "prefixes without marker") {
      for (size_t at = 0; (at = text.find("ead:", at)) != std::string::npos;) text.replace(at, 4, "x:");
    }
    Ead ead = FromText(text);
    auto types = ead.GetSignatureTypes();
    if (c.types.empty()) {
      ASSERT_FALSE(types.ok());
      EXPECT_EQ(types.error(), "Keine weiteren Signaturtypen gefunden");
      // The field is filled even though the call fails: it holds the default type alone, not an
      // empty list.
      EXPECT_EQ(ead.SigTypes, std::vector<std::string>{"Signatur"});
    } else {
      ASSERT_TRUE(types.ok()) << types.error();
      EXPECT_EQ(*types, c.types);
      EXPECT_EQ(ead.SigTypes, c.types);
    }
  }
}

// Two states are kept apart. With no text set, the call says so and leaves SigTypes empty; with a
// text that did not parse, it answers as if no further types had been found.
TEST(GetSignatureTypes, FailuresOfTheReader) {
  Ead ead;
  ead.Init();
  auto none = ead.GetSignatureTypes();
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no EAD File loaded");
  EXPECT_TRUE(ead.SigTypes.empty());

  Ead broken = FromText("<ead><c></ead>");
  EXPECT_EQ(broken.ParsedEAD, nullptr);
  EXPECT_EQ(broken.GetSignatureTypes().error(), "Keine weiteren Signaturtypen gefunden");
}

// The text of nested elements belongs to the signature, so "A <emph>1</emph>" gives "A 1". "B 2"
// occurs in two units and is listed once, the item's "C" is left out, and "A 1" sorts first
// although it stands second in the text.
TEST(GetSignatures, InnerTextSortedOnce) {
  Ead ead = FromText(
      "<ead><c level=\"file\"><did><unitid>B 2</unitid></did></c><c level=\"file\"><did><unitid type=\"x\">A "
      "<emph>1</emph></unitid></did></c><c level=\"file\"><did><unitid>B 2</unitid></did></c>"
      "<c level=\"item\"><did><unitid>C</unitid></did></c></ead>");
  auto signatures = ead.GetSignatures();
  ASSERT_TRUE(signatures.ok());
  EXPECT_EQ(*signatures, (std::vector<std::string>{"A 1", "B 2"}));
  // A parsed document without file-level units gives the same message as the query for types.
  EXPECT_EQ(FromText("<ead/>").GetSignatures().error(), "Keine weiteren Signaturtypen gefunden");
}

TEST(GetTitleFromVE, NearestEnclosingTitleOfTheFirstMatch) {
  // The comment with "ead:ead" switches to namespace queries, which here have to match elements in
  // the default namespace.
  Ead ead = FromText(
      "<ead xmlns=\"urn:isbn:1-931666-22-9\"><!-- ead:ead --><dsc>"
      "<c level=\"series\"><did><unittitle>Serie</unittitle></did>"
      "<c level=\"file\"><did><unitid>Ohne Titel</unitid></did></c>"
      "<c level=\"file\"><did><unitid type=\"alt\">It's \"so\"</unitid><unittitle>Zitat</unittitle></did></c>"
      "<c level=\"item\"><did><unitid>Doppelt</unitid><unittitle>Erster</unittitle></did></c>"
      "<c level=\"file\"><did><unitid>Doppelt</unitid><unittitle>Zweiter</unittitle></did></c>"
      "</c></dsc></ead>");
  struct Case {
    std::vector<std::string> values;
    std::string title;  // empty: "no Node found"
  };
  // The first value is the signature and the second, if given, its type. "Ohne Titel" has no title
  // of its own, so the series around it supplies "Serie". Without a type, a typed identifier
  // matches as well; with the wrong type "neu" nothing does. "Doppelt" finds the item first, so
  // the level plays no part here. Three values match nothing.
  const std::vector<Case> cases = {
      {{"Ohne Titel"}, "Serie"},        {{"It's \"so\""}, "Zitat"},  {{"It's \"so\"", "alt"}, "Zitat"},
      {{"It's \"so\"", "neu"}, ""},      {{"Doppelt"}, "Erster"},     {{"Fehlt"}, ""},
      {{"Doppelt", "x", "y"}, ""},
  };
  for (const auto& c : cases) {
    auto title = ead.GetTitleFromVE(c.values);
    if (c.title.empty()) {
      ASSERT_FALSE(title.ok()) << c.values[0];
      EXPECT_EQ(title.error(), "no Node found");
    } else {
      ASSERT_TRUE(title.ok()) << c.values[0] << ": " << title.error();
      EXPECT_EQ(*title, c.title);
    }
  }
  // An empty list of values gets its own error, different from that of a signature that was not
  // found.
  EXPECT_EQ(ead.GetTitleFromVE({}).error(), "no params given");
  Ead empty;
  empty.Init();
  EXPECT_EQ(empty.GetTitleFromVE({"x"}).error(), "no EAD File loaded");
}

// Titles follow the query form of the finding aid like every other query:
// by namespace with "ead:" prefixes, by bare names with a default namespace
// or none (DOCTYPE exports), never the other form's elements.
TEST(GetTitleFromVE, FollowsTheQueryFormOfTheFindingAid) {
  struct Case {
    std::string name, text, title;  // title empty: "no Node found"
  };
  // A has a title of its own and B has none, so the same units serve both the direct look-up and
  // the one that climbs to the enclosing series.
  const std::string units = "<c level=\"series\"><did><unittitle>Serie</unittitle></did>"
                            "<c level=\"file\"><did><unitid>A</unitid><unittitle>T</unittitle></did></c>"
                            "<c level=\"file\"><did><unitid>B</unitid></did></c></c>";
  // The text with ead: prefixes has a component without a level attribute, and its title is still
  // found: the title look-up does not ask for file level. In the last case the marker asks for
  // namespaced elements, and the units have no namespace.
  const std::vector<Case> cases = {
      {"no namespace", "<!DOCTYPE ead SYSTEM \"ead.dtd\"><ead><dsc>" + units + "</dsc></ead>", "T"},
      {"default namespace", "<ead xmlns=\"urn:isbn:1-931666-22-9\"><dsc>" + units + "</dsc></ead>", "T"},
      {"ead: prefixes", "<ead:ead xmlns:ead=\"urn:isbn:1-931666-22-9\"><ead:dsc><ead:c><ead:did><ead:unitid>A"
                        "</ead:unitid><ead:unittitle>T</ead:unittitle></ead:did></ead:c></ead:dsc></ead:ead>", "T"},
      {"marker, elements without namespace", "<!-- ead:ead --><ead><dsc>" + units + "</dsc></ead>", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ead ead = FromText(c.text);
    auto title = ead.GetTitleFromVE({"A"});
    if (c.title.empty()) {
      EXPECT_EQ(title.error(), "no Node found");
    } else {
      ASSERT_TRUE(title.ok()) << title.error();
      EXPECT_EQ(*title, c.title);
    }
  }
  Ead plain = FromText("<ead><eadheader><filedesc><titlestmt><titleproper>Bestand</titleproper></titlestmt>"
                       "</filedesc></eadheader><dsc>" + units + "</dsc></ead>");
  EXPECT_EQ(*plain.GetTitleFromVE({"B"}), "Serie");  // the enclosing unit's title
  // The document title comes from titleproper in the header, not from the unittitle of a unit.
  EXPECT_EQ(*plain.GetTitle(), "Bestand");
}

// EAD numbers its components c01 ... c12 as well as naming them c. Every
// look-up of units treats both alike, in each of the three name forms.
TEST(NumberedComponents, AreUnitsInEveryNameForm) {
  // B 2 has no title, but the c03 nested in it has one. The search must go outward only, to
  // "Serie", and never down to "Akte drei". D 4 is an item and c13 lies beyond the numbering, so
  // neither may show up among the signatures.
  const std::string body =
      "<dsc><c01 level=\"series\"><did><unittitle>Serie</unittitle></did>"
      "<c02 level=\"file\"><did><unitid>A 1</unitid><unitid type=\"Altsignatur\">Alt 1</unitid>"
      "<unittitle>Akte eins</unittitle></did></c02>"
      "<c02 level=\"file\"><did><unitid type=\"Bestellsignatur\">B 2</unitid></did>"
      "<c03 level=\"file\"><did><unitid>C 3</unitid><unittitle>Akte drei</unittitle></did></c03></c02>"
      "<c02 level=\"item\"><did><unitid>D 4</unitid></did></c02>"
      "<c13 level=\"file\"><did><unitid>Kein Teil</unitid></did></c13>"
      "</c01></dsc>";
  // Puts the prefix behind "<" or "</": <c01 becomes <ead:c01 and </did> becomes </ead:did>. This
  // works because each "<" in the body opens a tag. The step by one moves past the "<" just
  // handled, which would otherwise be found again without end.
  std::string prefixed = body;
  for (size_t at = 0; (at = prefixed.find('<', at)) != std::string::npos; ++at)
    prefixed.insert(at + (prefixed[at + 1] == '/' ? 2 : 1), "ead:");
  const std::vector<std::pair<std::string, std::string>> forms = {
      {"no namespace", "<ead>" + body + "</ead>"},
      {"default namespace", "<ead xmlns=\"urn:isbn:1-931666-22-9\">" + body + "</ead>"},
      {"ead: prefixes", "<ead:ead xmlns:ead=\"urn:isbn:1-931666-22-9\">" + prefixed + "</ead:ead>"},
  };
  for (const auto& [name, text] : forms) {
    SCOPED_TRACE(name);
    Ead ead = FromText(text);
    auto types = ead.GetSignatureTypes();
    ASSERT_TRUE(types.ok()) << types.error();
    EXPECT_EQ(*types, (std::vector<std::string>{"Altsignatur", "Bestellsignatur", "Signatur"}));
    // Typed and untyped identifiers of one unit are both listed, so the first c02 contributes "A
    // 1" and "Alt 1".
    EXPECT_EQ(*ead.GetSignatures(), (std::vector<std::string>{"A 1", "Alt 1", "B 2", "C 3"}));
    EXPECT_EQ(*ead.GetTitleFromVE({"A 1"}), "Akte eins");
    EXPECT_EQ(*ead.GetTitleFromVE({"B 2"}), "Serie");  // nearest enclosing numbered unit with a title
    EXPECT_EQ(*ead.GetTitleFromVE({"C 3"}), "Akte drei");
    EXPECT_TRUE(ead.HasFileUnit("B 2", "Bestellsignatur"));
    EXPECT_FALSE(ead.HasFileUnit("D 4"));  // an item, not a file
    EXPECT_FALSE(ead.HasFileUnit("Kein Teil"));  // EAD numbers up to c12
  }
}

// A failed call caches nothing: after the error, the title of the file loaded next is returned.
// From then on the cached title wins over whatever is loaded.
TEST(GetTitle, DocumentTitleIsCached) {
  Ead ead;
  ead.Init();
  EXPECT_EQ(ead.GetTitle().error(), "no EAD File loaded");
  ead.PathToEAD = kPublicEad + "EAD_DDB_Findbuch_min_1.2.xml";
  ASSERT_TRUE(ead.GetFindbuch().ok());
  EXPECT_EQ(*ead.GetTitle(), "Bestandstitel");
  // Loading another finding aid into the same Ead does not reset the title; whoever needs the new
  // one has to start from a fresh Ead.
  ead.PathToEAD = kOwnEad + "layout_prefixed.xml";
  ASSERT_TRUE(ead.GetFindbuch().ok());
  EXPECT_EQ(*ead.GetTitle(), "Bestandstitel");  // the first title stays
  EXPECT_EQ(FromText("<ead/>").GetTitle().error(), "no Node found");
}

TEST(GetFindbuch, FailuresNameTheCauseAndKeepTheTextRead) {
  TempDir dir;
  Ead ead;
  ead.Init();
  EXPECT_EQ(ead.GetFindbuch().error(), "no Path to EAD File given");
  ead.PathToEAD = Utf8(dir / "fehlt.xml");
  auto missing = ead.GetFindbuch();
  ASSERT_FALSE(missing.ok());
#ifdef _WIN32  // Windows' text for a missing file depends on the system's language
  EXPECT_TRUE(missing.error().starts_with("open " + Utf8(dir / "fehlt.xml") + ": ")) << missing.error();
#else
  EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();
#endif

  WriteFile(dir / "kaputt.xml", "<ead>\n<c>\n</ead>");
  ead.PathToEAD = Utf8(dir / "kaputt.xml");
  auto broken = ead.GetFindbuch();
  ASSERT_FALSE(broken.ok());
  EXPECT_NE(broken.error().find(":3: Opening and ending tag mismatch"), std::string::npos) << broken.error();
  EXPECT_EQ(ead.EADFile(), "<ead>\n<c>\n</ead>");  // the text read stays
  EXPECT_EQ(ead.ParsedEAD, nullptr);

  // A folder is told as the system tells it; an empty file is named as such,
  // never taken for "nothing loaded".
  ead.PathToEAD = Utf8(dir.path());
#ifdef _WIN32  // Windows refuses to open a folder as a file
  EXPECT_EQ(ead.GetFindbuch().error(), "open " + Utf8(dir.path()) + ": Keine Berechtigung");
#else
  EXPECT_EQ(ead.GetFindbuch().error(), "read " + dir.path().string() + ": Is a directory");
#endif
  // Unlike the broken file, whose text replaced the stored one, an empty file is refused before
  // any field changes. The text still there afterwards is that of kaputt.xml.
  WriteFile(dir / "leer.xml", "");
  ead.PathToEAD = Utf8(dir / "leer.xml");
  auto empty = ead.GetFindbuch();
  EXPECT_TRUE(empty.IsInvalidArgument());
  EXPECT_EQ(empty.error(), "Die Findbuch-Datei ist leer: " + (dir / "leer.xml").string());
  EXPECT_EQ(ead.EADFile(), "<ead>\n<c>\n</ead>");  // fields as they were
}

// The entity points to a file that does exist, so a parser that loaded it would bring GEHEIM into
// the signature. The document itself must still parse, and the unit still counts as one signature.
TEST(ParseEAD, LoadsNothingFromOutside) {
  TempDir dir;
  WriteFile(dir / "geheim.txt", "GEHEIM");
  const std::string text = "<!DOCTYPE ead [<!ENTITY x SYSTEM \"file://" + (dir / "geheim.txt").string() +
                           "\">]><ead><c level=\"file\"><did><unitid>&x;</unitid></did></c></ead>";
  Ead ead = FromText(text);
  ASSERT_NE(ead.ParsedEAD, nullptr);
  auto signatures = ead.GetSignatures();
  ASSERT_TRUE(signatures.ok());
  EXPECT_EQ(*signatures, std::vector<std::string>{""});
}

// Nested entities that expand to gigabytes ("billion laughs") are refused
// while parsing, before anything reads their text; real finding aids, deep
// ones included, are still read.
TEST(ParseEAD, RefusesEntityAmplificationButReadsDeepFindingAids) {
  std::string laughs = "<!DOCTYPE ead [<!ENTITY a0 \"lollollollollollollollollollol\">";
  // Each entity repeats the one before it ten times, so a9 stands for 10^9 copies of a0, while the
  // declarations themselves stay small.
  for (int i = 1; i < 10; ++i) {
    laughs += "<!ENTITY a" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) laughs += "&a" + std::to_string(i - 1) + ";";
    laughs += "\">";
  }
  laughs += "]><ead xmlns=\"urn:isbn:1-931666-22-9\"><archdesc level=\"fonds\"><dsc><c level=\"file\"><did>"
            "<unitid>A1</unitid><unittitle>&a9;</unittitle></did></c></dsc></archdesc></ead>";
  Ead bomb;
  bomb.Init();
  bomb.SetEADFile(laughs);
  const Status parsed = bomb.ParseEAD(laughs);
  ASSERT_FALSE(parsed);
  EXPECT_NE(parsed.error().find("entity"), std::string::npos) << parsed.error();
  // After the refusal nothing of the document can be queried, not even a title.
  EXPECT_FALSE(bomb.GetTitleFromVE({"A1"}));

  std::string deep = "<ead xmlns=\"urn:isbn:1-931666-22-9\"><archdesc level=\"fonds\"><dsc>";
  // With 200 series around the file, the unitid lies 206 elements deep: ead, archdesc, dsc, 201
  // components, did and unitid. A depth limit set too low would refuse it.
  for (int i = 0; i < 200; ++i) deep += "<c level=\"series\"><did><unittitle>s</unittitle></did>";
  deep += "<c level=\"file\"><did><unitid>D1</unitid><unittitle>tief</unittitle></did></c>";
  for (int i = 0; i < 200; ++i) deep += "</c>";
  deep += "</dsc></archdesc></ead>";
  Ead ead = FromText(deep);
  ASSERT_TRUE(ead.ParsedEAD);
  // The unit's own title must win over the 200 titles "s" around it.
  EXPECT_EQ(*ead.GetTitleFromVE({"D1"}), "tief");
}

// One long entity used many times grows linearly, below what the parser's
// own loop and nesting checks catch; the text it stands for is limited too,
// in element content and in attribute values alike.
TEST(ParseEAD, RefusesOneEntityRepeatedBeyondTheLimit) {
  const std::string declaration = "<!DOCTYPE ead [<!ENTITY big \"" + std::string(20000, 'x') + "\">]>";
  // Builds one file-level unit per use, signed U0, U1 and so on, with the given element in its
  // did.
  auto finding = [&](const std::string& use, int times) {
    std::string text = declaration + "<ead><archdesc level=\"fonds\"><dsc>";
    for (int i = 0; i < times; ++i)
      text += "<c level=\"file\"><did><unitid>U" + std::to_string(i) + "</unitid>" + use + "</did></c>";
    return text + "</dsc></archdesc></ead>";
  };
  struct Case {
    std::string name, use;
    int times;
    bool refused;
  };
  // 2000 uses of 20,000 characters stand for 40 million and must be refused; 20 uses stand for
  // 400,000 and must pass. The limit has to lie between the two.
  for (const Case& c : std::vector<Case>{
           {"content", "<unittitle>&big;</unittitle>", 2000, true},
           {"attribute", "<unittitle label=\"&big;\">t</unittitle>", 2000, true},
           {"content, a few uses", "<unittitle>&big;</unittitle>", 20, false},
       }) {
    Ead ead;
    ead.Init();
    const std::string text = finding(c.use, c.times);
    ead.SetEADFile(text);
    const Status parsed = ead.ParseEAD(text);
    if (c.refused) {
      ASSERT_FALSE(parsed) << c.name;
      EXPECT_TRUE(parsed.IsInvalidArgument()) << c.name;
      EXPECT_NE(parsed.error().find("Entitäten stehen für mehr als"), std::string::npos) << parsed.error();
    } else {
      ASSERT_TRUE(parsed) << c.name << ": " << parsed.error();
      // Below the limit the entity is expanded in full: the title has all 20,000 characters.
      EXPECT_EQ(ead.GetTitleFromVE({"U3"})->size(), 20000u) << c.name;
    }
  }
}

// The user interface hands in the finding aid as text: characters, though
// its declaration may still name the encoding of the file it came from.
TEST(ParseEAD, ReadsDecodedTextAsUnicode) {
  // The bytes are UTF-8 although the declaration names ISO-8859-1. Taken at its word, it would
  // turn the two bytes of "ü" into two characters. The literal is split before the "e" because a
  // hex escape takes in every hex digit that follows, and "e" is one.
  const std::string text = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ead><c level=\"file\"><did>"
                           "<unitid type=\"Terez\xC3\xADn\">M\xC3\xBChle 1</unitid><unittitle>Stra\xC3\x9F" "e</unittitle>"
                           "</did></c></ead>";
  Ead ead = FromText(text);
  EXPECT_EQ(*ead.GetSignatureTypes(), (std::vector<std::string>{"Signatur", "Terez\xC3\xADn"}));
  EXPECT_EQ(*ead.GetTitleFromVE({"M\xC3\xBChle 1"}), "Stra\xC3\x9F" "e");
}

// Same loader and same declared encoding as in the test before, so only the bytes differ: \xC4
// followed by "<" is not valid UTF-8, and here the declaration has to be followed. Results come
// out as UTF-8, so \xC4 is looked up as \xC3\x84.
TEST(ParseEAD, HonoursTheDeclaredEncoding) {
  Ead ead = FromText("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><ead xmlns=\"urn:isbn:1-931666-22-9\">"
                     "<!-- ead:ead --><c><did><unitid>\xC4</unitid><unittitle>M\xFChle</unittitle></did></c></ead>");
  EXPECT_EQ(*ead.GetTitleFromVE({"\xC3\x84"}), "M\xC3\xBChle");
}

// An XPath 1.0 literal has no escape for its own quote. The wanted quote, double by default, is
// used unless the value contains it; then the other one is taken, and concat when both occur.
TEST(XPathLiteral, NoValueEndsTheLiteral) {
  EXPECT_EQ(XPathLiteral("abc"), "\"abc\"");
  EXPECT_EQ(XPathLiteral("abc", '\''), "'abc'");
  EXPECT_EQ(XPathLiteral("a\"b"), "'a\"b'");
  EXPECT_EQ(XPathLiteral("a'b", '\''), "\"a'b\"");
  // The value is cut at each double quote: "it's " and "x" go into double quotes, and every double
  // quote itself is put between single ones.
  EXPECT_EQ(XPathLiteral("it's \"x\""), "concat(\"it's \", '\"', \"x\", '\"')");
  // The quoted forms select the same nodes as the values.
  Ead ead = FromText("<ead><u>it's \"x\"</u><u>a\"b</u></ead>");
  for (const std::string value : {"it's \"x\"", "a\"b"}) {
    auto found = ead.makeXPathQuery("//u[text()=" + XPathLiteral(value) + "]");
    ASSERT_TRUE(found.ok()) << value;
    EXPECT_EQ(found->size(), 1u);
  }
}

TEST(MakeXPathQuery, Failures) {
  Ead ead;
  ead.Init();
  EXPECT_EQ(ead.makeXPathQuery("//a").error(), "no EAD File loaded");
  ead = FromText("<ead xmlns=\"urn:isbn:1-931666-22-9\"><c/></ead>");
  EXPECT_EQ(ead.makeXPathQuery("//ead:x").error(), "no Node found");
  // A malformed expression is not told apart from one that matches nothing.
  EXPECT_EQ(ead.makeXPathQuery("//[").error(), "no Node found");
  // The prefix ead: is known to the query although the document declares only a default namespace.
  EXPECT_EQ(ead.makeXPathQuery("//ead:c")->size(), 1u);
}

TEST(FindNode, FirstElementChildOfThatName) {
  Ead ead = FromText("<a>text<b n=\"1\"/><c/><b n=\"2\"/></a>");
  xmlNode* root = ead.ParsedEAD->Root();
  xmlNode* b = Ead::FindNode(root, "b");
  ASSERT_NE(b, nullptr);
  EXPECT_STREQ(reinterpret_cast<const char*>(PlainAttribute(b, "n")), "1");
  // libxml2 gives text nodes the name "text", so a comparison by name alone would return the text
  // in front of the first b. Only elements may match.
  EXPECT_EQ(Ead::FindNode(root, "text"), nullptr);
  EXPECT_EQ(Ead::FindNode(root, "d"), nullptr);
}

// The target namespace tells the two schemas apart, so accessors that returned each other's text
// would fail here.
TEST(BuiltinSchemas, ServedByTheAccessor) {
  EXPECT_NE(Ead::GetXSDasString().find("targetNamespace=\"urn:isbn:1-931666-22-9\""), std::string::npos);
  EXPECT_NE(Ead::GetXSDXLinkasString().find("targetNamespace=\"http://www.w3.org/1999/xlink\""), std::string::npos);
}

}  // namespace
}  // namespace brevantis
