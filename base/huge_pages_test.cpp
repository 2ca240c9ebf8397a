// Linux only: huge pages and /proc/self/smaps are Linux.
#ifndef _WIN32
#include "base/huge_pages.hpp"

#include <sys/mman.h>

#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace brevantis {
namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;

// The flags of the mapping that holds address, as /proc/self/smaps lists
// them ("hg": huge pages asked for).
std::string FlagsOfMappingAt(const void* address) {
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    std::uintptr_t from = 0, to = 0;
    char dash = 0;
    std::istringstream range(line);
    if (range >> std::hex >> from >> dash >> to && dash == '-') {
      inside = from <= at && at < to;
    } else if (inside && line.rfind("VmFlags:", 0) == 0) {
      return line;
    }
  }
  return {};
}

bool HasHugePageAdvice(const void* address) { return FlagsOfMappingAt(address).find(" hg") != std::string::npos; }

class HugePages : public ::testing::Test {
 protected:
  void SetUp() override {
    // A buffer of its own, aligned to a huge page, so that which pages the
    // advice covers can be told exactly.
    void* p = ::mmap(nullptr, 8 * kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(p, MAP_FAILED);
    mapping_ = static_cast<char*>(p);
    base_ = mapping_ + (kHugePage - reinterpret_cast<std::uintptr_t>(mapping_) % kHugePage) % kHugePage;
    if (::madvise(base_ + 6 * kHugePage, kHugePage, MADV_HUGEPAGE) != 0) GTEST_SKIP() << "no huge pages here";
    ::madvise(base_ + 6 * kHugePage, kHugePage, MADV_NOHUGEPAGE);
  }
  void TearDown() override {
    if (mapping_) ::munmap(mapping_, 8 * kHugePage);
  }

  char* mapping_ = nullptr;
  char* base_ = nullptr;  // huge-page aligned, with at least 7 huge pages after it
};

TEST_F(HugePages, OnlyTheWholeHugePagesInsideTheRangeAreAdvised) {
  // From half-way into the first huge page to half-way into the fourth:
  // the second and third are whole.
  PreferHugePages(base_ + kHugePage / 2, 3 * kHugePage);
  EXPECT_FALSE(HasHugePageAdvice(base_));
  EXPECT_TRUE(HasHugePageAdvice(base_ + kHugePage));
  EXPECT_TRUE(HasHugePageAdvice(base_ + 3 * kHugePage - 1));
  EXPECT_FALSE(HasHugePageAdvice(base_ + 3 * kHugePage));
}

TEST_F(HugePages, ARangeWithoutAWholeHugePageIsLeftAlone) {
  PreferHugePages(base_ + 4096, kHugePage);  // crosses into the next huge page, holds none whole
  EXPECT_FALSE(HasHugePageAdvice(base_));
  EXPECT_FALSE(HasHugePageAdvice(base_ + kHugePage));
}

}  // namespace
}  // namespace brevantis
#endif
