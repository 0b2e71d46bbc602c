// The index that turns positions into slots for the host's lists and the list widget's lines, checked
// against a plain vector after every step of removal patterns the page makes.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "QELHostTest.h"
#include "qelhost/PositionIndex.h"

namespace {

// Owns storage by slot as the lists do (resized to Slots() after each removal, compacted when asked),
// and beside it the entries in order, as a vector that erases.
class Owner {
 public:
  void Append() {
    index.Append();
    slots.push_back(nextId);
    expected.push_back(nextId++);
    Check();
  }

  void RemoveAt(std::size_t position) {
    const std::size_t slot = index.SlotOf(position);
    ASSERT_LT(slot, slots.size());
    ASSERT_EQ(slots[slot], expected[position]) << "position " << position;
    // The last read is the entry below the one taken out: the removal moves it up.
    if (position + 1 < expected.size()) index.SlotOf(position + 1);
    slots[slot] = kGap;
    index.Remove(slot);
    slots.resize(index.Slots());
    if (index.WantsCompaction()) {
      ++compactions;
      index.Compact([this](std::size_t from, std::size_t to) {
        ASSERT_LE(to, from);
        slots[to] = slots[from];
      });
      slots.resize(index.Count());
    }
    expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(position));
    Check();
  }

  std::size_t Count() const { return expected.size(); }

  // Every position read in three orders: down the list, up the list and jumping about, so that the reads
  // step from the one before, step back and descend the tree.
  void Check() const {
    ASSERT_EQ(index.Count(), expected.size());
    ASSERT_EQ(index.Slots(), slots.size());
    ASSERT_EQ(index.HasGaps(), slots.size() != expected.size());
    std::size_t gaps = 0;
    for (std::size_t slot = 0; slot < slots.size(); ++slot) {
      ASSERT_EQ(index.IsGap(slot), slots[slot] == kGap) << "slot " << slot;
      gaps += slots[slot] == kGap;
    }
    ASSERT_EQ(gaps, slots.size() - expected.size());
    // Gaps at the end are dropped at once.
    if (!slots.empty()) {
      ASSERT_NE(slots.back(), kGap);
    }
    const std::size_t count = expected.size();
    for (std::size_t position = 0; position < count; ++position) ExpectAt(position);
    for (std::size_t position = count; position-- > 0;) ExpectAt(position);
    for (std::size_t step = 0; count != 0 && step < count; ++step) ExpectAt(step * 37 % count);
  }

  qelhost::PositionIndex index;
  std::vector<int> slots;
  std::vector<int> expected;
  int compactions = 0;

 private:
  static constexpr int kGap = -1;

  void ExpectAt(std::size_t position) const {
    const std::size_t slot = index.SlotOf(position);
    ASSERT_LT(slot, slots.size()) << "position " << position;
    ASSERT_EQ(slots[slot], expected[position]) << "position " << position;
    ASSERT_EQ(index.PositionOf(slot), position) << "slot " << slot;
  }

  int nextId = 0;
};

struct Pattern {
  const char* label;
  std::function<void(Owner&)> run;
  bool compacts;  // the pattern makes the gaps outnumber the entries at some point
};
// Names the case in test output.
void PrintTo(const Pattern& pattern, std::ostream* os) {
  *os << pattern.label;
}

void Fill(Owner& owner, int count) {
  for (int i = 0; i < count; ++i) ASSERT_NO_FATAL_FAILURE(owner.Append());
}

class PositionIndexTest : public qelhost::testing::QELHostTest,
                          public ::testing::WithParamInterface<Pattern> {};

