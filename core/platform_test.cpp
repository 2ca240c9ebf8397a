/*
 * Runs the platform interface against real files in a temporary folder, with the same expectations
 * for each system. Many tests prepare files with Write and check them with Read; both go through
 * OpenFile and the calls at offsets, so a change there shows up in many places. Tests of locks,
 * mappings and replacement keep handles open on purpose, since the behaviour under an open handle
 * is what they check. What a system cannot do is skipped at run time or compiled out.
 */
#include "core/platform.hpp"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#undef ReplaceFile
#endif

#include "testsupport/temp_dir.hpp"

namespace brevantis::platform {
namespace {

using testing::TempDir;

// Joins with "/" on Windows too, and gives UTF-8 text because the platform calls take strings, not
// paths.
std::string Utf8(const TempDir& dir, std::string_view name) { return PathToUtf8(dir.path()) + "/" + std::string(name); }

// A failed ASSERT here leaves only this helper; the calling test is marked as failed but runs on.
void Write(const std::string& path, std::string_view text) {
  auto file = OpenFile(path, {.write = true, .create = true});
  ASSERT_TRUE(file) << file.error_value().message;
  // OpenFile keeps the old content unless told to truncate: "ab" written over "12345" would
  // otherwise read "ab345".
  ASSERT_TRUE(Resize(*file, 0));
  ASSERT_TRUE(WriteAt(*file, text.data(), text.size(), 0));
  ASSERT_TRUE(CloseFile(*file));
}

std::string Read(const std::string& path) {
  auto file = OpenFile(path, {});
  // The reason comes back in place of the content, so a failed comparison shows why the file could
  // not be opened.
  if (!file) return "<" + file.error_value().message + ">";
  // Reads at most 65536 bytes; a longer file would come back cut.
  std::string text(1 << 16, '\0');
  auto n = ReadAt(*file, text.data(), text.size(), 0);
  (void)CloseFile(*file);
  text.resize(n ? *n : 0);
  return text;
}

TEST(Platform, Utf8PathsKeepUmlautsBothWays) {
  TempDir dir;
  // The umlauts take two bytes each in UTF-8 and the dash takes three.
  const std::string name = "Bestand Ä ö ü ß – 12";
  Write(Utf8(dir, name), "x");
  std::vector<std::string> names;
  // The standard library lists the folder here, so the name on the disk is checked without the
  // platform's own listing.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    names.push_back(PathToUtf8(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(Utf8(dir, name))));
  EXPECT_EQ(Read(Utf8(dir, name)), "x");
}

TEST(Platform, LongPathsWork) {
  TempDir dir;
  std::string folder = PathToUtf8(dir.path());
  // Each round adds 43 characters, 344 after eight, which is beyond the classic Windows limit of
  // 260 whatever the temporary folder is called.
  for (int i = 0; i < 8; ++i) folder += "/Verzeichnis mit einem recht langen Namen " + std::to_string(i);
  ASSERT_GT(folder.size(), 300u);
  std::filesystem::create_directories(PathFromUtf8(folder));
  Write(folder + "/mets.xml", "neu");
  Write(folder + "/other.xml", "alt");
  EXPECT_EQ(Read(folder + "/mets.xml"), "neu");
  ASSERT_TRUE(ReplaceFile(folder + "/mets.xml", folder + "/other.xml", true));
  EXPECT_EQ(Read(folder + "/other.xml"), "neu");
  EXPECT_FALSE(std::filesystem::exists(PathFromUtf8(folder + "/mets.xml")));
}

// Wine (8) lacks Windows 10's rename with POSIX semantics, which this needs.
bool UnderWine() {
#ifdef _WIN32
  // Wine's ntdll exports this function and the one in Windows does not.
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

TEST(Platform, ReplaceWorksWhileOurOwnHandleHoldsTheTarget) {
  if (UnderWine()) GTEST_SKIP() << "Wine has no rename with POSIX semantics";
  TempDir dir;
  Write(Utf8(dir, "new"), "neu");
  Write(Utf8(dir, "target"), "alt");
  // Opened before the replacement, so the rename meets a target that is in use.
  auto reader = OpenFile(Utf8(dir, "target"), {});
  ASSERT_TRUE(reader);
  ASSERT_TRUE(ReplaceFile(Utf8(dir, "new"), Utf8(dir, "target"), true));
  // The open handle still reads the old content; a new one the new.
  char old[3];
  auto n = ReadAt(*reader, old, sizeof old, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(old, *n), "alt");
  EXPECT_TRUE(CloseFile(*reader));
  EXPECT_EQ(Read(Utf8(dir, "target")), "neu");
}

// A process that waited for a file's lock must notice when another one
// replaced the file meanwhile: its lock then guards a file nobody opens.
TEST(Platform, TellsWhetherAnotherFileNowStandsAtTheOpenFilesPath) {
  TempDir dir;
  const std::string path = Utf8(dir, "config.db");
  Write(path, "alt");
  auto held = OpenFile(path, {});
  ASSERT_TRUE(held);
  auto replaced = ReplacedAtPath(*held, path);
  ASSERT_TRUE(replaced) << replaced.error_value().message;
  EXPECT_FALSE(*replaced);
  if (!UnderWine()) {
    // Both files exist at the same time, so the new one cannot have the identity of the held one.
    Write(Utf8(dir, "fresh"), "neu");
    ASSERT_TRUE(ReplaceFile(Utf8(dir, "fresh"), path, false));
    replaced = ReplacedAtPath(*held, path);
    ASSERT_TRUE(replaced);
    EXPECT_TRUE(*replaced);
  }
  // Nothing at the path: nothing to take instead.
  std::error_code ec;
  // The overload with an error code does not throw, so a refused removal shows up in the checks
  // below instead.
  std::filesystem::remove(PathFromUtf8(path), ec);
  replaced = ReplacedAtPath(*held, path);
  ASSERT_TRUE(replaced);
  EXPECT_FALSE(*replaced);
  EXPECT_TRUE(CloseFile(*held));
}

TEST(Platform, StatEntryTellsKindAndSize) {
  TempDir dir;
  Write(Utf8(dir, "bild-ä.tif"), "12345");
  std::filesystem::create_directory(PathFromUtf8(Utf8(dir, "Ordner")));
  struct Case {
    std::string name;
    std::error_code error;
    EntryStatus::Kind kind;
    std::uint64_t size;
  };
  // Error codes compare equal only if their categories match too, so StatEntry has to answer in
  // the generic category.
  const std::error_code missing = std::make_error_code(std::errc::no_such_file_or_directory);
  for (const Case& c : {Case{"bild-ä.tif", {}, EntryStatus::Kind::kRegular, 5},
                        Case{"Ordner", {}, EntryStatus::Kind::kFolder, 0},
                        Case{"fehlt.tif", missing, EntryStatus::Kind::kOther, 0}}) {
    EntryStatus entry;
    EXPECT_EQ(StatEntry(kWorkingFolderFd, Utf8(dir, c.name), false, entry), c.error) << c.name;
    // For a missing entry the kind and size in the table are just fillers.
    if (c.error) continue;
    EXPECT_EQ(entry.kind, c.kind) << c.name;
    EXPECT_EQ(entry.size, c.size) << c.name;
  }
}

#ifndef _WIN32
TEST(Platform, StatEntryTellsALinkOrFollowsIt) {
  TempDir dir;
  Write(Utf8(dir, "ziel"), "123");
  // The target is relative to the link's own folder, so the link works wherever the temporary
  // folder lies.
  std::filesystem::create_symlink("ziel", dir.path() / "link");
  EntryStatus entry;
  // An error code converts to false when there is no error.
  ASSERT_FALSE(StatEntry(kWorkingFolderFd, Utf8(dir, "link"), false, entry));
  EXPECT_EQ(entry.kind, EntryStatus::Kind::kLink);
  ASSERT_FALSE(StatEntry(kWorkingFolderFd, Utf8(dir, "link"), true, entry));
  EXPECT_EQ(entry.kind, EntryStatus::Kind::kRegular);
  EXPECT_EQ(entry.size, 3u);
}
#endif

// A file the user marked read-only stays so, even for a user the system
// would let write it.
TEST(Platform, MayWriteHonoursTheReadOnlyMark) {
  TempDir dir;
  const std::string file = Utf8(dir, "findbuch.xml");
  Write(file, "<ead/>");
  EXPECT_TRUE(MayWrite(file));
  EXPECT_TRUE(MayWrite(PathToUtf8(dir.path())));
  namespace fs = std::filesystem;
  // All three write bits go, because on POSIX systems MayWrite accepts the file as long as one of
  // them is left.
  fs::permissions(PathFromUtf8(file), fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  EXPECT_FALSE(MayWrite(file));
  EXPECT_FALSE(MayWrite(Utf8(dir, "fehlt.xml")));
  // Windows does not delete a read-only file, so the mark is taken off again at the end.
  fs::permissions(PathFromUtf8(file), fs::perms::owner_write, fs::perm_options::add);
}

TEST(Platform, UniqueStreamsGetNamesOfTheirOwn) {
  TempDir dir;
  std::string first = Utf8(dir, "bild-ö.jpg.XXXXXX");
  // Copied before the first call, because CreateUniqueStream replaces the pattern in the string it
  // is given.
  std::string second = first;
  auto a = CreateUniqueStream(first);
  auto b = CreateUniqueStream(second);
  ASSERT_TRUE(a) << a.error_value().message;
  ASSERT_TRUE(b) << b.error_value().message;
  EXPECT_NE(first, second);
  // Finding the prefix at position 0 shows that just the six placeholder characters were changed.
  EXPECT_EQ(first.rfind(Utf8(dir, "bild-ö.jpg."), 0), 0u) << first;
  ASSERT_GE(std::fputs("Inhalt", *a), 0);
  // The text may sit in the stream's buffer until fclose(), so Read comes after it.
  EXPECT_EQ(std::fclose(*a), 0);
  EXPECT_EQ(std::fclose(*b), 0);
  EXPECT_EQ(Read(first), "Inhalt");
  EXPECT_EQ(Read(second), "");
  std::string pattern = Utf8(dir, "ohne-muster");
  auto refused = CreateUniqueStream(pattern);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.IsInvalidArgument());
}

TEST(Platform, ReplaceOfAMissingFileFails) {
  TempDir dir;
  Status s = ReplaceFile(Utf8(dir, "missing"), Utf8(dir, "target"), false);
  EXPECT_FALSE(s);
  // A missing source counts as an I/O error; there is no kind of its own for it.
  EXPECT_TRUE(s.IsIOError());
}

TEST(Platform, ExclusiveCreateRefusesAnExistingFile) {
  TempDir dir;
  Write(Utf8(dir, "a"), "x");
  EXPECT_FALSE(OpenFile(Utf8(dir, "a"), {.write = true, .create = true, .exclusive = true}));
  // Without create, a missing file is an error and is not made.
  EXPECT_FALSE(OpenFile(Utf8(dir, "missing"), {}));
}

TEST(Platform, ALockKeepsOtherHandlesOutUntilClosed) {
  TempDir dir;
  const std::string path = Utf8(dir, "config.db");
  auto first = OpenFile(path, {.write = true, .create = true});
  // A second open of the same path, not a copy of the first handle: the lock belongs to the open
  // file, so both can compete within one process.
  auto second = OpenFile(path, {.write = true, .create = true});
  ASSERT_TRUE(first && second);
  auto locked = TryLockFile(*first);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(*locked);
  // Being kept out is a successful call with the answer false, so the result and its value are
  // checked apart.
  locked = TryLockFile(*second);
  ASSERT_TRUE(locked);
  EXPECT_FALSE(*locked);
  // The lock does not cover the data: the second handle still reads and writes.
  ASSERT_TRUE(WriteAt(*second, "abc", 3, 0));
  char back[3];
  auto n = ReadAt(*first, back, 3, 0);
  ASSERT_TRUE(n);
  EXPECT_EQ(std::string(back, *n), "abc");
  // There is no unlock call; closing the handle gives the lock up.
  ASSERT_TRUE(CloseFile(*first));
  locked = TryLockFile(*second);
  ASSERT_TRUE(locked);
  EXPECT_TRUE(*locked);
  EXPECT_TRUE(CloseFile(*second));
}

TEST(Platform, AMappedFileGrowsAndIsMappedAgain) {
  TempDir dir;
  const std::string path = Utf8(dir, "data");
  auto file = OpenFile(path, {.write = true, .create = true});
  ASSERT_TRUE(file);
  const std::uint32_t page = MemoryPageSize();
  ASSERT_GE(page, 512u);
  // The file gets its length before it is mapped, as a view must not reach beyond the end of the
  // file.
  ASSERT_TRUE(Resize(*file, page));
  ASSERT_TRUE(WriteAt(*file, "first", 5, 0));
  auto view = MapReadOnly(*file, page);
  ASSERT_TRUE(view) << view.error_value().message;
  EXPECT_EQ(std::string(view->data, 5), "first");
  // Growing while the first view is held, as the database does for readers.
  ASSERT_TRUE(Resize(*file, std::uint64_t{page} * 4));
  // Lands at the start of the fourth page, which the first view does not cover, so a larger view
  // is needed to read it.
  ASSERT_TRUE(WriteAt(*file, "third", 5, std::uint64_t{page} * 3));
  ASSERT_TRUE(SyncData(*file));
  auto bigger = MapReadOnly(*file, std::size_t{page} * 4);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(std::string(bigger->data, 5), "first");
  EXPECT_EQ(std::string(bigger->data + std::size_t{page} * 3, 5), "third");
  auto size = FileSize(*file);
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, std::uint64_t{page} * 4);
  // The old view stayed valid while the file grew; each view is released on its own.
  Unmap(*view);
  Unmap(*bigger);
  EXPECT_EQ(bigger->data, nullptr);
  EXPECT_TRUE(CloseFile(*file));
}

TEST(Platform, GatheredWriteLandsInOrder) {
  TempDir dir;
  const std::string path = Utf8(dir, "data");
  auto file = OpenFile(path, {.write = true, .create = true});
  ASSERT_TRUE(file);
  std::string a = "eins-", b = "zwei-", c = "drei";
  // The empty second buffer must be stepped over without ending the write. The slices point into
  // a, b and c, which have to outlive the call.
  std::vector<IoSlice> slices{{a.data(), a.size()}, {b.data(), 0}, {b.data(), b.size()}, {c.data(), c.size()}};
  ASSERT_TRUE(WriteGatheredAt(*file, slices, 2));
  ASSERT_TRUE(CloseFile(*file));
  // Writing at offset 2 of an empty file leaves two zero bytes in front, so the file has 2 + 5 + 5
  // + 4 = 16 bytes.
  EXPECT_EQ(Read(path), std::string(2, '\0') + "eins-zwei-drei");
}

TEST(Platform, ThisProcessRunsAndKnowsItsExecutable) {
  EXPECT_TRUE(ProcessIsRunning(CurrentProcessId()));
  EXPECT_FALSE(ProcessIsRunning(0));
  auto exe = ExecutablePath();
  ASSERT_TRUE(exe) << exe.error_value().message;
  // Ties the test to the name of the test program; renaming that target means changing this line.
  EXPECT_NE(exe->find("brevantis_core_tests"), std::string::npos) << *exe;
  EXPECT_TRUE(std::filesystem::exists(PathFromUtf8(*exe)));
}

TEST(Platform, ConvertsDeclaredEncodingsToUtf8) {
  struct Case {
    const char* encoding;
    std::string bytes;
    std::string utf8;
  };
  // The literal is split after \xDF because the following e would be read as another hex digit.
  // The UTF-16 texts give their length, as a plain literal would end at its first zero byte.
  const Case cases[] = {
      {"ISO-8859-1", "Stra\xDF" "e \xC4", "Straße Ä"},
      {"iso-8859-1", "\xFC", "ü"},
      {"windows-1252", "\x80", "€"},
      {"ISO-8859-15", "\xA4", "€"},
      {"UTF-16LE", std::string("A\0\xE4\0", 4), "Aä"},
      {"UTF-16BE", std::string("\0A\0\xE4", 4), "Aä"},
  };
  for (const auto& c : cases) {
    std::string out;
    ASSERT_TRUE(ConvertToUtf8(c.encoding, c.bytes, out)) << c.encoding;
    EXPECT_EQ(out, c.utf8) << c.encoding;
  }
  std::string out;
  EXPECT_FALSE(ConvertToUtf8("no-such-encoding", "x", out));
  // Three bytes make one UTF-16 unit and a half, so the text breaks off in the middle of a
  // character.
  EXPECT_FALSE(ConvertToUtf8("UTF-16LE", "odd", out));
}

TEST(Platform, LocalTimeAndItsOffsetAgreeWithUtc) {
  // A fixed moment keeps the test independent of when it runs; the zone is whatever the machine
  // has.
  const std::time_t now = 1'700'000'000;
  const std::tm local = LocalTime(now);
  std::tm asUtc = local;
  // FromUtc reads the local fields as if they were UTC and so is off by the zone's offset: one
  // hour east of UTC it gives now + 3600, and taking off 3600 leads back to now.
  EXPECT_EQ(FromUtc(asUtc) - UtcOffsetSeconds(local), now);
}

}  // namespace
}  // namespace brevantis::platform
