/*
 * Hands out system memory by index and keeps it in the address space just for the time it is
 * mapped. alloc carves a range out of a shared pagefile section, adding a chunk when the existing
 * ones are full, or gives a request above MaxChunkSize a section of its own. map turns the range
 * into a view aligned to the granularity, and unmap repeats the same arithmetic to find that view.
 * These calls and free lock m_mutex, which the private helpers expect to be held.
 */
#include "backend/memory/mapped_sysmem_allocator.h"

#include <algorithm>
#include <cassert>
#include <mutex>
#include <utility>

#include "util/error.h"

namespace vexa {

namespace {

// An offset holds the chunk index above ChunkOffsetBits and the byte position within that chunk
// below; this mask keeps the position.
constexpr uint64_t ChunkOffsetMask = (uint64_t(1) << VexaPageAllocator::ChunkOffsetBits) - 1;

MappedSysmemPlatform& win32Platform() {
  static MappedSysmemPlatform platform;
  return platform;
}

}  // namespace

HANDLE MappedSysmemPlatform::createFileMapping(uint32_t size) {
  return CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE | SEC_COMMIT, 0, size, nullptr);
}

void* MappedSysmemPlatform::mapView(HANDLE mapping, uint64_t offset, size_t size) {
  return MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, DWORD(offset >> 32), DWORD(offset), size);
}

void MappedSysmemPlatform::unmapView(void* address) {
  UnmapViewOfFile(address);
}

// A size of 0 marks a Mapping that owns nothing, so the moved-from object's destructor skips
// CloseHandle and the handle is closed once.
MappedSysmemAllocator::Mapping::Mapping(Mapping&& other) noexcept
    : m_size(std::exchange(other.m_size, 0)), m_handle(std::exchange(other.m_handle, INVALID_HANDLE_VALUE)) {}

MappedSysmemAllocator::Mapping& MappedSysmemAllocator::Mapping::operator=(Mapping&& other) noexcept {
  if (this != &other) {
    if (m_size)
      CloseHandle(m_handle);
    m_size = std::exchange(other.m_size, 0);
    m_handle = std::exchange(other.m_handle, INVALID_HANDLE_VALUE);
  }
  return *this;
}

MappedSysmemAllocator::Mapping::~Mapping() {
  if (m_size)
    CloseHandle(m_handle);
}

MappedSysmemAllocator::MappedSysmemAllocator(MappedSysmemPlatform* platform)
    : m_platform(platform ? platform : &win32Platform()), m_poolAllocator(m_pageAllocator) {}

MappedSysmemAllocator::~MappedSysmemAllocator() = default;

uint32_t MappedSysmemAllocator::granularity() {
  static const uint32_t value = [] {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    return std::max<uint32_t>(info.dwAllocationGranularity, 65536);
  }();
  return value;
}

MappedSysmemAllocator::Mapping MappedSysmemAllocator::createMapping(uint32_t size) {
  HANDLE handle = m_platform->createFileMapping(size);
  if (!handle)
    throw VexaError("Failed to create file mapping.");
  return Mapping(handle, size);
}

uint64_t MappedSysmemAllocator::allocRange(uint32_t size) {
  // free repeats this size test to return the range to the allocator it came from, so both must
  // change together.
  return size <= VexaPoolAllocator::MaxBlockSize ? m_poolAllocator.alloc(size) : m_pageAllocator.alloc(size, 1);
}

void MappedSysmemAllocator::releaseIndex(uint32_t index) {
  // Assigning a fresh Allocation closes a dedicated section, if there is one, and zeroes the size
  // and map count for the next user of the index.
  m_allocations[index] = Allocation();
  m_freeIndices.push_back(index);
}

uint32_t MappedSysmemAllocator::alloc(uint32_t size) {
  // A zero-byte range would share its offset with the next allocation.
  if (!size)
    return InvalidIndex;

  std::lock_guard lock(m_mutex);
  uint32_t index;
  if (m_freeIndices.empty()) {
    index = uint32_t(m_allocations.size());
    m_allocations.emplace_back();
  } else {
    index = m_freeIndices.back();
    m_freeIndices.pop_back();
  }

  try {
    if (size > MaxChunkSize) {
      m_allocations[index].dedicated = createMapping(size);
      m_committedBytes += size;
    } else {
      uint64_t offset = allocRange(size);
      if (offset == VexaPageAllocator::InvalidOffset) {
        addChunk(size);
        offset = allocRange(size);
      }
      if (offset == VexaPageAllocator::InvalidOffset) {
        releaseIndex(index);
        return InvalidIndex;
      }
      m_allocations[index].offset = offset;
    }
  } catch (const VexaError&) {
    releaseIndex(index);
    throw;
  }
  m_allocations[index].size = size;
  m_allocatedBytes += size;
  return index;
}

