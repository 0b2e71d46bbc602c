// The huge page hint for large tables.
#include "qelhost/LargeTable.h"

#include <sys/mman.h>

#include <cstdint>

namespace qelhost {

void AdviseHugePages(const void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  // The size of a huge page mapped by one entry of the page tables' second level on x86-64 and on arm64
  // with 4 KiB pages; elsewhere the hint covers whichever huge pages lie inside the range.
  constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;
  if (!data || bytes < kLargeTableBytes) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t begin = (start + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (start + bytes) & ~(kHugePage - 1);
  // A kernel without the feature refuses the hint (EINVAL): the table is kept in ordinary pages.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace qelhost
