// Positions over the slots of a sequence that grows at its end and loses entries anywhere, for the host's
// lists and the list widget's lines.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qelhost {

// The owner keeps its entries in slots that never move while entries are taken out: taking one out only
// marks its slot as a gap, and positions (from 0) count the slots still in use. One bit a slot marks the
// gaps, and a Fenwick tree counts them by blocks of 64 slots, so that a position turns into its slot and
// back in O(log n); reads near the last one (the next line, the line above) step from it instead. A gap at
// the end is dropped at once, so taking entries from the end never makes a gap; once gaps outnumber entries
// the owner closes them (Compact), which keeps every removal O(log n) amortized and the storage within
// twice the entries. Until the first gap nothing but two counters is kept; the first one zeroes a bit and
// half a bit a slot.
class PositionIndex {
 public:
  // Slots in use or gaps; the owner's storage holds exactly this many.
  std::size_t Slots() const { return slots_; }
  // Entries (slots in use).
  std::size_t Count() const { return slots_ - gaps_; }
  bool HasGaps() const { return gaps_ != 0; }

  // A new entry after the last; its slot is Slots() before the call.
  void Append();
  // The slot of the entry at `position` (0 to Count() - 1).
  std::size_t SlotOf(std::size_t position) const;
  // The position of the entry in `slot`, which must be in use.
  std::size_t PositionOf(std::size_t slot) const;
  bool IsGap(std::size_t slot) const {
    return gaps_ != 0 && slot < slots_ && (words_[slot / 64] >> (slot % 64) & 1) != 0;
  }
  // Takes the entry in `slot` (in use) out. Gaps left at the end are dropped: the owner then shrinks its
  // storage to Slots().
  void Remove(std::size_t slot);
  // True when the gaps outnumber the entries: the owner should call Compact.
  bool WantsCompaction() const { return gaps_ > Count(); }
  // Closes the gaps: calls move(from, to) for every slot in use, in ascending order, `to` being its slot
  // (and position) afterwards (to <= from); then the owner shrinks its storage to Count() entries.
  template <class Move>
  void Compact(Move move) {
    std::size_t to = 0;
    for (std::size_t from = 0; from < slots_; ++from) {
      if (IsGap(from)) continue;
      move(from, to);
      ++to;
    }
    Reset(to);
  }
  // Every slot in use, `count` of them: after the owner emptied or rebuilt its storage.
  void Reset(std::size_t count);

 private:
  void MakeTree();
  // Gaps among the first `slots` slots.
  std::size_t GapsBefore(std::size_t slots) const;
  std::size_t Descend(std::size_t position) const;

  std::size_t slots_ = 0;
  std::size_t gaps_ = 0;
  // Made at the first gap. words_[b] has bit i set when slot 64 b + i is a gap; tree_[j] counts the gaps
  // of the blocks (j - lowbit(j), j], counting blocks from 1.
  std::vector<std::uint64_t> words_;
  std::vector<std::uint32_t> tree_;
  // The last position asked for and its slot (position >= Count() when none).
  mutable std::size_t cursorPosition_ = SIZE_MAX;
  mutable std::size_t cursorSlot_ = 0;
};

}  // namespace qelhost
