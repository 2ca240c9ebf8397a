#include "schema/schemas.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

namespace brevantis::schema {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(BuiltinSchemas, CarryTheSchemaFilesByteForByte) {
  for (auto [name, file] : {std::pair{kEadDdb, "ead-ddb.xsd"}, std::pair{kXlink, "xlink.xsd"},
                            std::pair{kEad, "ead.xsd"}}) {
    const std::string expected = ReadFile(std::string(BREVANTIS_SOURCE_DIR) + "/schema/" + file);
    ASSERT_FALSE(expected.empty()) << file;
    EXPECT_EQ(Builtin(name), expected) << name;
  }
  EXPECT_EQ(Builtin(kXlink).substr(0, 3), "\xEF\xBB\xBF");  // the XLink schema keeps its byte-order mark
  EXPECT_TRUE(Builtin("schema/none.xsd").empty());
}

}  // namespace
}  // namespace brevantis::schema
