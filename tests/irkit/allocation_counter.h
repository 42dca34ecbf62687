#pragma once

// Replaces the global allocation functions with ones that count every
// allocation while an AllocationCount asks for it. Include it in exactly one
// source file of a program.

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

std::atomic<bool> g_counting = false;
std::atomic<uint32_t> g_allocations = 0;
std::atomic<std::size_t> g_largestAllocation = 0;

void* allocate(std::size_t size) {
  if (g_counting.load(std::memory_order_relaxed)) {
    g_allocations.fetch_add(1u, std::memory_order_relaxed);
    std::size_t largest = g_largestAllocation.load(std::memory_order_relaxed);
    while (size > largest && !g_largestAllocation.compare_exchange_weak(largest, size)) { }
  }
  if (void* block = std::malloc(size ? size : 1u))
    return block;
  throw std::bad_alloc();
}

class AllocationCount {
public:
  AllocationCount() {
    g_allocations = 0;
    g_largestAllocation = 0;
    g_counting = true;
  }

  ~AllocationCount() {
    g_counting = false;
  }

  uint32_t get() const { return g_allocations.load(); }
  // The size of the largest single allocation counted.
  std::size_t largest() const { return g_largestAllocation.load(); }
};

}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// The nothrow forms must pair with the same free, or the sanitizers'
// own operator new would hand blocks to this operator delete.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try { return allocate(size); } catch (const std::bad_alloc&) { return nullptr; }
}
void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
