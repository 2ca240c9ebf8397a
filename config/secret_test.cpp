#include "config/secret.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "testsupport/environment.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::ScopedConfigHome;
using testing::TempDir;

unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(Secret, ProtectsWithAPrivateKeyAndRevealsAgain) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  auto sealed = secret::Protect("geheim ü");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(secret::IsProtected(*sealed));
  EXPECT_EQ(sealed->find("geheim"), std::string::npos);
  EXPECT_EQ(Mode(dir / "brevantis" / "secret.key"), 0600u);
  EXPECT_EQ(Mode(dir / "brevantis"), 0700u);
  EXPECT_EQ(std::filesystem::file_size(dir / "brevantis" / "secret.key"), 32u);
  auto again = secret::Protect("geheim ü");
  EXPECT_NE(*again, *sealed);  // a fresh nonce every time
  EXPECT_EQ(*secret::Reveal(*sealed), "geheim ü");
  EXPECT_EQ(*secret::Reveal(*again), "geheim ü");
}

TEST(Secret, ClearAndEmptyValuesPassThrough) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  EXPECT_EQ(*secret::Protect(""), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "brevantis"));  // no key made for nothing
  for (const char* clear : {"", "plain", "protected:", "aes256gcm:x"}) EXPECT_EQ(*secret::Reveal(clear), clear);
}

TEST(Secret, ForeignMissingOrAlteredValuesAreRefused) {
  TempDir first;
  TempDir second;
  std::string sealed;
  {
    ScopedConfigHome home(first.path());
    sealed = *secret::Protect("pw");
  }
  {
    ScopedConfigHome home(second.path());
    EXPECT_FALSE(secret::Reveal(sealed));  // no key at all
    ASSERT_TRUE(secret::Protect("other"));  // now a different key
    EXPECT_FALSE(secret::Reveal(sealed));
  }
  ScopedConfigHome home(first.path());
  std::string altered = sealed;
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(secret::Reveal(altered));
  const std::string marker(secret::kProtectedMarker);
  for (const std::string& bad : {marker, marker + "@@@@", marker + "AAAA"}) EXPECT_FALSE(secret::Reveal(bad)) << bad;
  std::ofstream(first / "brevantis" / "secret.key", std::ios::trunc) << "short";
  EXPECT_FALSE(secret::Reveal(sealed));
  EXPECT_FALSE(secret::Protect("pw"));  // a broken key is never replaced silently
}

}  // namespace
}  // namespace brevantis
