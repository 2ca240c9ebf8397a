// Validation of finding aids against the built-in EAD(DDB) profile (and of
// METS files against METS and MODS) with
// libxml2's schema validator, giving exactly what xmllint gives: the same
// error output, line for line, and the same exit codes (0 valid, 3 invalid,
// 4 unreadable, 1 not well-formed, 5 the schema does not compile).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace brevantis {

struct ValidationError {
  std::string file;
  std::optional<long> line;  // none when the line has no "file:line:" form
  std::string message;
};

struct ValidationReport {
  int exitCode = 0;
  std::string output;  // xmllint's error output
  std::vector<ValidationError> errors;  // for exit codes 3 and 4 (see ReadValidationErrors)
};

// As the validator page runs it: the text as "editor.xml", the profile as
// "file_0.xsd" with "xlink.xsd" beside it, all from memory, like
// "xmllint --schema file_0.xsd --format editor.xml". Nothing else is loaded.
ValidationReport ValidateEadText(std::string_view text);
// The same with other schema texts; an empty text leaves that file out of
// the request (the profile then fails to compile: exit code 5).
ValidationReport ValidateEadTextWith(std::string_view text, std::string_view profile, std::string_view xlink);

// As ValidateEadText, with the document read from the file at path (the
// messages name the path instead of "editor.xml").
ValidationReport ValidateEadFile(const std::string& path);

// Like "xmllint --noout --schema <profile> FILE...": the files are read from
// disk, the schemas from memory; resources a file refers to (DTDs, external
// entities) are not loaded. A file whose root element is mets:mets is a METS
// file and is checked against METS 1.12.1 and MODS 3.8 instead, its MODS
// records included; lines and exit codes are the same.
ValidationReport ValidateEadFiles(const std::vector<std::string>& files);

// A METS text checked as ValidateEadFiles checks a METS file, named
// "mets.xml" in the output.
ValidationReport ValidateMetsText(std::string_view text);

// The list of errors the validator page shows for an invalid result: the
// output's lines without the last two (the summary and the empty rest), each
// read as "file:line:message"; a line without that form is an error of its
// own without line number, unless it ends with " validates".
std::vector<ValidationError> ReadValidationErrors(std::string_view output);

// {"exitCode": n, "errors": [{"file", "line", "message"}], "output": text}
nlohmann::ordered_json ToJson(const ValidationReport& report);

}  // namespace brevantis
