// The accounting of the module's arrays. The module allocates its arrays (chosen lines, notification
// payloads) with new (std::nothrow) T[], which nothing else in the process uses: the host replaces that
// operator and delete[], and counts the arrays alive, so that an array left unfreed shows in the
// accounting report as a leaked object does, without a leak checker. Sanitized builds keep their runtime's
// allocator (and its leak checker) and count nothing.
#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>
#include <new>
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
};

// Never destroyed: arrays may be freed while the process exits.
LiveArrays& Arrays() {
  static LiveArrays* arrays = new LiveArrays();
  return *arrays;
}

void* AllocateCounted(std::size_t size) noexcept {
  void* storage = ::operator new(size, std::nothrow);
  if (!storage) return nullptr;
  // Zeroed, so that a slot read before it was written reads the same in every run (0: a real line, a
  // null pointer) rather than what the block's last user left.
  std::memset(storage, 0, size);
  LiveArrays& arrays = Arrays();
  const std::lock_guard<std::mutex> lock(arrays.mutex);
  arrays.addresses.insert(storage);
  arrays.count.store(arrays.addresses.size(), std::memory_order_relaxed);
  return storage;
}

void FreeArray(void* storage) noexcept {
  if (!storage) return;
  LiveArrays& arrays = Arrays();
  if (arrays.count.load(std::memory_order_relaxed) != 0) {
    const std::lock_guard<std::mutex> lock(arrays.mutex);
    arrays.addresses.erase(storage);
    arrays.count.store(arrays.addresses.size(), std::memory_order_relaxed);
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
