#include "qelhost/SlotIndex.h"

#include <algorithm>
#include <cstdint>

namespace qelhost::model {

const void* SlotIndex::Erased() {
  static const char mark = 0;
  return &mark;
}

std::size_t SlotIndex::Home(const void* object) const {
  // Objects are aligned: the low bits carry nothing, the multiplication spreads the rest.
  const auto bits = reinterpret_cast<std::uintptr_t>(object) >> 4;
  // The mask replaces a modulo and needs a power of two as the table size, which Add provides.
  return static_cast<std::size_t>(bits * 0x9E3779B97F4A7C15ull) & (cells_.size() - 1);
}

void SlotIndex::Rebuild(std::size_t capacity) {
  LargeTable<Cell> old;
  old.swap(cells_);
  cells_.assign(capacity, Cell{});
  live_ = 0;
  used_ = 0;
  for (const Cell& cell : old)
    if (cell.object && cell.object != Erased()) Add(cell.object, cell.slot);
}

void SlotIndex::Add(const void* object, std::size_t slot) {
  // At most half the cells used, erased ones included, so that every search ends soon.
  if (2 * (used_ + 1) > cells_.size()) {
    // With 8 live entries in 16 cells, the ninth asks for 36 and gets 64. Few live and many erased
    // ones can give the same or a smaller size.
    std::size_t capacity = 16;
    while (capacity < 4 * (live_ + 1)) capacity *= 2;
    Rebuild(capacity);
  }
  for (std::size_t index = Home(object);; index = (index + 1) & (cells_.size() - 1)) {
    Cell& cell = cells_[index];
    if (cell.object && cell.object != Erased()) continue;
    // A reused erased cell is already counted in used_.
    if (!cell.object) ++used_;
    cell = Cell{object, slot};
    ++live_;
    return;
  }
}

bool SlotIndex::TakeEarliest(const void* object, std::size_t& slot) {
  if (cells_.empty() || !object) return false;
  Cell* earliest = nullptr;
  for (std::size_t index = Home(object); cells_[index].object; index = (index + 1) & (cells_.size() - 1)) {
    Cell& cell = cells_[index];
    if (cell.object == object && (!earliest || cell.slot < earliest->slot)) earliest = &cell;
  }
  if (!earliest) return false;
  slot = earliest->slot;
  // used_ stays as it is, since the cell still lengthens searches.
  earliest->object = Erased();
  --live_;
  return true;
}

bool SlotIndex::Contains(const void* object) const {
  if (cells_.empty() || !object) return false;
  for (std::size_t index = Home(object); cells_[index].object; index = (index + 1) & (cells_.size() - 1))
    if (cells_[index].object == object) return true;
  return false;
}

void SlotIndex::Clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  live_ = 0;
  used_ = 0;
}

}  // namespace qelhost::model
