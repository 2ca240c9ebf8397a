#include "generator/mets_generator.hpp"

#include <gtest/gtest.h>

namespace brevantis {
namespace {

TEST(DeriveSignature, Table) {
  struct Case {
    bool quv, lfd;
    std::string divider, folder, expected;
  } cases[] = {
      {false, false, "/", "Best_12_3", "Best_12_3"},
      {true, false, "/", "Best_12_3", "Best_12/3"},
      {true, false, "", "Best_12_3", "Best_12 - 3"},
      {true, true, "/", "Best_12_3", "3"},
      {true, true, "", "Best_12_3", "3"},
      {true, false, "/", "Best12", "Best12"},    // no underscore
      {true, false, "/", "_12", "_12"},          // nothing before it
      {true, false, "/", "12_", "12_"},          // nothing after it
      {true, false, "/", "A_B__", "A_B/_"},      // the last underscore with a character after it
      {true, false, ".", "Ä ö_ü", "Ä ö.ü"},
  };
  for (const auto& c : cases) {
    FileValues config = InitFV();
    config.QUVStructure = c.quv;
    config.LfdNumber = c.lfd;
    config.QUVDivider = c.divider;
    EXPECT_EQ(DeriveSignature(config, c.folder), c.expected) << c.folder << " quv=" << c.quv << " lfd=" << c.lfd;
  }
}

TEST(ImageTypes, ExtensionAfterTheLastDotOfTheName) {
  const std::pair<std::string, bool> cases[] = {
      {"/a/p1.tif", false}, {"/a/p1.TIFF", true}, {"/a/p1.Png", true}, {"/a/p1.jpeg", true},
      {"/a/p1.JPG", true},  {"/a/p1", false},     {"/a.jpg/p1", false}, {"/a/p1.jpg.txt", false},
      {"/a/.jpg", true},    {"/a/p1.", false},
  };
  for (const auto& [path, image] : cases) EXPECT_EQ(IsImageExtension(FileExtension(path)), image) << path;
  EXPECT_EQ(FileExtension("/a.b/c"), "");
  EXPECT_EQ(FileExtension("/a/b.x.PnG"), "PnG");
}

}  // namespace
}  // namespace brevantis
