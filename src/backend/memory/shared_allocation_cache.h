#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <mutex>
#include <utility>

namespace vexa {

// Counters of the shared allocation caches since they were last taken.
struct VexaAllocationCacheStats {
  uint32_t requests = 0;
  uint32_t misses = 0;
  uint64_t peakBytes = 0;
};

// Small mapped buffer allocations are cached by power-of-two size class:
// class k holds allocations of 256 << k bytes, up to 128 KiB.
struct VexaAllocationSizeClasses {
  static constexpr uint32_t Count = 10;
  static constexpr uint64_t MaxSize = uint64_t(128) << 10;
  // Every batch holds this many bytes whatever its class.
  static constexpr uint64_t BatchBytes = uint64_t(256) << 10;

  static constexpr uint32_t getSizeClass(uint64_t size) {
    return uint32_t(std::bit_width((std::max<uint64_t>(size, 256) - 1) >> 8));
  }
  static constexpr uint64_t getClassSize(uint32_t sizeClass) { return uint64_t(256) << sizeClass; }
  static constexpr uint32_t getBatchCount(uint64_t size) { return std::max(1024u >> getSizeClass(size), 1u); }
};

// The per-memory-type level of the buffer allocation cache: released
// allocations gather per class until they make a batch of 256 KiB, and at
// most 60 batches are kept for callers' caches to take whole. Allocation
// needs size() and a nextCached() link; the lock is a parameter so the
// policy can be exercised without the platform's locks. Lists it hands
// back are the caller's to free under the allocator lock.
template <typename Allocation, typename Lock>
class VexaSharedAllocationCacheOf {
public:
  static constexpr uint32_t SlotCount = 60;
  // A class that ran empty or was trimmed this recently keeps its batches.
  static constexpr uint64_t TrimDelay = 1'000'000'000;

  VexaSharedAllocationCacheOf() {
    for (uint32_t i = 0; i < SlotCount; i++)
      m_slots[i].next = i + 1 < SlotCount ? int32_t(i + 1) : -1;
    for (uint32_t k = 0; k < Classes::Count; k++)
      m_pending[k].capacity = uint16_t(1024u >> k);
  }

  VexaSharedAllocationCacheOf(const VexaSharedAllocationCacheOf&) = delete;
  VexaSharedAllocationCacheOf& operator=(const VexaSharedAllocationCacheOf&) = delete;

  // Null when the cache keeps the allocation; otherwise a list to free.
  Allocation* returnAllocation(Allocation* allocation) {
    const uint32_t k = Classes::getSizeClass(allocation->size());
    Allocation* batch = nullptr;
    {
      std::lock_guard lock(m_pendingLock);
      Pending& pending = m_pending[k];
      allocation->nextCached() = pending.list;
      pending.list = allocation;
      if (++pending.count < pending.capacity)
        return nullptr;
      batch = pending.list;
      pending.list = nullptr;
      pending.count = 0;
    }

    std::lock_guard lock(m_sharedLock);
    if (m_freeSlot >= 0) {
      const int32_t slot = m_freeSlot;
      m_freeSlot = m_slots[slot].next;
      m_slots[slot].list = batch;
      linkSlot(k, slot);
      m_cachedBytes += Classes::BatchBytes;
      m_peakBytes = std::max(m_peakBytes, m_cachedBytes);
      return nullptr;
    }
    // Every slot is taken: the fullest class gives up a batch, unless the
    // new one would only make this class the fullest in its place.
    uint32_t fullest = 0;
    for (uint32_t c = 1; c < Classes::Count; c++) {
      if (m_batches[c].count > m_batches[fullest].count)
        fullest = c;
    }
    if (m_batches[fullest].count == m_batches[k].count)
      return batch;
    const int32_t slot = unlinkSlot(fullest);
    Allocation* evicted = m_slots[slot].list;
    m_slots[slot].list = batch;
    linkSlot(k, slot);
    return evicted;
  }

