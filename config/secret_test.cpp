#include "config/secret.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <fstream>

#include "testsupport/environment.hpp"
#include "testsupport/temp_dir.hpp"

namespace brevantis {
namespace {

using testing::ScopedConfigHome;
using testing::TempDir;

#ifndef _WIN32
unsigned Mode(const std::filesystem::path& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}
#endif

TEST(Secret, ProtectsWithAPrivateKeyAndRevealsAgain) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  auto sealed = secret::Protect("geheim ü", "id-1");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_TRUE(secret::IsProtected(*sealed));
  EXPECT_EQ(sealed->find("geheim"), std::string::npos);
#ifndef _WIN32  // on Windows the user's application data folder is private by its ACL
  EXPECT_EQ(Mode(dir / "brevantis" / "secret.key"), 0600u);
  EXPECT_EQ(Mode(dir / "brevantis"), 0700u);
#endif
  EXPECT_EQ(std::filesystem::file_size(dir / "brevantis" / "secret.key"), 32u);
  auto again = secret::Protect("geheim ü", "id-1");
  EXPECT_NE(*again, *sealed);  // a fresh nonce every time
  EXPECT_EQ(*secret::Reveal(*sealed, "id-1"), "geheim ü");
  EXPECT_EQ(*secret::Reveal(*again, "id-1"), "geheim ü");
}

TEST(Secret, ClearAndEmptyValuesPassThrough) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  EXPECT_EQ(*secret::Protect("", "id-1"), "");
  EXPECT_FALSE(std::filesystem::exists(dir / "brevantis"));  // no key made for nothing
  for (const char* clear : {"", "plain", "protected:", "aes256gcm:x"}) EXPECT_EQ(*secret::Reveal(clear, "id-1"), clear);
}

TEST(Secret, ForeignMissingOrAlteredValuesAreRefused) {
  TempDir first;
  TempDir second;
  std::string sealed;
  {
    ScopedConfigHome home(first.path());
    sealed = *secret::Protect("pw", "id-1");
  }
  {
    ScopedConfigHome home(second.path());
    EXPECT_FALSE(secret::Reveal(sealed, "id-1"));  // no key at all
    ASSERT_TRUE(secret::Protect("other", "id-1"));  // now a different key
    EXPECT_FALSE(secret::Reveal(sealed, "id-1"));
  }
  ScopedConfigHome home(first.path());
  std::string altered = sealed;
  altered[altered.size() - 3] = altered[altered.size() - 3] == 'A' ? 'B' : 'A';
  EXPECT_FALSE(secret::Reveal(altered, "id-1"));
  const std::string marker(secret::kProtectedMarker);
  for (const std::string& bad : {marker, marker + "@@@@", marker + "AAAA"}) EXPECT_FALSE(secret::Reveal(bad, "id-1")) << bad;
  std::ofstream(first / "brevantis" / "secret.key", std::ios::trunc) << "short";
  EXPECT_FALSE(secret::Reveal(sealed, "id-1"));
  EXPECT_FALSE(secret::Protect("pw", "id-1"));  // a broken key is never replaced silently
}

TEST(Secret, AValueMovedToAnotherConfigurationDoesNotDecrypt) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  auto sealed = secret::Protect("pw", "11111111-aaaa");
  ASSERT_TRUE(sealed) << sealed.error();
  EXPECT_EQ(*secret::Reveal(*sealed, "11111111-aaaa"), "pw");
  for (const char* other : {"22222222-bbbb", "11111111-aaa", "11111111-aaaab", ""}) {
    auto moved = secret::Reveal(*sealed, other);
    ASSERT_FALSE(moved) << other;
    EXPECT_TRUE(moved.IsCorruption()) << other;
  }
}

// A value as versions before the binding stored it: the key and the value
// below were written by that form (AES-256-GCM, no identifier in the
// associated data). It still decrypts, under any identifier.
TEST(Secret, AValueWrittenBeforeTheBindingStillDecrypts) {
  TempDir dir;
  ScopedConfigHome home(dir.path());
  std::filesystem::create_directories(dir / "brevantis");
  std::string key;
  for (int i = 0; i < 32; ++i) key += static_cast<char>(i);
  std::ofstream(dir / "brevantis" / "secret.key", std::ios::binary) << key;
  const std::string old = "protected:aes256gcm:BwcHBwcHBwcHBwcHbgbSORwvh5W17mTv8iXUWB2s/CDLCz8d80UCGaKUTV3y";
  EXPECT_TRUE(secret::IsProtected(old));
  for (const char* id : {"11111111-aaaa", "22222222-bbbb"}) {
    auto clear = secret::Reveal(old, id);
    ASSERT_TRUE(clear) << clear.error();
    EXPECT_EQ(*clear, "altes Passwort ü");
  }
  // What is written now is the bound form.
  EXPECT_TRUE(secret::Protect("x", "11111111-aaaa")->starts_with(secret::kProtectedMarker));
}

}  // namespace
}  // namespace brevantis
