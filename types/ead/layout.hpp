// The text form of a written finding aid. Both forms serialise the tree in
// document order with attributes in document order, then lay it out one tag
// per line with tab indentation and CR LF line breaks:
//  - WriteBack (finding aid with links): comments dropped, an element
//    without children as "<x/>", '"' as "&#34;" and the apostrophe plain,
//    text trimmed only where xml:space is "default", the file starts with
//    its first tag;
//  - Merge (merged finding aid): comments kept, empty elements with an end
//    tag, the apostrophe as "&#39;", text trimmed unless xml:space is
//    "preserve", the file starts with the XML declaration, which is
//    written also where the source has none.
// The text is encoded in the encoding its declaration names.
#pragma once

#include <string>

#include "base/atomic_file.hpp"
#include "types/ead/document.hpp"

namespace brevantis {

enum class EadLayout { WriteBack, Merge };

std::string SerializeEad(const EadDocument& document, EadLayout layout);
// The same bytes, handed to sink in pieces as they are laid out: a large
// finding aid is never held whole in its text form.
void SerializeEad(const EadDocument& document, EadLayout layout, const ByteSink& sink);

// Marks a namespace declaration that libxml2 added while copying a node
// between trees; it was never written in the source and is not written out.
void MarkCopiedNamespace(xmlNs* ns);

}  // namespace brevantis
