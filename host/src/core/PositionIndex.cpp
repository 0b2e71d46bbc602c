#include "qelhost/PositionIndex.h"

#include <bit>

namespace qelhost {

namespace {

constexpr std::size_t LowBit(std::size_t index) {
  return index & (~index + 1);
}

constexpr std::size_t Blocks(std::size_t slots) {
  return (slots + 63) / 64;
}

// A read this close to the last one steps from it; farther ones descend the tree.
constexpr std::size_t kStepLimit = 32;

// The place (0 to 63) of the `rank`-th set bit of `word` (from 1), which has that many.
unsigned NthSetBit(std::uint64_t word, std::size_t rank) {
  unsigned base = 0;
  for (;; base += 8, word >>= 8) {
    const auto inByte = static_cast<std::size_t>(std::popcount(word & 0xFF));
    if (inByte >= rank) break;
    rank -= inByte;
  }
  for (;; word &= word - 1)
    if (--rank == 0) return base + static_cast<unsigned>(std::countr_zero(word));
}

}  // namespace

void PositionIndex::MakeTree() {
  words_.assign(Blocks(slots_), 0);
  tree_.assign(words_.size() + 1, 0);
}

std::size_t PositionIndex::GapsBefore(std::size_t slots) const {
  std::size_t gaps = 0;
  for (std::size_t block = slots / 64; block > 0; block -= LowBit(block)) gaps += tree_[block];
  if (slots % 64 != 0)
    gaps += static_cast<std::size_t>(
        std::popcount(words_[slots / 64] & ((std::uint64_t{1} << (slots % 64)) - 1)));
  return gaps;
}

void PositionIndex::Append() {
  if (!words_.empty() && slots_ == 64 * words_.size()) {
    // A new block; its cell covers the blocks (j - lowbit(j), j], of which it is the last and has no gap.
    words_.push_back(0);
    const std::size_t block = words_.size();
    tree_.push_back(gaps_ == 0 ? 0
                               : static_cast<std::uint32_t>(GapsBefore(64 * (block - 1)) -
                                                            GapsBefore(64 * (block - LowBit(block)))));
  }
  ++slots_;
}

std::size_t PositionIndex::Descend(std::size_t position) const {
  // The last block before which fewer than position + 1 slots are in use, then the slot inside it. A range
  // reaching the last block counts its slots past the end as in use: the slot sought lies before them.
  std::size_t block = 0;
  std::size_t remaining = position + 1;
  const std::size_t blocks = words_.size();
  for (std::size_t step = std::bit_floor(blocks); step != 0; step >>= 1) {
    const std::size_t next = block + step;
    if (next > blocks) continue;
    const std::size_t inUse = 64 * step - tree_[next];
    if (inUse < remaining) {
      block = next;
      remaining -= inUse;
    }
  }
  return 64 * block + NthSetBit(~words_[block], remaining);
}

std::size_t PositionIndex::SlotOf(std::size_t position) const {
  if (gaps_ == 0) return position;
  std::size_t slot = 0;
  bool found = false;
  if (cursorPosition_ < Count()) {
    const std::size_t distance =
        position > cursorPosition_ ? position - cursorPosition_ : cursorPosition_ - position;
    if (distance <= kStepLimit) {
      slot = cursorSlot_;
      std::size_t at = cursorPosition_;
      std::size_t steps = 0;
      while (at != position && steps++ < 2 * kStepLimit) {
        if (at < position) {
          if (!IsGap(++slot)) ++at;
        } else {
          if (!IsGap(--slot)) --at;
        }
      }
      found = at == position;
    }
  }
  if (!found) slot = Descend(position);
  cursorPosition_ = position;
  cursorSlot_ = slot;
  return slot;
}

std::size_t PositionIndex::PositionOf(std::size_t slot) const {
  return gaps_ == 0 ? slot : slot - GapsBefore(slot);
}

void PositionIndex::Remove(std::size_t slot) {
  if (cursorPosition_ < Count()) {
    if (slot == cursorSlot_)
      cursorPosition_ = SIZE_MAX;
    else if (slot < cursorSlot_)
      --cursorPosition_;
  }
  if (slot + 1 == slots_) {
    // The last slot goes, and the gaps before it; their bits are cleared for the slots made again.
    --slots_;
    while (gaps_ != 0 && IsGap(slots_ - 1)) {
      --slots_;
      words_[slots_ / 64] &= ~(std::uint64_t{1} << (slots_ % 64));
      for (std::size_t block = slots_ / 64 + 1; block <= words_.size(); block += LowBit(block))
        --tree_[block];
      --gaps_;
    }
    return;
  }
  if (words_.empty()) MakeTree();
  words_[slot / 64] |= std::uint64_t{1} << (slot % 64);
  for (std::size_t block = slot / 64 + 1; block <= words_.size(); block += LowBit(block)) ++tree_[block];
  ++gaps_;
}

void PositionIndex::Reset(std::size_t count) {
  slots_ = count;
  gaps_ = 0;
  cursorPosition_ = SIZE_MAX;
  if (count == 0) {
    words_ = {};
    tree_ = {};
  } else if (!words_.empty()) {
    MakeTree();
  }
}

}  // namespace qelhost
