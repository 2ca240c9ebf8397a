// The text of mets.xml: no declaration, two blanks of indentation per level,
// LF line ends, empty elements as start tag plus end tag. Both formats share
// this layout; the DFG-Viewer form leaves out empty attributes and elements.
#include <array>
#include <filesystem>
#include <initializer_list>
#include <utility>

#include "base/atomic_file.hpp"
#include "types/mets/mets.hpp"

namespace brevantis {
namespace {

using Attrs = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// The characters XML 1.0 allows. The gaps between the ranges are the control characters other than
// tab, LF and CR, the surrogates, and U+FFFE and U+FFFF. AppendEscapedXml asks only about
// characters decoded from bytes of 0x80 and above, where surrogates are already refused, so in
// that use only the last two are turned away.
bool AllowedInXml(uint32_t r) {
  return r == 0x09 || r == 0x0A || r == 0x0D || (r >= 0x20 && r <= 0xD7FF) ||
         (r >= 0xE000 && r <= 0xFFFD) || (r >= 0x10000 && r <= 0x10FFFF);
}

// Decodes one UTF-8 sequence at text[i]. Answers the code point and its
// length, or length 0 when the byte does not start a valid sequence
// (overlong forms and surrogates included).
std::pair<uint32_t, size_t> DecodeUtf8(std::string_view text, size_t i) {
  // Bytes are read as unsigned: where char is signed, a byte such as 0xC3 would be negative and
  // miss the range tests below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char b0 = byte(i);
  if (b0 < 0x80) return {b0, 1};
  size_t length;
  uint32_t r;
  uint32_t min;
  // The lead byte fixes the length, the first payload bits and min, the smallest value that needs
  // that length. 80 to BF are continuation bytes, C0 and C1 could only start overlong forms, and
  // F5 and above would exceed U+10FFFF, so none of them is accepted as a start.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2, r = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3, r = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4, r = b0 & 0x07, min = 0x10000;
  } else {
    return {0, 0};
  }
  // A sequence cut off by the end of the text is invalid; without this test the loop would read
  // past the view.
  if (i + length > text.size()) return {0, 0};
  // Each continuation byte adds six bits. For E2 82 AC, r starts as 0x2, becomes 0x82 and then
  // 0x20AC, the euro sign.
  for (size_t k = 1; k < length; ++k) {
    const unsigned char b = byte(i + k);
    if ((b & 0xC0) != 0x80) return {0, 0};
    r = (r << 6) | (b & 0x3F);
  }
  // Catches what the lead byte alone cannot show: E0 80 AF gives 0x2F, below the minimum of 0x800;
  // ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
  if (r < min || r > 0x10FFFF || (r >= 0xD800 && r <= 0xDFFF)) return {0, 0};
  return {r, length};
}

// U+FFFD as its three UTF-8 bytes, ready to be appended without escaping.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Appends elements straight to one string, so the order of calls is the order of the text; only
// the depth is remembered between calls. Nested elements come from using the same writer inside a
// children callback. The writer holds a reference, so the string must outlive it, and attributes
// are views that are used during the call and never stored.
class Writer {
 public:
  // dropEmpty: attributes with an empty value are left out.
  explicit Writer(std::string& out, bool dropEmpty = false) : out_(out), dropEmpty_(dropEmpty) {}

  // An element; children writes the child elements, hasChildren tells
  // whether there are any (an element without any is written on one line).
  template <class Children>
  void Element(std::string_view name, Attrs attrs, std::string_view text, bool hasChildren,
               Children&& children) {
    StartTag(name, attrs);
    AppendEscapedXml(out_, text);
    // children is not called in this branch, so a caller passing false loses whatever it would
    // have written. Passing true with nothing to write puts the end tag on a line of its own.
    if (!hasChildren) {
      EndTag(name);
      return;
    }
    // Raised for the children only, so that the end tag lines up with its start tag: an element at
    // depth 1 has two blanks before both tags, and its children have four.
    ++depth_;
    children();
    --depth_;
    NewLine();
    EndTag(name);
  }

  // The end tag follows the text directly, because a line break or indentation before it would
  // become part of the value.
  void Leaf(std::string_view name, Attrs attrs, std::string_view text) {
    StartTag(name, attrs);
    AppendEscapedXml(out_, text);
    EndTag(name);
  }

