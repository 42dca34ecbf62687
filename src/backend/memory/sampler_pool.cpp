/*
 * Hands out shared samplers by key from a fixed array of slots. m_lookup finds a known key, while
 * a list threaded through the slots orders the unreferenced ones from longest released to latest.
 * createSampler takes from the head of that list and recycleSampler appends to its tail, both
 * under m_lock.
 */
#include "backend/memory/sampler_pool.h"

#include <mutex>

#include "util/log.h"

namespace vexa {

VexaSamplerPool::VexaSamplerPool(VexaSamplerDeviceInfo device)
    : m_device(std::move(device)), m_descriptorHeap(m_device) {
  // Slot 0 ends up at the head, so the default sampler gets it. The pool's own reference then
  // keeps that slot off the reuse list.
  for (uint32_t slot = 0; slot < SlotCount; slot++)
    pushBack(int32_t(slot));
  m_defaultSampler = createSampler(VexaSamplerKey::defaultKey());
}

VexaSamplerPool::~VexaSamplerPool() {
  m_defaultSampler = nullptr;
  m_lookup.clear();
  for (uint32_t slot = SlotCount; slot-- > 0;) {
    if (m_slots[slot].sampler) {
      m_descriptorHeap.destroySampler(m_slots[slot].sampler->descriptor());
      m_slots[slot].sampler.reset();
    }
  }
}

Rc<VexaSampler> VexaSamplerPool::createSampler(const VexaSamplerKey& key) {
  std::lock_guard lock(m_lock);

  if (auto found = m_lookup.find(key); found != m_lookup.end()) {
    const int32_t slot = int32_t(found->second);
    VexaSampler& sampler = *m_slots[slot].sampler;
    // Only the count before this reference tells whether the sampler was
    // released (or its release is still waiting for the lock): a holder may
    // drop its own reference meanwhile.
    if (sampler.takeFirstRef()) {
      // Does nothing if the release has not yet put the slot on the list.
      unlink(slot);
      raiseLiveCount();
    }
    Rc<VexaSampler> result(&sampler);
    // `result` holds its own reference by now, so the one from takeFirstRef goes back and the
    // caller is left with one.
    sampler.decRef();
    return result;
  }

  const int32_t slot = m_lruHead;
  if (slot < 0) {
    Logger::err("Failed to allocate sampler, using default one.");
    return m_defaultSampler;
  }

  Slot& entry = m_slots[slot];
  if (entry.sampler) {
    // The lookup entry goes first, as its key is read from the sampler about to be reset.
    m_lookup.erase(entry.sampler->key());
    m_descriptorHeap.destroySampler(entry.sampler->descriptor());
    entry.sampler.reset();
  }
  unlink(slot);
  try {
    entry.sampler.emplace(this, key, uint32_t(slot));
  } catch (...) {
    // The slot is empty again: first in line for the next new key, rather
    // than lost to the pool for good.
    pushFront(slot);
    throw;
  }
  // Entered only after the sampler exists, so the lookup never leads to an empty slot.
  m_lookup.emplace(key, uint32_t(slot));
  raiseLiveCount();
  return Rc<VexaSampler>(&*entry.sampler);
}

void VexaSamplerPool::recycleSampler(uint32_t slot) {
  std::lock_guard lock(m_lock);
  lowerLiveCount();
  // The sampler may have been taken again before this call got the lock, or released twice in a
  // row; the two checks keep a used slot off the list and a listed one from being added twice.
  if (m_slots[slot].sampler->refCount() == 0 && !isOnReuseList(int32_t(slot)))
    pushBack(int32_t(slot));
}

void VexaSamplerPool::unlink(int32_t slot) {
  Slot& entry = m_slots[slot];
  if (entry.lruPrev != -1)
    m_slots[entry.lruPrev].lruNext = entry.lruNext;
  else if (m_lruHead == slot)
    m_lruHead = entry.lruNext;
  if (entry.lruNext != -1)
    m_slots[entry.lruNext].lruPrev = entry.lruPrev;
  else if (m_lruTail == slot)
    m_lruTail = entry.lruPrev;
  entry.lruPrev = -1;
  entry.lruNext = -1;
}

void VexaSamplerPool::pushBack(int32_t slot) {
  Slot& entry = m_slots[slot];
  entry.lruPrev = m_lruTail;
  entry.lruNext = -1;
  if (m_lruTail != -1)
    m_slots[m_lruTail].lruNext = slot;
  else
    m_lruHead = slot;
  m_lruTail = slot;
}

void VexaSamplerPool::pushFront(int32_t slot) {
  Slot& entry = m_slots[slot];
  entry.lruPrev = -1;
  entry.lruNext = m_lruHead;
  if (m_lruHead != -1)
    m_slots[m_lruHead].lruPrev = slot;
  else
    m_lruTail = slot;
  m_lruHead = slot;
}

}  // namespace vexa
