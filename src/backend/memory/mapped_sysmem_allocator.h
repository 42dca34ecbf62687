#pragma once

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "backend/memory/page_allocator.h"
#include "backend/memory/pool_allocator.h"
#include "util/thread.h"

namespace vexa {

// The Win32 calls the allocator makes; tests wrap them to watch or refuse.
class MappedSysmemPlatform {
public:
  virtual ~MappedSysmemPlatform() = default;
  // A committed pagefile-backed section of size bytes, or null.
  virtual HANDLE createFileMapping(uint32_t size);
  virtual void* mapView(HANDLE mapping, uint64_t offset, size_t size);
  virtual void unmapView(void* address);
};

// System memory backed by the paging file, in the address space only while
// mapped: large pagefile sections (chunks) shared out by the device-memory
// page and pool allocators, or a section of its own above 256 MiB. An
// allocation is named by an index; small ones in one 64 KiB window of a
// chunk share one view of it.
class MappedSysmemAllocator {
public:
  static constexpr uint32_t InvalidIndex = ~0u;

  // A section handle, closed with the object.
  class Mapping {
  public:
    Mapping() = default;
    Mapping(HANDLE handle, uint32_t size) : m_size(size), m_handle(handle) {}
    Mapping(Mapping&& other) noexcept;
    Mapping& operator=(Mapping&& other) noexcept;
    ~Mapping();

    HANDLE handle() const { return m_handle; }
    uint32_t size() const { return m_size; }

  private:
    uint32_t m_size = 0;
    HANDLE m_handle = INVALID_HANDLE_VALUE;
  };

  // platform outlives the allocator; null takes the Win32 calls.
  explicit MappedSysmemAllocator(MappedSysmemPlatform* platform = nullptr);
  // Owners unmap first: views are left alone.
  ~MappedSysmemAllocator();

  MappedSysmemAllocator(const MappedSysmemAllocator&) = delete;
  MappedSysmemAllocator& operator=(const MappedSysmemAllocator&) = delete;

  // InvalidIndex when no memory was found (or size is 0). Throws VexaError
  // when a section cannot be created.
  uint32_t alloc(uint32_t size);
  // The first byte, or null when the view cannot be mapped. Each map needs
  // an unmap.
  void* map(uint32_t index);
  void unmap(uint32_t index);
  // The allocation must not be mapped.
  void free(uint32_t index);

  uint64_t committedBytes() const { return m_committedBytes.load(); }
  uint64_t allocatedBytes() const { return m_allocatedBytes.load(); }
  uint64_t mappedBytes() const { return m_mappedBytes.load(); }

  // The allocation granularity, at least 64 KiB.
  static uint32_t granularity();

private:
  static constexpr uint32_t MaxChunkSize = 256u << 20;
  static constexpr uint32_t FirstChunkSize = 16u << 20;

  struct Window {
    void* view = nullptr;
    uint32_t refCount = 0;
  };

  struct Chunk {
    Mapping mapping;
    uint32_t size = 0;
    std::vector<Window> windows;
  };

  struct Allocation {
    Mapping dedicated;
    uint64_t offset = 0;
    uint32_t size = 0;
    char* address = nullptr;
    uint32_t mapCount = 0;
  };

  Mapping createMapping(uint32_t size);
  uint64_t allocRange(uint32_t size);
  void addChunk(uint32_t size);
  void freeChunk(uint32_t chunkIndex);
  char* mapRange(const Allocation& allocation);
  void releaseIndex(uint32_t index);

  MappedSysmemPlatform* m_platform;
  mutex m_mutex;
  VexaPageAllocator m_pageAllocator;
  VexaPoolAllocator m_poolAllocator;
  std::atomic<uint64_t> m_committedBytes = 0;
  std::atomic<uint64_t> m_allocatedBytes = 0;
  std::atomic<uint64_t> m_mappedBytes = 0;
  std::vector<Chunk> m_chunks;
  std::vector<Allocation> m_allocations;
  std::vector<uint32_t> m_freeIndices;
};

}  // namespace vexa