  // A whole batch of the size's class, or null (a miss).
  Allocation* takeBatch(uint64_t size, uint64_t now) {
    const uint32_t k = Classes::getSizeClass(size);
    std::lock_guard lock(m_sharedLock);
    m_requests++;
    if (m_batches[k].head < 0) {
      m_misses++;
      return nullptr;
    }
    const int32_t slot = unlinkSlot(k);
    if (!m_batches[k].count)
      m_batches[k].emptiedTime = now;
    Allocation* list = m_slots[slot].list;
    releaseSlot(slot);
    m_cachedBytes -= Classes::BatchBytes;
    return list;
  }

  // Gives back at most one batch per class and second of disuse; free
  // runs with the shared lock held, so the caller holds the allocator lock.
  template <typename Free>
  void trim(uint64_t now, Free&& free) {
    std::lock_guard lock(m_sharedLock);
    for (uint32_t k = 0; k < Classes::Count; k++) {
      Batches& batches = m_batches[k];
      if (batches.head < 0 || now - batches.emptiedTime <= TrimDelay)
        continue;
      const int32_t slot = unlinkSlot(k);
      free(m_slots[slot].list);
      releaseSlot(slot);
      m_cachedBytes -= Classes::BatchBytes;
      batches.emptiedTime = now;
    }
  }

  // Every list the cache holds, pending ones first, for teardown.
  template <typename Free>
  void drain(Free&& free) {
    {
      std::lock_guard lock(m_pendingLock);
      for (Pending& pending : m_pending) {
        if (pending.list)
          free(std::exchange(pending.list, nullptr));
        pending.count = 0;
      }
    }
    std::lock_guard lock(m_sharedLock);
    for (uint32_t k = 0; k < Classes::Count; k++) {
      while (m_batches[k].head >= 0) {
        const int32_t slot = unlinkSlot(k);
        free(m_slots[slot].list);
        releaseSlot(slot);
      }
    }
    m_cachedBytes = 0;
  }

  // Reads and resets the counters; the peak starts again from what is cached now.
  VexaAllocationCacheStats takeCounters() {
    std::lock_guard lock(m_sharedLock);
    VexaAllocationCacheStats stats = {m_requests, m_misses, m_peakBytes};
    m_requests = 0;
    m_misses = 0;
    m_peakBytes = m_cachedBytes;
    return stats;
  }

  uint32_t batchCount(uint32_t sizeClass) const {
    std::lock_guard lock(m_sharedLock);
    return m_batches[sizeClass].count;
  }

private:
  using Classes = VexaAllocationSizeClasses;

  struct Pending {
    uint16_t count = 0;
    uint16_t capacity = 0;
    Allocation* list = nullptr;
  };

  struct Batches {
    int32_t head = -1;
    uint32_t count = 0;
    uint64_t emptiedTime = 0;
  };

  struct Slot {
    Allocation* list = nullptr;
    int32_t next = -1;
  };

  // Shared lock held.
  void linkSlot(uint32_t k, int32_t slot) {
    m_slots[slot].next = m_batches[k].head;
    m_batches[k].head = slot;
    m_batches[k].count++;
  }

  int32_t unlinkSlot(uint32_t k) {
    const int32_t slot = m_batches[k].head;
    m_batches[k].head = m_slots[slot].next;
    m_batches[k].count--;
    return slot;
  }

  void releaseSlot(int32_t slot) {
    m_slots[slot].list = nullptr;
    m_slots[slot].next = m_freeSlot;
    m_freeSlot = slot;
  }

  Lock m_pendingLock;
  std::array<Pending, VexaAllocationSizeClasses::Count> m_pending = {};

  mutable Lock m_sharedLock;
  std::array<Batches, VexaAllocationSizeClasses::Count> m_batches = {};
  std::array<Slot, SlotCount> m_slots = {};
  int32_t m_freeSlot = 0;
  uint32_t m_requests = 0;
  uint32_t m_misses = 0;
  uint64_t m_cachedBytes = 0;
  uint64_t m_peakBytes = 0;
};

}  // namespace vexa
