#include "types/ead/layout.hpp"

#include <libxml/encoding.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "base/trim.hpp"
#include "base/unicode.hpp"

namespace brevantis {

namespace {

// A distinct address that tags copied namespace declarations (xmlNs::_private).
char copiedNamespaceTag;

std::string_view View(const xmlChar* text) {
  return text ? std::string_view(reinterpret_cast<const char*>(text)) : std::string_view{};
}

// Stage 2: one tag per line. Text between tags stays where it is; a stretch
// of text that is only whitespace is dropped.
//
// The lines go to the sink in pieces of about kPiece bytes, so a finding aid
// of any size is written without ever being held whole. Without a sink
// everything stays in out. The first piece always holds the file's first
// bytes, which FixStart may still change.
class Layout {
 public:
  static constexpr size_t kPiece = 64 * 1024;

  Layout(std::string& out, const ByteSink* sink, EadLayout mode) : out_(out), sink_(sink), mode_(mode) {}

  void Text(std::string_view text) { pending_.append(text); }

  void Tag(std::string_view tag) {
    Flush();
    if (tag.starts_with("<?xml") || tag.starts_with("<!")) {
      NewLine();
    } else if (tag.ends_with("/>")) {
      NewLine();
      closed_ = true;
    } else if (tag.starts_with("</")) {
      --depth_;
      if (closed_) NewLine();
      closed_ = true;
    } else {
      closed_ = false;
      NewLine();
      ++depth_;
    }
    out_.append(tag);
    if (sink_ && out_.size() >= kPiece) Pass();
  }

  void Finish() {
    Flush();
    if (!sink_) FixStart();
    else if (!out_.empty()) Pass();
  }

 private:
  // Nothing may stand in front of the first tag of a written-back finding
  // aid, nor in front of an XML declaration: a parser rejects the whole file.
  // "<?xml-stylesheet" is no declaration.
  void FixStart() {
    if (mode_ == EadLayout::WriteBack && out_.starts_with("\r\n")) out_.erase(0, 2);
    if (out_.starts_with("\r\n<?xml") && out_.size() > 7 && (IsXmlSpace(out_[7]) || out_[7] == '?'))
      out_.erase(0, 2);
  }
  void Pass() {
    if (!sent_) FixStart();
    sent_ = true;
    if (ok_) ok_ = (*sink_)(out_);
    out_.clear();
  }

  void Flush() {
    if (pending_.empty()) return;
    if (!std::all_of(pending_.begin(), pending_.end(), IsXmlSpace)) out_.append(pending_);
    pending_.clear();
  }
  void NewLine() {
    out_.append("\r\n");
    out_.append(static_cast<size_t>(std::max(depth_, 0)), '\t');
  }

  std::string& out_;
  const ByteSink* sink_;
  EadLayout mode_;
  std::string pending_;
  int depth_ = 0;
  bool closed_ = true;
  bool sent_ = false;  // a piece went to the sink
  bool ok_ = true;     // the sink took every piece
};

// Stage 1: the tree as text, fed to the layout tag by tag.
class Writer {
 public:
  Writer(const EadDocument& document, EadLayout layout, Layout& out) : document_(document), mode_(layout), out_(out) {}

  void Document() {
    const EadDocument& document = document_;
    std::string decl = "<?xml";
    if (document.HasDeclaration()) {
      for (const auto& [name, value] : document.Declaration()) decl += " " + name + "=\"" + value + "\"";
    } else {
      decl += " version=\"1.0\"";
    }
    out_.Tag(decl + "?>");
    for (xmlNode* child = document.doc()->children; child; child = child->next) {
      if (child->type == XML_DTD_NODE) {
        out_.Tag("<!" + Doctype(document, child) + ">");
      } else {
        Node(child, Space::Unset);
      }
    }
  }

 private:
  enum class Space { Unset, Default, Preserve };

