// The accounting of the module's arrays. The module allocates its arrays (chosen lines, notification
// payloads) with new (std::nothrow) T[], which nothing else in the process uses: the host replaces that
// operator and delete[], and counts the arrays alive, so that an array left unfreed shows in the
// accounting report as a leaked object does, without a leak checker. Sanitized builds keep their runtime's
// allocator (and its leak checker) and count nothing.
//
// Libraries the program links may use the same form: simdjson's parser allocates its buffers this way,
// about fourteen bytes for each byte of the document parsed. Large arrays are therefore mapped from the
// system, whose pages come zeroed and cost memory only once written, rather than zeroed by hand, which
// would touch every page of a buffer mostly left unused.
#include <sys/mman.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
#include <unordered_map>
#include <unordered_set>

#include "qelhost/Testing.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QEL_HOST_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define QEL_HOST_SANITIZED 1
#endif

namespace qelhost {

#ifndef QEL_HOST_SANITIZED

namespace {

struct LiveArrays {
  std::mutex mutex;
  std::unordered_set<const void*> addresses;
  // How many arrays are counted, read without the lock: delete[] of an array nobody counted (the
  // runtime's own) looks nothing up while none is.
  std::atomic<std::size_t> count{0};
  // The mapped arrays and their sizes, kept until freed (also when abandoned: they are unmapped, not
  // freed through the allocator).
  std::unordered_map<const void*, std::size_t> mapped;
  std::atomic<std::size_t> mappedCount{0};
};

constexpr std::size_t kMappedFrom = std::size_t{1} << 20;

// Never destroyed: arrays may be freed while the process exits.
LiveArrays& Arrays() {
  static LiveArrays* arrays = new LiveArrays();
  return *arrays;
}

// Zeroed, so that a slot read before it was written reads the same in every run (0: a real line, a null
// pointer) rather than what the block's last user left.
void* AllocateCounted(std::size_t size) noexcept {
  LiveArrays& arrays = Arrays();
  void* storage = nullptr;
  if (size >= kMappedFrom) {
    storage = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (storage == MAP_FAILED) return nullptr;
  } else {
    storage = ::operator new(size, std::nothrow);
    if (!storage) return nullptr;
    std::memset(storage, 0, size);
  }
  const std::lock_guard<std::mutex> lock(arrays.mutex);
  if (size >= kMappedFrom) {
    arrays.mapped.emplace(storage, size);
    arrays.mappedCount.store(arrays.mapped.size(), std::memory_order_relaxed);
  }
  arrays.addresses.insert(storage);
  arrays.count.store(arrays.addresses.size(), std::memory_order_relaxed);
  return storage;
}

void FreeArray(void* storage) noexcept {
  if (!storage) return;
  LiveArrays& arrays = Arrays();
  if (arrays.count.load(std::memory_order_relaxed) != 0 ||
      arrays.mappedCount.load(std::memory_order_relaxed) != 0) {
    std::size_t mappedSize = 0;
    {
      const std::lock_guard<std::mutex> lock(arrays.mutex);
      arrays.addresses.erase(storage);
      arrays.count.store(arrays.addresses.size(), std::memory_order_relaxed);
      if (auto it = arrays.mapped.find(storage); it != arrays.mapped.end()) {
        mappedSize = it->second;
        arrays.mapped.erase(it);
        arrays.mappedCount.store(arrays.mapped.size(), std::memory_order_relaxed);
      }
    }
    if (mappedSize != 0) {
      munmap(storage, mappedSize);
      return;
    }
  }
  ::operator delete(storage);
}

}  // namespace

std::size_t LiveArrayCount() {
  return Arrays().count.load(std::memory_order_relaxed);
}

void AbandonLiveArrays() {
  LiveArrays& arrays = Arrays();
  const std::lock_guard<std::mutex> lock(arrays.mutex);
  arrays.addresses.clear();
  arrays.count.store(0, std::memory_order_relaxed);
}

#else

std::size_t LiveArrayCount() {
  return 0;
}

void AbandonLiveArrays() {}

#endif

}  // namespace qelhost

#ifndef QEL_HOST_SANITIZED

// The plain forms allocate and free as the runtime's defaults do (through operator new and delete).
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return qelhost::AllocateCounted(size);
}
void operator delete[](void* storage) noexcept {
  qelhost::FreeArray(storage);
}
void operator delete[](void* storage, std::size_t) noexcept {
  qelhost::FreeArray(storage);
}
void operator delete[](void* storage, const std::nothrow_t&) noexcept {
  qelhost::FreeArray(storage);
}

#endif
