// Tables and lists of tens or hundreds of megabytes: a hint that asks the kernel to back the tables read at
// random (indexes of ids, of texts, of slots) with huge pages, a vector whose storage is given that hint,
// and the growth of the long lists that millions of appends make.
//
// With 4 KiB pages a table of 200 MiB spans 51,200 pages, far beyond what the TLB maps, so that every read
// at random walks the page tables as well as missing the caches; with 2 MiB pages it spans 100, which the
// TLB holds. The hint changes no result: where the kernel has no transparent huge pages, or they are off,
// or no huge page is free, the table is kept in ordinary pages.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <vector>

namespace qelhost {

// Below this a table stays within what the TLB maps with ordinary pages: no hint is given.
inline constexpr std::size_t kLargeTableBytes = std::size_t{8} << 20;

// Asks for huge pages behind the whole huge pages that [data, data + bytes) covers, when it is at least
// kLargeTableBytes long; the pages it only shares with its neighbours are left as they are.
void AdviseHugePages(const void* data, std::size_t bytes) noexcept;

// std::allocator, with the hint given for every large block it hands out.
template <class T>
struct LargeTableAllocator {
  using value_type = T;
  LargeTableAllocator() noexcept = default;
  template <class U>
  LargeTableAllocator(const LargeTableAllocator<U>&) noexcept {}  // NOLINT(google-explicit-constructor)
  T* allocate(std::size_t count) {
    T* data = std::allocator<T>().allocate(count);
    AdviseHugePages(data, count * sizeof(T));
    return data;
  }
  void deallocate(T* data, std::size_t count) noexcept { std::allocator<T>().deallocate(data, count); }
  template <class U>
  bool operator==(const LargeTableAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeTable = std::vector<T, LargeTableAllocator<T>>;

// From this size on a block comes from the system (the C library maps every block of 32 MiB and more),
// whose pages take memory only once written.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{32} << 20;

// Makes room for `more` entries at the end of a vector or string that millions of appends may take to
// hundreds of megabytes (the host's lists, the highlight's texts). Doubling copies every entry again and
// touches a fresh page for each of them at every step; from kMappedBlockBytes on the room grows eightfold
// instead, up to 1 GiB (then twofold), so that the entries are copied about once: the room not yet filled
// is never written and costs no memory. Below that size the container grows as it always does.
template <class Container>
void MakeRoomToAppend(Container& items, std::size_t more = 1) {
  using Value = typename Container::value_type;
  const std::size_t capacity = items.capacity();
  if (items.size() + more <= capacity || capacity * sizeof(Value) < kMappedBlockBytes) return;
  constexpr std::size_t kEightfoldUpTo = (std::size_t{1} << 30) / sizeof(Value);
  const std::size_t grown = std::min(8 * capacity, std::max(2 * capacity, kEightfoldUpTo));
  items.reserve(std::max(grown, items.size() + more));
}

}  // namespace qelhost