 private:
  // The break goes before a tag and not after one: the root finds the string empty and gets none,
  // and the text ends without a newline. This relies on the string being empty when writing
  // starts.
  void NewLine() {
    if (!out_.empty()) out_ += '\n';
    out_.append(2 * static_cast<size_t>(depth_), ' ');
  }

  void StartTag(std::string_view name, Attrs attrs) {
    NewLine();
    out_ += '<';
    out_ += name;
    for (const auto& [key, value] : attrs) {
      // Concerns attributes alone. An element without a value is still written unless the calling
      // function leaves it out.
      if (dropEmpty_ && value.empty()) continue;
      out_ += ' ';
      out_ += key;
      out_ += "=\"";
      // Only values are escaped; element and attribute names are fixed texts in this file and go
      // out as they are.
      AppendEscapedXml(out_, value);
      out_ += '"';
    }
    out_ += '>';
  }

  void EndTag(std::string_view name) {
    out_ += "</";
    out_ += name;
    out_ += '>';
  }

  std::string& out_;
  bool dropEmpty_;
  int depth_ = 0;
};

// Both children are written even when empty, as the legacy text requires; the same holds for the
// MODS and rights writers below.
void WriteLinks(Writer& w, const Links& links) {
  w.Element("dv:links", {}, links.Text, true, [&] {
    w.Leaf("dv:reference", {}, links.Reference);
    w.Leaf("dv:presentation", {}, links.Presentation);
  });
}

// Reads only the four legacy records. RecordIdentifier, PhysicalLocation and DatesCreated are not
// looked at, so values set there do not reach the legacy text.
void WriteMods(Writer& w, const Mods& mods) {
  w.Element("mods:mods", {}, mods.Text, true, [&] {
    w.Leaf("mods:identifier", {{"type", mods.Identifier.Type}}, mods.Identifier.Text);
    w.Element("mods:originInfo", {}, mods.OriginInfo.Text, true,
              [&] { w.Leaf("dateCreated", {}, mods.OriginInfo.DateCreated); });
    w.Element("mods:titleInfo", {}, mods.TitleInfo.Text, true,
              [&] { w.Leaf("mods:title", {}, mods.TitleInfo.Title); });
    const auto& condition = mods.AccessCondition;
    w.Leaf("mods:accessCondition", {{"type", condition.Type}, {"displayLabel", condition.DisplayLabel}},
           condition.Text);
  });
}

// Contact, logo, then site address is the legacy order. WriteViewerAmdSec puts the site address
// right after the owner, which is why the two forms do not share this function.
void WriteRights(Writer& w, const Rights& rights) {
  w.Element("dv:rights", {}, rights.Text, true, [&] {
    w.Leaf("dv:owner", {}, rights.Owner);
    w.Leaf("dv:ownerContact", {}, rights.OwnerContact);
    w.Leaf("dv:ownerLogo", {}, rights.OwnerLogo);
    w.Leaf("dv:ownerSiteURL", {}, rights.OwnerSiteURL);
  });
}

// Puts links, MODS and rights into every wrap, whatever the section is about. With the
// descriptive, rights and digiprov sections each calling it, the legacy text holds these blocks
// three times, the unfilled ones as empty elements.
void WriteMdWrap(Writer& w, const MdWrap& wrap) {
  w.Element("mets:mdWrap", {{"MIMETYPE", wrap.MIMETYPE}, {"MDTYPE", wrap.MDTYPE}, {"OTHERMDTYPE", wrap.OTHERMDTYPE}},
            wrap.Text, true, [&] {
              const auto& data = wrap.XmlData;
              w.Element("mets:xmlData", {}, data.Text, true, [&] {
                WriteLinks(w, data.Links);
                WriteMods(w, data.Mods);
                WriteRights(w, data.Rights);
              });
            });
}

// Agents are written with or without a name here; leaving out the nameless ones is the viewer
// form's rule.
void WriteHeader(Writer& w, const MetsHdr& header) {
  w.Element("mets:metsHdr", {{"ID", header.ID}, {"CREATEDATE", header.CREATEDATE}}, header.Text,
            !header.Agents.empty(), [&] {
              for (const auto& agent : header.Agents)
                w.Element("mets:agent", {{"ROLE", agent.ROLE}, {"TYPE", agent.TYPE}}, agent.Text, true, [&] {
                  w.Leaf("mets:name", {}, agent.Name);
                  w.Leaf("mets:note", {}, agent.Note);
                });
            });
}

// The mdRef is written even without an address, and before the mdWrap.
void WriteDmdSec(Writer& w, const DmdSec& dmd) {
  w.Element("mets:dmdSec", {{"xmlns:mods", dmd.XmlnsMods}, {"ID", dmd.ID}}, dmd.Text, true, [&] {
    const auto& ref = dmd.MdRef;
    w.Leaf("mets:mdRef",
           {{"LOCTYPE", ref.LOCTYPE}, {"MIMETYPE", ref.MIMETYPE}, {"MDTYPE", ref.MDTYPE}, {"LABEL", ref.LABEL},
            {"xlink:href", ref.Href}},
           ref.Text);
    WriteMdWrap(w, dmd.MdWrap);
  });
}

void WriteAmdSec(Writer& w, const AmdSec& amd) {
  w.Element("mets:amdSec", {{"xmlns:mods", amd.XmlnsMods}, {"ID", amd.ID}}, amd.Text, true, [&] {
    w.Element("mets:rightsMD", {{"ID", amd.RightsMD.ID}}, amd.RightsMD.Text, true,
              [&] { WriteMdWrap(w, amd.RightsMD.MdWrap); });
    w.Element("mets:digiprovMD", {{"ID", amd.DigiprovMD.ID}}, amd.DigiprovMD.Text, true,
              [&] { WriteMdWrap(w, amd.DigiprovMD.MdWrap); });
  });
}

// Both levels pass on whether their list has entries: a group without files stays in the text as a
// start and end tag on one line.
void WriteFileSec(Writer& w, const FileSec& files) {
  w.Element("mets:fileSec", {{"mods", files.Mods}}, files.Text, !files.FileGrps.empty(), [&] {
    for (const auto& group : files.FileGrps)
      w.Element("mets:fileGrp", {{"ID", group.ID}, {"USE", group.USE}}, group.Text, !group.Files.empty(), [&] {
        for (const auto& file : group.Files)
          w.Element("mets:file", {{"ID", file.ID}, {"MIMETYPE", file.MIMETYPE}, {"SIZE", file.SIZE}}, file.Text,
                    true, [&] {
                      w.Leaf("mets:FLocat", {{"LOCTYPE", file.FLocat.LOCTYPE}, {"xlink:href", file.FLocat.Href}},
                             file.FLocat.Text);
                    });
      });
  });
}

// Shared by both formats; the writer's dropEmpty alone decides whether attributes such as ID=""
// appear. The attribute order differs between the outer and the inner mets:div, and since the
// legacy bytes depend on it, neither should be rearranged to match the other.
void WriteStructMap(Writer& w, const StructMap& map) {
  w.Element("mets:structMap", {{"xmlns:mods", map.XmlnsMods}, {"ID", map.ID}, {"TYPE", map.TYPE}}, map.Text, true,
            [&] {
              const auto& div = map.Div;
              w.Element("mets:div",
                        {{"TYPE", div.TYPE}, {"ID", div.ID}, {"ADMID", div.ADMID}, {"DMDID", div.DMDID},
                         {"LABEL", div.LABEL}, {"ORDER", div.ORDER}},
                        div.Text, !div.Divs.empty(), [&] {
                          for (const auto& sub : div.Divs)
                            w.Element("mets:div",
                                      {{"ID", sub.ID}, {"TYPE", sub.TYPE}, {"LABEL", sub.LABEL}, {"ORDER", sub.ORDER}},
                                      sub.Text, !sub.Fptrs.empty(), [&] {
                                        for (const auto& pointer : sub.Fptrs)
                                          w.Leaf("mets:fptr", {{"FILEID", pointer.FILEID}}, pointer.Text);
                                      });
                        });
            });
}

// Also shared, and writes the element even without links. That suits the legacy form; Serialize
// checks for links before calling it for the viewer form.
void WriteStructLink(Writer& w, const StructLink& links) {
  w.Element("mets:structLink", {}, links.Text, !links.SmLinks.empty(), [&] {
    for (const auto& link : links.SmLinks)
      w.Leaf("mets:smLink", {{"xlink:from", link.From}, {"xlink:to", link.To}}, link.Text);
  });
}


// --- the DFG-Viewer form ---------------------------------------------------

void LeafIfSet(Writer& w, std::string_view name, std::string_view text) {
  if (!text.empty()) w.Leaf(name, {}, text);
}

// Must name each field that the dv:rights block can write. A field missing from this test would be
// lost whenever it is the only one set, because WriteViewerAmdSec then skips the whole section.
bool HasRights(const Rights& rights) {
  return !rights.Owner.empty() || !rights.OwnerSiteURL.empty() || !rights.OwnerContact.empty() ||
         !rights.OwnerLogo.empty();
}

bool HasLinks(const Links& links) { return !links.Reference.empty() || !links.Presentation.empty(); }

// One MODS record in the shape of the viewer's archival examples: record
// identifier, location, title, production date, then the access condition.
void WriteViewerMods(Writer& w, const Mods& mods) {
  w.Element("mods:mods", {}, mods.Text, true, [&] {
    // Each record is judged by the value it shows and not by its attributes: a type without
    // identifier text, or a displayLabel without a licence, writes nothing.
    if (!mods.Identifier.Text.empty())
      w.Leaf("mods:identifier", {{"type", mods.Identifier.Type}}, mods.Identifier.Text);
    if (!mods.RecordIdentifier.empty())
      w.Element("mods:recordInfo", {}, "", true, [&] {
        w.Leaf("mods:recordIdentifier", {{"source", mods.RecordIdentifierSource}}, mods.RecordIdentifier);
      });
    if (!mods.PhysicalLocation.empty())
      w.Element("mods:location", {}, "", true, [&] { w.Leaf("mods:physicalLocation", {}, mods.PhysicalLocation); });
    if (!mods.TitleInfo.Title.empty())
      w.Element("mods:titleInfo", {}, mods.TitleInfo.Text, true, [&] { w.Leaf("mods:title", {}, mods.TitleInfo.Title); });
    // All dates share one originInfo. A range such as 1900/1910 arrives as two entries with the
    // points start and end; an entry with neither encoding nor point loses both attributes in the
    // writer.
    if (!mods.DatesCreated.empty())
      w.Element("mods:originInfo", {{"eventType", "production"}}, mods.OriginInfo.Text, true, [&] {
        for (const auto& date : mods.DatesCreated)
          w.Leaf("mods:dateCreated", {{"encoding", date.Encoding}, {"point", date.Point}}, date.Text);
      });
    const auto& condition = mods.AccessCondition;
    if (!condition.Text.empty())
      w.Leaf("mods:accessCondition", {{"type", condition.Type}, {"displayLabel", condition.DisplayLabel}},
             condition.Text);
  });
}

// An mdWrap around one record; body writes the record.
template <class Body>
void WriteViewerWrap(Writer& w, const MdWrap& wrap, Body&& body) {
  // Unlike WriteMdWrap, holds just the record the caller chose. The body runs before this call
  // returns, so callers may capture their locals by reference.
  w.Element("mets:mdWrap", {{"MIMETYPE", wrap.MIMETYPE}, {"MDTYPE", wrap.MDTYPE}, {"OTHERMDTYPE", wrap.OTHERMDTYPE}},
            wrap.Text, true, [&] { w.Element("mets:xmlData", {}, wrap.XmlData.Text, true, body); });
}

void WriteViewerHeader(Writer& w, const MetsHdr& header) {
  // Element has to be told beforehand whether there are children, so the names are looked through
  // first. Testing only for an empty list would be wrong, as agents without a name are skipped
  // below.
  bool named = false;
  for (const auto& agent : header.Agents) named = named || !agent.Name.empty();
  w.Element("mets:metsHdr", {{"ID", header.ID}, {"CREATEDATE", header.CREATEDATE}}, header.Text, named, [&] {
    for (const auto& agent : header.Agents) {
      if (agent.Name.empty()) continue;
      w.Element("mets:agent", {{"ROLE", agent.ROLE}, {"TYPE", agent.TYPE}}, agent.Text, true, [&] {
        w.Leaf("mets:name", {}, agent.Name);
        LeafIfSet(w, "mets:note", agent.Note);
      });
    }
  });
}

void WriteViewerDmdSec(Writer& w, const DmdSec& dmd) {
  w.Element("mets:dmdSec", {{"xmlns:mods", dmd.XmlnsMods}, {"ID", dmd.ID}}, dmd.Text, true, [&] {
    const auto& ref = dmd.MdRef;
    // The address alone decides: the other attributes only describe the target of the reference.
    if (!ref.Href.empty())
      w.Leaf("mets:mdRef",
             {{"LOCTYPE", ref.LOCTYPE}, {"MIMETYPE", ref.MIMETYPE}, {"MDTYPE", ref.MDTYPE}, {"LABEL", ref.LABEL},
              {"xlink:href", ref.Href}},
             ref.Text);
    // Takes only the MODS record from the wrap; links or rights stored in this section's data
    // would not appear.
    WriteViewerWrap(w, dmd.MdWrap, [&] { WriteViewerMods(w, dmd.MdWrap.XmlData.Mods); });
  });
}

// rightsMD or digiprovMD: the section around one wrapped record.
template <class Section, class Body>
void WriteViewerMdSec(Writer& w, std::string_view name, const Section& section, Body&& body) {
  // A template because RightsMD and DigiprovMD are unrelated types that merely share the members
  // ID, Text and MdWrap.
  w.Element(name, {{"ID", section.ID}}, section.Text, true, [&] { WriteViewerWrap(w, section.MdWrap, body); });
}

void WriteViewerAmdSec(Writer& w, const AmdSec& amd) {
  // Rights are read only from the rightsMD wrap and links only from the digiprovMD wrap, so values
  // stored in the other one are not shown.
  const Rights& rights = amd.RightsMD.MdWrap.XmlData.Rights;
  const Links& links = amd.DigiprovMD.MdWrap.XmlData.Links;
  // The condition has to match the two tests inside. When both fail, the section is still written
  // with its ID, as a start and end tag on one line.
  w.Element("mets:amdSec", {{"xmlns:mods", amd.XmlnsMods}, {"ID", amd.ID}}, amd.Text,
            HasRights(rights) || HasLinks(links), [&] {
              if (HasRights(rights))
                WriteViewerMdSec(w, "mets:rightsMD", amd.RightsMD, [&] {
                  w.Element("dv:rights", {}, rights.Text, true, [&] {
                    LeafIfSet(w, "dv:owner", rights.Owner);
                    LeafIfSet(w, "dv:ownerSiteURL", rights.OwnerSiteURL);
                    LeafIfSet(w, "dv:ownerContact", rights.OwnerContact);
                    LeafIfSet(w, "dv:ownerLogo", rights.OwnerLogo);
                  });
                });
              if (HasLinks(links))
                WriteViewerMdSec(w, "mets:digiprovMD", amd.DigiprovMD, [&] {
                  w.Element("dv:links", {}, links.Text, true, [&] {
                    LeafIfSet(w, "dv:reference", links.Reference);
                    LeafIfSet(w, "dv:presentation", links.Presentation);
                  });
                });
            });
}

void WriteViewerFileSec(Writer& w, const FileSec& files) {
  // Groups may exist without a single file, so a non-empty group list is not enough. Nothing can
  // be taken back once a tag is written, hence the check before the element is opened.
  bool any = false;
  for (const auto& group : files.FileGrps) any = any || !group.Files.empty();
  if (!any) return;
  // The "mods" attribute that the legacy form puts on this element is not written here.
  w.Element("mets:fileSec", {}, files.Text, true, [&] {
    for (const auto& group : files.FileGrps) {
      if (group.Files.empty()) continue;
      w.Element("mets:fileGrp", {{"ID", group.ID}, {"USE", group.USE}}, group.Text, true, [&] {
        for (const auto& file : group.Files)
          w.Element("mets:file", {{"ID", file.ID}, {"MIMETYPE", file.MIMETYPE}, {"SIZE", file.SIZE}}, file.Text, true,
                    [&] {
                      w.Leaf("mets:FLocat", {{"LOCTYPE", file.FLocat.LOCTYPE}, {"xlink:href", file.FLocat.Href}},
                             file.FLocat.Text);
                    });
      });
    }
  });
}

// Printable ASCII that needs no escaping: copied in runs. A table, as the
// test runs once for every byte of every METS file.
constexpr auto kPlainXmlBytes = [] {
  // Entries from 0x80 up stay false, which sends every byte outside ASCII to the UTF-8 check;
  // control characters below 0x20 stay false as well. 0x7F counts as plain, since XML 1.0 permits
  // it.
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '&' && c != '<' && c != '>' && c != '"' && c != '\'';
  return plain;
}();

// The parameter is unsigned char because a negative char would index before the start of the
// table.
bool PlainXmlByte(unsigned char c) { return kPlainXmlBytes[c]; }

}  // namespace

