// Counts the bytes the whole process (host, module and bench) holds through operator new.
#pragma once

#include <cstdint>

namespace bench {

// Bytes allocated through operator new and not yet freed (usable sizes, as the allocator reports them).
std::int64_t LiveBytes();
// Allocations made since the process started.
std::int64_t AllocationCount();

}  // namespace bench
