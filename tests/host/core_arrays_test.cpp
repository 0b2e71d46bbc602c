// The accounting of the arrays allocated the module's way, new (std::nothrow) T[].
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <new>

#include "QELHostTest.h"
#include "qelhost/Testing.h"

namespace {

using ::testing::HasSubstr;

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_TEST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_TEST_SANITIZED 1
#endif

#ifdef QEL_TEST_SANITIZED
constexpr bool kCounted = false;  // the sanitizer's leak checker sees the arrays instead
#else
constexpr bool kCounted = true;
#endif

using CoreArraysTest = qelhost::testing::QELHostTest;

TEST_F(CoreArraysTest, ANothrowArrayCountsUntilItIsFreedAndIsNamedInTheReport) {
  const std::size_t before = qelhost::LiveArrayCount();
  int* lines = new (std::nothrow) int[3];
  ASSERT_NE(lines, nullptr);
  auto** payload = new (std::nothrow) void*[2];
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(qelhost::LiveArrayCount(), before + (kCounted ? 2 : 0));
  if (kCounted) {
    EXPECT_THAT(qelhost::AccountingReport(), HasSubstr("2 array(s) allocated with new (std::nothrow)[]"));
  }
  delete[] lines;
  EXPECT_EQ(qelhost::LiveArrayCount(), before + (kCounted ? 1 : 0));
  delete[] payload;
  EXPECT_EQ(qelhost::LiveArrayCount(), before);
  EXPECT_EQ(qelhost::AccountingReport(), "");
}

// Arrays of the runtime and of the host itself (labels) are made with the throwing form: not counted, and
// freeing them must not disturb the count.
TEST_F(CoreArraysTest, ThrowingArraysAreNotCounted) {
  int* counted = new (std::nothrow) int[1];
  const std::size_t before = qelhost::LiveArrayCount();
  char* text = new char[16];
  EXPECT_EQ(qelhost::LiveArrayCount(), before);
  delete[] text;
  EXPECT_EQ(qelhost::LiveArrayCount(), before);
  delete[] counted;
  EXPECT_EQ(qelhost::LiveArrayCount(), before - (kCounted ? 1 : 0));
}

// A counted array starts zeroed, whatever the block's last user left in it, so that a module reading a
// slot it never wrote reads the same in every run.
TEST_F(CoreArraysTest, ACountedArrayStartsZeroedEvenInAReusedBlock) {
  if (!kCounted) GTEST_SKIP() << "the sanitizer's allocator fills new blocks itself";
  constexpr int kSize = 64;
  int* first = new (std::nothrow) int[kSize];
  ASSERT_NE(first, nullptr);
  std::fill_n(first, kSize, 7);
  delete[] first;
  int* second = new (std::nothrow) int[kSize];
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::count(second, second + kSize, 0), kSize);
  delete[] second;
}

// Small arrays come from the allocator and are zeroed by hand; large ones (a parser's buffers, a long
// selection) are mapped from the system. Both kinds count, start zeroed when the block is used again, and
// go back the way they came, also after they were abandoned.
TEST_F(CoreArraysTest, ArraysOfEverySizeCountStartZeroedAndGoBack) {
  if (!kCounted) GTEST_SKIP() << "the sanitizer's allocator fills new blocks itself";
  struct Case {
    const char* what;
    std::size_t ints;
  };
  const Case cases[] = {
      {"small", 64},
      {"just below a mebibyte", (std::size_t{1} << 18) - 1},
      {"a mebibyte", std::size_t{1} << 18},
      {"three mebibytes and a bit", 3 * (std::size_t{1} << 18) + 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t before = qelhost::LiveArrayCount();
    int* first = new (std::nothrow) int[c.ints];
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(qelhost::LiveArrayCount(), before + 1);
    EXPECT_EQ(std::count(first, first + c.ints, 0), static_cast<std::ptrdiff_t>(c.ints));
    std::fill_n(first, c.ints, 7);
    delete[] first;
    EXPECT_EQ(qelhost::LiveArrayCount(), before);
    int* second = new (std::nothrow) int[c.ints];
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(std::count(second, second + c.ints, 0), static_cast<std::ptrdiff_t>(c.ints));
    second[c.ints - 1] = 1;  // every byte is there to write
    delete[] second;
    EXPECT_EQ(qelhost::LiveArrayCount(), before);

    int* abandoned = new (std::nothrow) int[c.ints];
    ASSERT_NE(abandoned, nullptr);
    qelhost::AbandonLiveObjects();
    EXPECT_EQ(qelhost::LiveArrayCount(), 0u);
    delete[] abandoned;
    EXPECT_EQ(qelhost::LiveArrayCount(), 0u);
  }
  EXPECT_EQ(qelhost::AccountingReport(), "");
}

TEST_F(CoreArraysTest, AbandonedArraysAreNoLongerCounted) {
  int* leaked = new (std::nothrow) int[4];
  ASSERT_NE(leaked, nullptr);
  qelhost::AbandonLiveObjects();
  EXPECT_EQ(qelhost::LiveArrayCount(), 0u);
  EXPECT_EQ(qelhost::AccountingReport(), "");
  // Freeing an abandoned array is harmless.
  delete[] leaked;
  EXPECT_EQ(qelhost::LiveArrayCount(), 0u);
}

}  // namespace
