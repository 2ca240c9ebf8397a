// A limit on the text that entity references stand for. The parser keeps a
// reference as a node, but everything that reads the finding aid's text
// (titles, unit records, METS files) gets the replacement text once per
// reference: one long entity used many times turns a small file into
// gigabytes. The references are charged as the parser meets them, and the
// parse stops once the text they stand for exceeds the limit.
#pragma once

#include <libxml/parser.h>

#include <cstddef>
#include <string>
#include <unordered_map>

namespace brevantis {

class EntityBudget {
 public:
  // The limit for a document of sourceBytes: ten times its size plus 1 MB,
  // far above what an honest finding aid's entities amount to.
  static size_t LimitFor(size_t sourceBytes);

  explicit EntityBudget(size_t limit) : limit_(limit) {}

  // Charges a reference to the entity name met in ctxt's document; false
  // (and the parser stopped) once the limit is exceeded.
  bool ChargeReference(xmlParserCtxtPtr ctxt, const xmlChar* name);
  // Charges the references ("&name;") in an attribute value as passed to a
  // start-element callback (value up to end).
  bool ChargeAttribute(xmlParserCtxtPtr ctxt, const xmlChar* value, const xmlChar* end);

  bool Exceeded() const { return exceeded_; }
  size_t Limit() const { return limit_; }
  // The German reason for a refused document.
  std::string Reason() const;

 private:
  size_t ExpandedSize(xmlEntityPtr entity);
  size_t NodesSize(const xmlNode* node);
  bool Charge(xmlParserCtxtPtr ctxt, size_t bytes);

  size_t limit_;
  size_t used_ = 0;
  bool exceeded_ = false;
  // Each entity's replacement size, its nested references expanded; a value
  // of 0 while it is being measured cuts a loop short.
  std::unordered_map<const xmlEntity*, size_t> sizes_;
};

}  // namespace brevantis