// Works in rounds: copy the longest run of plain bytes, then treat the one character that stopped
// it. For "a&b" the first round copies "a" and adds "&amp;", the second copies "b" and returns.
// Text and attribute values go through the same rules, so quotes are escaped in both.
void AppendEscapedXml(std::string& out, std::string_view text) {
  size_t i = 0;
  while (i < text.size()) {
    size_t run = i;
    while (run < text.size() && PlainXmlByte(static_cast<unsigned char>(text[run]))) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) return;
    i = run;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c >= 0x80) {
      const auto [rune, length] = DecodeUtf8(text, i);
      if (length == 0 || !AllowedInXml(rune)) {
        out += kReplacement;
        // A byte that starts no valid sequence is passed over alone, so that a valid character
        // right after it survives; a well-formed but forbidden one is skipped whole. The step is
        // never zero, which keeps the loop from running forever.
        i += length == 0 ? 1 : length;
      } else {
        // Valid characters beyond ASCII are copied as UTF-8 and not turned into character
        // references.
        out.append(text.substr(i, length));
        i += length;
      }
      continue;
    }
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&#34;"; break;
      case '\'': out += "&#39;"; break;
      // A parser would turn raw tabs and line ends in an attribute value into blanks, and a raw CR
      // in text into LF. As references they are read back unchanged.
      case '\t': out += "&#x9;"; break;
      case '\n': out += "&#xA;"; break;
      case '\r': out += "&#xD;"; break;
      default:
        // What arrives here is a control character XML forbids even as a reference, such as NUL or
        // 0x1F; each becomes one U+FFFD.
        if (c < 0x20)
          out += kReplacement;
        else
          out += static_cast<char>(c);
    }
    ++i;
  }
}