  static std::string Doctype(const EadDocument& document, xmlNode* dtd) {
    if (!document.Doctype().empty()) return document.Doctype();
    std::string text;
    xmlBufferPtr buffer = xmlBufferCreate();
    xmlNodeDump(buffer, document.doc(), dtd, 0, 0);
    text.assign(reinterpret_cast<const char*>(xmlBufferContent(buffer)), xmlBufferLength(buffer));
    xmlBufferFree(buffer);
    if (text.starts_with("<!")) text.erase(0, 2);
    if (text.ends_with(">")) text.pop_back();
    return text;
  }

  // Text and attribute values alike; in an attribute value a tab or line
  // break written as it is would be read back as a blank.
  void Escape(std::string_view text, std::string& into, bool attribute = false) const {
    for (char c : text) {
      if (attribute && (c == '\t' || c == '\n' || c == '\r')) {
        into += c == '\t' ? "&#9;" : c == '\n' ? "&#10;" : "&#13;";
        continue;
      }
      switch (c) {
        case '&': into += "&amp;"; break;
        case '<': into += "&lt;"; break;
        case '>': into += "&gt;"; break;
        case '"': into += "&#34;"; break;
        case '\'':
          if (mode_ == EadLayout::Merge) into += "&#39;";
          else into += '\'';
          break;
        default: into += c;
      }
    }
  }

  static std::string QName(const xmlNs* ns, const xmlChar* name) {
    std::string qname;
    if (ns && ns->prefix) qname.append(View(ns->prefix)).append(":");
    return qname.append(View(name));
  }

  void Node(xmlNode* node, Space space) {
    switch (node->type) {
      case XML_ELEMENT_NODE: Element(node, space); break;
      case XML_TEXT_NODE: {
        std::string_view text = View(node->content);
        const bool trim = mode_ == EadLayout::Merge ? space != Space::Preserve : space == Space::Default;
        if (trim) text = Trim(text, kXmlSpace);
        scratch_.clear();
        Escape(text, scratch_);
        out_.Text(scratch_);
        break;
      }
      case XML_CDATA_SECTION_NODE:
        out_.Tag("<![CDATA[" + std::string(View(node->content)) + "]]>");
        break;
      case XML_COMMENT_NODE:
        if (mode_ == EadLayout::Merge) out_.Tag("<!--" + std::string(View(node->content)) + "-->");
        break;
      case XML_PI_NODE: ProcessingInstruction(node); break;
      case XML_ENTITY_REF_NODE: out_.Text("&" + std::string(View(node->name)) + ";"); break;
      default: break;
    }
  }

  void ProcessingInstruction(xmlNode* node) {
    std::string tag = "<?" + std::string(View(node->name));
    std::vector<PseudoAttribute> attributes;
    const std::string_view content = View(node->content);
    if (ReadPseudoAttributes(content, attributes)) {
      for (const auto& [name, value] : attributes) tag += " " + name + "=\"" + value + "\"";
    } else {
      tag.append(" ").append(content);
    }
    out_.Tag(tag + "?>");
  }

  void Namespace(const xmlNs* ns, std::string& tag) const {
    if (ns->_private == &copiedNamespaceTag) return;
    tag += ns->prefix ? " xmlns:" + std::string(View(ns->prefix)) : std::string(" xmlns");
    tag += "=\"";
    Escape(View(ns->href), tag, true);
    tag += "\"";
  }

  // Writes the attribute; answers the xml:space in force from here on.
  Space Attribute(xmlAttr* attr, std::string& tag, Space space) const {
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr));
    tag += " " + QName(attr->ns, attr->name) + "=\"";
    Escape(View(value), tag, true);
    tag += "\"";
    if (attr->ns && xmlStrEqual(attr->ns->prefix, BAD_CAST "xml") && xmlStrEqual(attr->name, BAD_CAST "space"))
      space = xmlStrEqual(value, BAD_CAST "preserve")  ? Space::Preserve
              : xmlStrEqual(value, BAD_CAST "default") ? Space::Default
                                                       : space;
    xmlFree(value);
    return space;
  }

