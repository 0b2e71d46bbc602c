// Where the objects of a vector stand in it, for the model's owners.
#pragma once

#include <cstddef>
#include <vector>

#include "qelhost/LargeTable.h"

namespace qelhost::model {

// Pairs of (object, slot) in one open-addressing table: finding or forgetting an object touches a cell or
// two of one array, where a node-based map would reach nodes spread over the whole heap. An object may
// stand in several slots.
class SlotIndex {
 public:
  void Add(const void* object, std::size_t slot);
  // Takes out the pair of `object` with the smallest slot; false when it has none.
  bool TakeEarliest(const void* object, std::size_t& slot);
  bool Contains(const void* object) const;
  void Clear();

 private:
  struct Cell {
    const void* object = nullptr;  // null: never used; Erased(): used, then taken out
    std::size_t slot = 0;
  };
  static const void* Erased();
  std::size_t Home(const void* object) const;
  void Rebuild(std::size_t capacity);

  LargeTable<Cell> cells_;  // empty, or a power of two in size
  std::size_t live_ = 0;
  std::size_t used_ = 0;  // cells live or erased: a search runs until a never-used cell
};

}  // namespace qelhost::model