std::string Mets::Serialize() const {
  std::string out;
  // Only a starting size that spares small documents repeated growth; longer texts still extend
  // the string.
  out.reserve(16384);
  if (Format == MetsFormat::Legacy) {
    SerializeLegacy(out);
    return out;
  }
  Writer w(out, true);
  w.Element("mets:mets",
            {{"xmlns:ead", XmlnsEad}, {"xmlns:mods", XmlnsMods}, {"xmlns:xsi", XmlnsXsi}, {"xmlns:xlink", XmlnsXlink},
             {"xmlns:mets", XmlnsMets}, {"xmlns:dv", XmlnsDv}, {"xsi:schemaLocation", SchemaLocation}},
            Text, true, [&] {
              // The METS schema fixes this sequence: header, descriptive, administrative and file
              // sections, structural maps, structural links. Reordering the calls would make the
              // document invalid.
              WriteViewerHeader(w, MetsHdr);
              if (DmdSec) WriteViewerDmdSec(w, *DmdSec);
              if (AmdSec) WriteViewerAmdSec(w, *AmdSec);
              WriteViewerFileSec(w, FileSec);
              for (const auto& map : StructMaps) WriteStructMap(w, map);
              // WriteStructLink would write the element even with no links in it, so the test has
              // to stand here.
              if (!StructLink.SmLinks.empty()) WriteStructLink(w, StructLink);
            });
  return out;
}

