#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

#include "util/rc.h"

namespace vexa {

// Where a queued resource lives now: its memory object and offset, so the
// entries of one chunk come out in address order. A request without
// storage has memory 0 and the resource's cookie as offset, and comes out
// before every chunk entry.
struct VexaRelocationKey {
  uint64_t memory = 0;
  uint64_t offset = 0;

  auto operator<=>(const VexaRelocationKey&) const = default;
};

// Resources waiting to move to new storage: those that want better memory
// and those defragmentation evicts. The command context drains it at each
// flush and copies the contents. The lock is a parameter so the policy can
// be exercised without the platform's locks.
template <typename Resource, typename Lock>
class VexaRelocationListOf {
public:
  struct Entry {
    Rc<Resource> resource;
    uint32_t mode = 0;
  };

  VexaRelocationListOf() = default;

  VexaRelocationListOf(const VexaRelocationListOf&) = delete;
  VexaRelocationListOf& operator=(const VexaRelocationListOf&) = delete;

  // Takes over `resource`. When the key is queued already the first request
  // wins and the reference comes back: the caller drops it only once it
  // holds no lock, since it may be the last one and destroying a resource
  // takes the allocator's and the registry's locks.
  Rc<Resource> addResource(Rc<Resource> resource, const VexaRelocationKey& key, uint64_t size, uint32_t mode) {
    std::lock_guard lock(m_lock);
    auto [entry, inserted] = m_entries.try_emplace(key);
    if (!inserted)
      return resource;
    entry->second.size = size;
    entry->second.mode = mode;
    entry->second.resource = std::move(resource);
    return nullptr;
  }

  // Up to maxCount entries in key order, stopping before the entry that
  // would take the byte total past maxBytes; the first entry always goes.
  // An eviction (NoDeviceLocal alone) counts sixteen times its size, since
  // it lands in slower memory that the copy must cross.
  std::vector<Entry> takeEntries(uint32_t maxCount, uint64_t maxBytes) {
    std::vector<Entry> result;
    std::lock_guard lock(m_lock);
    result.reserve(std::min<size_t>(maxCount, m_entries.size()));
    uint64_t total = 0;
    while (result.size() < maxCount && !m_entries.empty()) {
      auto first = m_entries.begin();
      if (total && total + first->second.size > maxBytes)
        break;
      total += first->second.size * (first->second.mode == EvictionMode ? EvictionWeight : 1);
      result.push_back({std::move(first->second.resource), first->second.mode});
      m_entries.erase(first);
    }
    return result;
  }

  // Drops every entry, outside the lock for the same reason.
  void clear() {
    std::map<VexaRelocationKey, Queued> entries;
    std::lock_guard lock(m_lock);
    entries.swap(m_entries);
  }

  bool empty() {
    std::lock_guard lock(m_lock);
    return m_entries.empty();
  }

private:
  // VexaAllocationModes::NoDeviceLocal.
  static constexpr uint32_t EvictionMode = 8;
  static constexpr uint64_t EvictionWeight = 16;

  struct Queued {
    uint64_t size = 0;
    Rc<Resource> resource;
    uint32_t mode = 0;
  };

  Lock m_lock;
  std::map<VexaRelocationKey, Queued> m_entries;
};

}  // namespace vexa
