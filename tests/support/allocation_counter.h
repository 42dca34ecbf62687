#pragma once

// Counts the allocations of the thread that asks for them, for tests that
// find none on a hot path. It replaces the global operator new and delete,
// so exactly one source of a test program includes it.
//
//   t_countAllocations = true; ... ; t_countAllocations = false;
//   EXPECT_EQ(0u, t_allocations);

#include <cstdint>
#include <cstdlib>
#include <new>

// GCC sees the library's inlined deletes pair with this new and warns; both
// are replaced here together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

inline thread_local bool t_countAllocations = false;
inline thread_local uint64_t t_allocations = 0;

void* operator new(size_t size) {
  if (t_countAllocations)
    t_allocations++;
  if (void* memory = std::malloc(size ? size : 1))
    return memory;
  throw std::bad_alloc();
}

void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
