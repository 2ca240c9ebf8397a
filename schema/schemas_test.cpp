/*
 * Checks that each named built-in schema equals its source file byte for byte, and that an unknown
 * name yields nothing.
 */
#include "schema/schemas.hpp"

#include <gtest/gtest.h>

#include "testsupport/files.hpp"
#include "testsupport/source_paths.hpp"

namespace brevantis::schema {
namespace {

using testing::ReadFile;

TEST(BuiltinSchemas, CarryTheSchemaFilesByteForByte) {
  for (auto [name, file] : {std::pair{kEadDdb, "ead-ddb.xsd"}, std::pair{kXlink, "xlink.xsd"},
                            std::pair{kEad, "ead.xsd"}, std::pair{kMets, "mets.xsd"},
                            std::pair{kMods, "mods-3-8.xsd"}, std::pair{kXml, "xml.xsd"},
                            std::pair{kMetsMods, "mets-mods.xsd"}}) {
    const std::string expected = ReadFile(std::string(::brevantis::testing::SourceDir()) + "/schema/" + file);
    // Without this check an empty expected text would match the empty view Builtin gives for a
    // missing schema, and the comparison would pass with nothing compared.
    ASSERT_FALSE(expected.empty()) << file;
    EXPECT_EQ(Builtin(name), expected) << name;
  }
  EXPECT_EQ(Builtin(kXlink).substr(0, 3), "\xEF\xBB\xBF");  // the XLink schema keeps its byte-order mark
  EXPECT_TRUE(Builtin("schema/none.xsd").empty());
}

}  // namespace
}  // namespace brevantis::schema
