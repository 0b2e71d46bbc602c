// The huge page hint of large tables, read back from the kernel's map of the process (it covers the whole
// huge pages inside a large table and nothing around it, and small tables get none), and the growth of
// long lists.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "qelhost/LargeTable.h"

namespace {

constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

struct Mapping {
  std::uintptr_t begin = 0, end = 0;
  bool hinted = false;  // "hg" among its VmFlags
};

std::vector<Mapping> Mappings() {
  std::vector<Mapping> mappings;
  std::ifstream smaps("/proc/self/smaps");
  for (std::string line; std::getline(smaps, line);) {
    const std::size_t dash = line.find('-');
    const std::size_t space = line.find(' ');
    if (dash != std::string::npos && space != std::string::npos && dash < space &&
        line.find_first_not_of("0123456789abcdef") == dash) {
      Mapping mapping;
      mapping.begin = std::stoull(line.substr(0, dash), nullptr, 16);
      mapping.end = std::stoull(line.substr(dash + 1, space - dash - 1), nullptr, 16);
      mappings.push_back(mapping);
    } else if (line.rfind("VmFlags:", 0) == 0 && !mappings.empty()) {
      std::istringstream flags(line.substr(8));
      for (std::string flag; flags >> flag;) mappings.back().hinted |= flag == "hg";
    }
  }
  return mappings;
}

// Whether the page at `address` lies in a mapping given the hint.
bool Hinted(const std::vector<Mapping>& mappings, std::uintptr_t address) {
  for (const Mapping& mapping : mappings)
    if (mapping.begin <= address && address < mapping.end) return mapping.hinted;
  return false;
}

class LargeTableTest : public qelhost::testing::QELHostTest {
 protected:
  void SetUp() override {
    QELHostTest::SetUp();
    if (!std::ifstream("/sys/kernel/mm/transparent_hugepage/enabled"))
      GTEST_SKIP() << "this kernel has no transparent huge pages";
  }
};

// A table of 40 MiB and a little: the whole huge pages inside it are hinted, and neither the bytes of it
// before the first of them and after the last, nor the pages around it. At that size the C library maps
// the block on its own whatever blocks were freed before, so that no earlier test's hint lies around it.
TEST_F(LargeTableTest, TheHintCoversTheWholeHugePagesInsideALargeTableAndNothingElse) {
  qelhost::LargeTable<std::uint64_t> table(5 * (std::size_t{1} << 20) + 1000, 7);
  const auto start = reinterpret_cast<std::uintptr_t>(table.data());
  const std::uintptr_t stop = start + table.size() * sizeof(std::uint64_t);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = stop & ~(kHugePage - 1);
  ASSERT_GT(end, begin);
  const std::uintptr_t page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const std::vector<Mapping> mappings = Mappings();
  for (std::uintptr_t address = begin; address < end; address += page)
    ASSERT_TRUE(Hinted(mappings, address)) << std::hex << address - start << " into the table";
  for (std::uintptr_t address = start & ~(page - 1); address < begin; address += page)
    ASSERT_FALSE(Hinted(mappings, address)) << std::hex << start - address << " before the first huge page";
  for (std::uintptr_t address = end; address < stop; address += page)
    ASSERT_FALSE(Hinted(mappings, address)) << std::hex << address - end << " after the last huge page";
  EXPECT_FALSE(Hinted(mappings, start - page));
  EXPECT_FALSE(Hinted(mappings, (stop + page - 1) & ~(page - 1)));
  // The hint changes nothing of what the table holds.
  for (std::size_t i = 0; i < table.size(); i += 4096) ASSERT_EQ(table[i], 7u) << i;
}

// Below kLargeTableBytes the TLB maps a table in ordinary pages: no hint, whatever its alignment.
TEST_F(LargeTableTest, TablesBelowTheThresholdAreNotHinted) {
  const std::size_t bytes = qelhost::kLargeTableBytes - 4096;
  std::vector<qelhost::LargeTable<char>> tables;
  for (int i = 0; i < 3; ++i) tables.emplace_back(bytes + static_cast<std::size_t>(i) * 1000, 'x');
  const std::vector<Mapping> mappings = Mappings();
  for (const auto& table : tables) {
    const auto start = reinterpret_cast<std::uintptr_t>(table.data());
    for (std::uintptr_t address = start; address < start + table.size(); address += 4096)
      ASSERT_FALSE(Hinted(mappings, address)) << std::hex << address - start;
  }
  // Nor does the hint of a null or empty range do anything.
  qelhost::AdviseHugePages(nullptr, std::size_t{1} << 30);
  qelhost::AdviseHugePages(tables[0].data(), 0);
}

// The size and room of a list, as MakeRoomToAppend sees them, without the memory.
struct FakeList {
  using value_type = std::uint64_t;
  std::size_t entries = 0, room = 0;
  std::vector<std::size_t> reserved;  // each reserve asked for
  std::size_t size() const { return entries; }
  std::size_t capacity() const { return room; }
  void reserve(std::size_t count) {
    reserved.push_back(count);
    room = std::max(room, count);
  }
};

// A list that millions of appends lengthen grows eightfold once its room is a mapped block, up to 1 GiB,
// and twofold beyond; below, and while it has room, it is left to its own growth.
class MakeRoomToAppendTest : public qelhost::testing::QELHostTest {};

TEST_F(MakeRoomToAppendTest, GrowsEightfoldFromAMappedBlockUpToAGibibyteThenTwofold) {
  constexpr std::size_t kEntry = sizeof(std::uint64_t);
  constexpr std::size_t kMapped = qelhost::kMappedBlockBytes / kEntry;  // entries in a mapped block
  constexpr std::size_t kGibibyte = (std::size_t{1} << 30) / kEntry;
  struct Case {
    const char* name;
    std::size_t entries, room, more;
    std::vector<std::size_t> reserved;
  };
  const Case cases[] = {
      {"room left", kMapped - 1, kMapped, 1, {}},
      {"room for one, not for more", kMapped - 1, kMapped, 100, {8 * kMapped}},
      {"full, below a mapped block", kMapped / 2, kMapped / 2, 1, {}},
      {"full, a mapped block", kMapped, kMapped, 1, {8 * kMapped}},
      {"more than fits, a mapped block", kMapped, kMapped, 100, {8 * kMapped}},
      {"full, eightfold would pass a gibibyte", kGibibyte / 4, kGibibyte / 4, 1, {kGibibyte}},
      {"full, a gibibyte", kGibibyte, kGibibyte, 1, {2 * kGibibyte}},
      {"more than eightfold", kMapped, kMapped, 9 * kMapped, {10 * kMapped}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeList list{c.entries, c.room, {}};
    qelhost::MakeRoomToAppend(list, c.more);
    EXPECT_EQ(list.reserved, c.reserved);
  }
  // A real list keeps what it holds, and a string too.
  std::vector<std::uint64_t> values(kMapped);
  for (std::size_t i = 0; i < values.size(); ++i) values[i] = i;
  values.shrink_to_fit();
  qelhost::MakeRoomToAppend(values);
  EXPECT_EQ(values.capacity(), 8 * kMapped);
  values.push_back(kMapped);
  for (std::size_t i = 0; i < values.size(); i += 4099) ASSERT_EQ(values[i], i);
  std::string text(qelhost::kMappedBlockBytes, 'x');
  text.shrink_to_fit();
  qelhost::MakeRoomToAppend(text, 3);
  EXPECT_GE(text.capacity(), 8 * qelhost::kMappedBlockBytes);
  text += "abc";
  EXPECT_EQ(text.substr(text.size() - 4), "xabc");
}

}  // namespace