TEST_P(PositionIndexTest, EveryPositionNamesTheSlotOfItsEntryAfterEveryStep) {
  Owner owner;
  ASSERT_NO_FATAL_FAILURE(GetParam().run(owner));
  EXPECT_EQ(owner.compactions > 0, GetParam().compacts);
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, PositionIndexTest,
    ::testing::Values(
        // Groups of nine lines, every tenth group, each taken out from its last line up, bottom group first:
        // the page's removal of every tenth annotation.
        Pattern{"EveryTenthGroupBottomUp",
                [](Owner& owner) {
                  Fill(owner, 9 * 40);
                  for (int group = 30; group >= 0; group -= 10)
                    for (int line = 9 * group + 8; line >= 9 * group; --line)
                      ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(static_cast<std::size_t>(line)));
                },
                false},
        Pattern{"FromTheTopUntilEmpty",
                [](Owner& owner) {
                  Fill(owner, 100);
                  while (owner.Count() != 0) ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(0));
                },
                true},
        // From the end nothing is left behind: no gap, no compaction.
        Pattern{"FromTheEndUntilEmpty",
                [](Owner& owner) {
                  Fill(owner, 60);
                  while (owner.Count() != 0) ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(owner.Count() - 1));
                },
                false},
        // The last entry goes after the ones before it: the gaps before it go with it.
        Pattern{"TheLastAfterTheOnesBeforeIt",
                [](Owner& owner) {
                  Fill(owner, 40);
                  for (std::size_t position : {37u, 36u, 30u})
                    ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(position));
                  ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(owner.Count() - 1));
                  ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(owner.Count() - 1));
                  ASSERT_NO_FATAL_FAILURE(Fill(owner, 5));
                },
                false},
        // Gaps near the top, then many entries after them: the tree grows by blocks that count the gaps
        // before.
        Pattern{"ManyAppendsAfterGaps",
                [](Owner& owner) {
                  Fill(owner, 70);
                  for (std::size_t position : {65u, 40u, 3u})
                    ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(position));
                  ASSERT_NO_FATAL_FAILURE(Fill(owner, 300));
                  ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(300));
                },
                false},
        // The slots dropped from the end span blocks of the tree; the next entries take them again and more.
        Pattern{"FromTheEndOverAGapThenAppended",
                [](Owner& owner) {
                  Fill(owner, 200);
                  for (std::size_t position : {150u, 70u}) ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(position));
                  while (owner.Count() > 100) ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(owner.Count() - 1));
                  ASSERT_NO_FATAL_FAILURE(Fill(owner, 110));
                  ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(120));
                },
                false},
        Pattern{
            "AppendsBetweenRemovals",
            [](Owner& owner) {
              Fill(owner, 50);
              for (int round = 0; round < 40; ++round) {
                ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(static_cast<std::size_t>(round * 7) % owner.Count()));
                ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(static_cast<std::size_t>(round * 3) % owner.Count()));
                ASSERT_NO_FATAL_FAILURE(owner.Append());
              }
            },
            true},
        Pattern{"RandomPositions",
                [](Owner& owner) {
                  std::mt19937 random(20261223);
                  Fill(owner, 200);
                  for (int step = 0; step < 600; ++step) {
                    if (owner.Count() == 0 || random() % 3 == 0)
                      ASSERT_NO_FATAL_FAILURE(owner.Append());
                    else
                      ASSERT_NO_FATAL_FAILURE(owner.RemoveAt(random() % owner.Count()));
                  }
                },
                true}),
    [](const auto& testCase) { return std::string(testCase.param.label); });

using PositionIndexResetTest = qelhost::testing::QELHostTest;

TEST_F(PositionIndexResetTest, ResetForgetsTheGaps) {
  Owner owner;
  Fill(owner, 10);
  owner.RemoveAt(3);
  owner.index.Reset(4);
  EXPECT_FALSE(owner.index.HasGaps());
  EXPECT_EQ(owner.index.Count(), 4u);
  for (std::size_t position = 0; position < 4; ++position) EXPECT_EQ(owner.index.SlotOf(position), position);
  owner.index.Reset(0);
  EXPECT_EQ(owner.index.Slots(), 0u);
}

}  // namespace
