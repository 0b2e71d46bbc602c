// Replaces the global operator new and delete of the process: the host library and the module bind to
// these, so every C++ allocation of theirs is counted.
#include "allocation_counter.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so allocations made by static constructors before main already find both
// counters at zero. Relaxed order is enough, since each is a sum by itself.
std::atomic<std::int64_t> liveBytes{0};
std::atomic<std::int64_t> allocations{0};

void* Allocate(std::size_t size) noexcept {
  // malloc(0) may return null, which would look like a failure; operator new must give a non-null
  // pointer even for zero bytes.
  void* storage = std::malloc(size ? size : 1);
  if (storage) {
    liveBytes.fetch_add(static_cast<std::int64_t>(malloc_usable_size(storage)), std::memory_order_relaxed);
    allocations.fetch_add(1, std::memory_order_relaxed);
  }
  return storage;
}

void Free(void* storage) noexcept {
  if (!storage) return;
  // The size has to be read while the block is still allocated. It is the same measure Allocate
  // added, so a pair nets to zero.
  liveBytes.fetch_sub(static_cast<std::int64_t>(malloc_usable_size(storage)), std::memory_order_relaxed);
  std::free(storage);
}

// Throws at once, without calling a new-handler.
void* AllocateOrThrow(std::size_t size) {
  if (void* storage = Allocate(size)) return storage;
  throw std::bad_alloc();
}

}  // namespace

namespace bench {

std::int64_t LiveBytes() {
  return liveBytes.load(std::memory_order_relaxed);
}

std::int64_t AllocationCount() {
  return allocations.load(std::memory_order_relaxed);
}

}  // namespace bench

void* operator new(std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size);
}
void operator delete(void* storage) noexcept {
  Free(storage);
}
void operator delete[](void* storage) noexcept {
  Free(storage);
}
// The passed size is ignored: it is the size asked for, which can be below the usable size that
// was counted.
void operator delete(void* storage, std::size_t) noexcept {
  Free(storage);
}
void operator delete[](void* storage, std::size_t) noexcept {
  Free(storage);
}
void operator delete(void* storage, const std::nothrow_t&) noexcept {
  Free(storage);
}
void operator delete[](void* storage, const std::nothrow_t&) noexcept {
  Free(storage);
}