void MappedSysmemAllocator::addChunk(uint32_t size) {
  // Sizes double from 16 MiB, so a 20 MiB request gets a 32 MiB chunk. alloc passes at most 256
  // MiB, itself a power of two, so the loop stops there at the latest.
  uint32_t chunkSize = FirstChunkSize;
  while (chunkSize < size)
    chunkSize *= 2;
  const uint32_t index = m_pageAllocator.addChunk(chunkSize);
  Mapping mapping;
  try {
    mapping = createMapping(chunkSize);
  } catch (const VexaError&) {
    // The page allocator already counts the chunk; left in place, it would hand out offsets with
    // no section behind them.
    m_pageAllocator.removeChunk(index);
    throw;
  }
  if (index >= m_chunks.size())
    m_chunks.resize(index + 1);
  m_chunks[index].mapping = std::move(mapping);
  m_chunks[index].size = chunkSize;
  m_committedBytes += chunkSize;
}

void MappedSysmemAllocator::freeChunk(uint32_t chunkIndex) {
  Chunk& chunk = m_chunks[chunkIndex];
  m_committedBytes -= chunk.size;
  m_pageAllocator.removeChunk(chunkIndex);
  // Clearing the entry closes the section and empties windows, which mapRange sizes anew for a
  // later chunk under this index.
  chunk = Chunk();
}

void MappedSysmemAllocator::free(uint32_t index) {
  std::lock_guard lock(m_mutex);
  Allocation& allocation = m_allocations.at(index);
  // A mapped allocation's view would outlive it, unreachable for unmap.
  assert(!allocation.mapCount && "MappedSysmemAllocator: free of a mapped allocation");
  m_allocatedBytes -= allocation.size;
  if (allocation.size > MaxChunkSize) {
    m_committedBytes -= allocation.size;
  } else {
    if (allocation.size <= VexaPoolAllocator::MaxBlockSize)
      m_poolAllocator.free(allocation.offset, allocation.size);
    else
      m_pageAllocator.free(allocation.offset, allocation.size);
    const uint32_t chunkIndex = uint32_t(allocation.offset >> VexaPageAllocator::ChunkOffsetBits);
    // The range has to be back with its allocator first, since an emptied chunk is recognised by
    // its page count.
    if (!m_pageAllocator.getChunkInfo(chunkIndex).pagesUsed)
      freeChunk(chunkIndex);
  }
  releaseIndex(index);
}

char* MappedSysmemAllocator::mapRange(const Allocation& allocation) {
  if (allocation.size > MaxChunkSize)
    return static_cast<char*>(m_platform->mapView(allocation.dedicated.handle(), 0, allocation.size));

  const uint64_t g = granularity();
  Chunk& chunk = m_chunks[allocation.offset >> VexaPageAllocator::ChunkOffsetBits];
  const uint64_t offset = allocation.offset & ChunkOffsetMask;
  // Views must start at a multiple of the granularity. With 64 KiB, offset 69632 and size 8192
  // give first = last = 1 and r = 4096: window 1 is mapped and the pointer lies 4096 bytes into
  // it.
  const uint64_t first = offset / g;
  const uint64_t last = (offset + allocation.size - 1) / g;
  const uint64_t r = offset % g;

  // A range that crosses a window boundary gets a private view over all the windows it touches and
  // takes no part in the reference counts.
  if (first != last) {
    auto* base = static_cast<char*>(m_platform->mapView(chunk.mapping.handle(), first * g, (last - first + 1) * g));
    return base ? base + r : nullptr;
  }

  if (chunk.windows.empty())
    chunk.windows.resize((chunk.size + g - 1) / g);
  Window& window = chunk.windows[first];
  if (!window.refCount) {
    window.view = m_platform->mapView(chunk.mapping.handle(), first * g, g);
    if (!window.view)
      return nullptr;
  }
  // Counted once per mapped allocation, not per map call, because map answers repeated calls from
  // mapCount.
  window.refCount++;
  return static_cast<char*>(window.view) + r;
}

void* MappedSysmemAllocator::map(uint32_t index) {
  std::lock_guard lock(m_mutex);
  Allocation& allocation = m_allocations.at(index);
  if (allocation.mapCount) {
    allocation.mapCount++;
    return allocation.address;
  }
  // A failed view leaves every count as it was, so the caller may retry.
  char* address = mapRange(allocation);
  if (!address)
    return nullptr;
  allocation.address = address;
  allocation.mapCount = 1;
  m_mappedBytes += allocation.size;
  return address;
}

void MappedSysmemAllocator::unmap(uint32_t index) {
  std::lock_guard lock(m_mutex);
  Allocation& allocation = m_allocations.at(index);
  if (!allocation.mapCount || --allocation.mapCount)
    return;
  m_mappedBytes -= allocation.size;

  if (allocation.size > MaxChunkSize) {
    m_platform->unmapView(allocation.address);
  } else {
    const uint64_t g = granularity();
    Chunk& chunk = m_chunks[allocation.offset >> VexaPageAllocator::ChunkOffsetBits];
    const uint64_t offset = allocation.offset & ChunkOffsetMask;
    const uint64_t first = offset / g;
    const uint64_t last = (offset + allocation.size - 1) / g;
    if (first != last) {
      // Taking the offset within the window off again gives the base address mapView returned,
      // which UnmapViewOfFile requires.
      m_platform->unmapView(allocation.address - offset % g);
    } else if (!--chunk.windows[first].refCount) {
      m_platform->unmapView(chunk.windows[first].view);
      chunk.windows[first].view = nullptr;
    }
  }
  allocation.address = nullptr;
}

}  // namespace vexa