  void Element(xmlNode* node, Space space) {
    const std::string name = QName(node->ns, node->name);
    std::string tag = "<" + name;
    // Namespace declarations and attributes in their source order.
    xmlNs* ns = node->nsDef;
    xmlAttr* attr = node->properties;
    const std::string* order = document_.AttributeOrder(node);
    for (size_t i = 0; ns || attr; ++i) {
      const bool declaration = ns && (!attr || !order || i >= order->size() || (*order)[i] == 'n');
      if (declaration) {
        Namespace(ns, tag);
        ns = ns->next;
      } else {
        space = Attribute(attr, tag, space);
        attr = attr->next;
      }
    }
    if (!node->children) {
      if (mode_ == EadLayout::WriteBack) {
        out_.Tag(tag + "/>");
      } else {
        out_.Tag(tag + ">");
        out_.Tag("</" + name + ">");
      }
      return;
    }
    out_.Tag(tag + ">");
    for (xmlNode* child = node->children; child; child = child->next) Node(child, space);
    out_.Tag("</" + name + ">");
  }

  const EadDocument& document_;
  EadLayout mode_;
  Layout& out_;
  std::string scratch_;
};

bool IsUtf8(std::string_view encoding) {
  const std::string lower = AsciiLower(encoding);
  return lower.empty() || lower == "utf-8" || lower == "utf8";
}

// Re-encodes UTF-8 text into the named encoding; characters it cannot hold
// become character references. Unknown encodings stay UTF-8.
std::string Encode(std::string text, const std::string& encoding) {
  if (IsUtf8(encoding)) return text;
  xmlCharEncodingHandlerPtr handler = xmlFindCharEncodingHandler(encoding.c_str());
  if (!handler) return text;
  xmlBufferPtr in = xmlBufferCreateSize(text.size() + 1);
  xmlBufferPtr out = xmlBufferCreateSize(text.size() + 64);
  std::string result;
  if (in && out && xmlBufferAdd(in, BAD_CAST text.data(), static_cast<int>(text.size())) == 0) {
    xmlCharEncOutFunc(handler, out, nullptr);  // a byte-order mark where the encoding has one
    while (xmlBufferLength(in) > 0) {
      const int before = xmlBufferLength(in);
      if (xmlCharEncOutFunc(handler, out, in) < 0 && xmlBufferLength(in) == before) break;
    }
    if (xmlBufferLength(in) == 0)
      result.assign(reinterpret_cast<const char*>(xmlBufferContent(out)), xmlBufferLength(out));
    else
      result = std::move(text);  // not convertible: keep the text readable as UTF-8
  } else {
    result = std::move(text);
  }
  if (in) xmlBufferFree(in);
  if (out) xmlBufferFree(out);
  xmlCharEncCloseFunc(handler);
  return result;
}

}  // namespace

void MarkCopiedNamespace(xmlNs* ns) { ns->_private = &copiedNamespaceTag; }

namespace {
std::string DeclaredEncoding(const EadDocument& document) {
  std::string encoding;
  if (document.HasDeclaration())
    for (const auto& [name, value] : document.Declaration())
      if (name == "encoding") encoding = value;
  return encoding;
}

void Lay(const EadDocument& document, EadLayout layout, std::string& out, const ByteSink* sink) {
  Layout lines(out, sink, layout);
  Writer writer(document, layout, lines);
  writer.Document();
  lines.Finish();
}
}  // namespace

std::string SerializeEad(const EadDocument& document, EadLayout layout) {
  std::string out;
  Lay(document, layout, out, nullptr);
  return Encode(std::move(out), DeclaredEncoding(document));
}

void SerializeEad(const EadDocument& document, EadLayout layout, const ByteSink& sink) {
  const std::string encoding = DeclaredEncoding(document);
  if (!IsUtf8(encoding)) {
    // Another encoding is converted whole: a piece may end inside a
    // character, and a text that cannot be converted stays UTF-8 as a whole.
    sink(SerializeEad(document, layout));
    return;
  }
  std::string piece;
  piece.reserve(Layout::kPiece + 4096);
  Lay(document, layout, piece, &sink);
}

}  // namespace brevantis