void Mets::SerializeLegacy(std::string& out) const {
  // Leaves dropEmpty at false, so empty attributes stay. Apart from the two optional sections,
  // each part is written whether or not it has content, and SchemaLocation is not written at all.
  Writer w(out);
  w.Element("mets:mets",
            {{"xmlns:ead", XmlnsEad}, {"xmlns:mods", XmlnsMods}, {"xmlns:xsi", XmlnsXsi}, {"xmlns:xlink", XmlnsXlink},
             {"xmlns:mets", XmlnsMets}, {"xmlns:dv", XmlnsDv}},
            Text, true, [&] {
              WriteHeader(w, MetsHdr);
              if (DmdSec) WriteDmdSec(w, *DmdSec);
              if (AmdSec) WriteAmdSec(w, *AmdSec);
              WriteFileSec(w, FileSec);
              for (const auto& map : StructMaps) WriteStructMap(w, map);
              WriteStructLink(w, StructLink);
            });
}

Status Mets::MarschalXML(const std::string& folder) const {
  // A METS file can be made again from its folder: written atomically, but
  // not synced one by one, which would cost a disk flush per folder.
  // The system's own separator, so a message names the file as the user's
  // file manager shows it.
  constexpr char kSeparator = std::filesystem::path::preferred_separator == '/' ? '/' : '\\';
  // The whole text is built before the file call begins. The separator is always added, so folder
  // is expected without one at its end, and a failure goes back to the caller as the returned
  // Status.
  return WriteFileAtomically(folder + kSeparator + "mets.xml", Serialize(), Durability::Cached);
}

}  // namespace brevantis
