#pragma once

#include <atomic>
#include <cassert>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/memory/access.h"
#include "backend/memory/tracked_object_list.h"
#include "util/rc.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaMemoryAllocator;
class VexaResourceAllocation;
class VexaSparsePageMap;

// The common base of buffers and images: a process-unique cookie, one
// 64-bit counter that holds the Rc references and the outstanding GPU uses
// (so a released resource lives on until the last command list that used
// it has completed), and the relocation state the allocator reads when it
// wants to move the storage.
class VexaPagedResource {
public:
  // Relocation states.
  static constexpr int32_t Settled = 0;
  static constexpr int32_t RelocationCandidate = 1;
  static constexpr int32_t WantsRelocation = 2;

  VexaPagedResource(const VexaPagedResource&) = delete;
  VexaPagedResource& operator=(const VexaPagedResource&) = delete;
  // The last reference deletes through the base, as relocation does.
  virtual ~VexaPagedResource();

  // The page table of the current storage; null unless the resource is
  // sparse.
  virtual VexaSparsePageMap* getPageMap() const = 0;
  // New storage made from the resource's own create info, or null when the
  // resource cannot move.
  virtual Rc<VexaResourceAllocation> allocateRelocationStorage(uint32_t mode) = 0;
  // Stores the name and applies it to the Vulkan object, when naming was on
  // at creation.
  virtual void setDebugName(const char* name) = 0;
  virtual const char* getDebugName() const = 0;

  uint64_t cookie() const noexcept { return m_cookie; }
  // Twice the highest sequence number of a command list that tracked the
  // resource, one more for a write at that number. Each context numbers
  // its lists in its own sequence and this is the largest key of any of
  // them, so a context that compares it with its own sequence may read a
  // use by another context's list as one of its own, never the reverse.
  uint64_t trackKey() const noexcept { return m_trackKey.load(std::memory_order_relaxed); }
  int32_t relocationState() const noexcept { return m_relocationState.load(std::memory_order_acquire); }
  VkMemoryPropertyFlags memoryFlags() const noexcept { return m_memoryFlags; }
  VkShaderStageFlags shaderStages() const noexcept { return m_shaderStages; }
  VexaMemoryAllocator* allocator() const noexcept { return m_allocator; }

  // Rc: a reference counts as a use of kind None.
  void incRef() noexcept { acquire(VexaAccess::None); }
  uint64_t decRef() noexcept { return release(VexaAccess::None); }
  // count references at once (RcReserve).
  void incRef(uint32_t count) noexcept {
    m_useCounter.fetch_add(count * unit(VexaAccess::None), std::memory_order_relaxed);
  }
  uint64_t decRef(uint32_t count) noexcept {
    const uint64_t units = count * unit(VexaAccess::None);
    return m_useCounter.fetch_sub(units, std::memory_order_acq_rel) - units;
  }

  // A reference, unless the counter already reached 0 and the resource is
  // being destroyed.
  bool tryIncRef() noexcept {
    uint64_t counter = m_useCounter.load(std::memory_order_relaxed);
    while (counter && !m_useCounter.compare_exchange_weak(counter, counter + 1, std::memory_order_relaxed)) {
    }
    return counter != 0;
  }

  // Adds a use of the kind; asserts that its field cannot overflow.
  void acquire(VexaAccess access) noexcept {
    [[maybe_unused]] const uint64_t before = m_useCounter.fetch_add(unit(access), std::memory_order_relaxed);
    assert(((before >> shift(access)) & fieldMask(access)) != fieldMask(access) && "GPU-use field overflow");
  }

  // Drops a use of the kind and returns the new counter; the caller that
  // sees 0 deletes the resource.
  uint64_t release(VexaAccess access) noexcept {
    const uint64_t before = m_useCounter.fetch_sub(unit(access), std::memory_order_acq_rel);
    assert(((before >> shift(access)) & fieldMask(access)) != 0 && "GPU-use field underflow");
    return before - unit(access);
  }

  // While a use of this kind or a stronger one is outstanding: for Read any
  // read, write or relocation, for Write any write or relocation.
  bool isInUse(VexaAccess access) const noexcept {
    return m_useCounter.load(std::memory_order_acquire) >= unit(access);
  }

  uint64_t useCounter() const noexcept { return m_useCounter.load(std::memory_order_relaxed); }

  // Held by the caller's one reference alone and by no command list: every
  // GPU use has completed, so the caller may write the storage.
  bool isSolelyHeld() const noexcept { return m_useCounter.load(std::memory_order_acquire) == unit(VexaAccess::None); }

  // After new storage: the next use of any list is tracked again.
  void resetTracking() noexcept {
    m_trackKey.store(0, std::memory_order_relaxed);
    m_trackedBy.store(0, std::memory_order_relaxed);
  }

  // Set for good once a hazard check before a draw or dispatch has seen
  // the resource; from then on its accesses are checked by range.
  uint8_t* hazardCheckedFlag() noexcept { return &m_hazardChecked; }

  // Tracks a use by the command list whose recording has the device's
  // number `recording` and its context's sequence number trackingId: at
  // most once for reading and once for writing per recording, and a read
  // after a write of the same recording adds nothing. The lists of every
  // context of the device record at once, each under a number of its own,
  // so a recording is known here by equality alone: a list numbered below
  // another context's takes its reference all the same.
  void trackUse(VexaTrackedObjectList& list, uint64_t recording, uint64_t trackingId, VexaAccess access);

  // The release of a tracked use (VexaResourceRef): resets a relocation
  // candidate, re-queues a resource that wants to move, drops the use.
  void releaseTrackedUse(VexaAccess access) noexcept;

  // The allocator marks an idle resource as a relocation candidate.
  bool markRelocationCandidate() noexcept {
    int32_t expected = Settled;
    return m_relocationState.compare_exchange_strong(expected, RelocationCandidate);
  }

protected:
  // stages: the pipeline stages of the create info, turned into the
  // shader stages they contain. Registers the resource under its cookie.
  VexaPagedResource(VexaMemoryAllocator& allocator, Rc<VexaDeviceFunctions> vkd, VkMemoryPropertyFlags memoryFlags,
                    VkPipelineStageFlags stages);

  // Derived destructors call this first, so the registry never hands out a
  // half-destroyed resource.
  void unregister() noexcept;

  // After new storage was assigned: a resource that asked for device-local
  // memory and did not get it wants to move; host-visible resources stay.
  void updateRelocationState(const VexaResourceAllocation* storage) noexcept;

  // The name given (or `fallback`), the cookie in parentheses.
  std::string formatDebugName(const char* name, const char* fallback) const;

  void nameObject(VkObjectType type, uint64_t handle, const char* name) const;

  const Rc<VexaDeviceFunctions>& vkd() const noexcept { return m_vkd; }

private:
  static constexpr uint32_t shift(VexaAccess access) noexcept { return 20 * uint32_t(access); }
  static constexpr uint64_t unit(VexaAccess access) noexcept { return uint64_t(1) << shift(access); }
  static constexpr uint64_t fieldMask(VexaAccess access) noexcept {
    return access == VexaAccess::Relocate ? 0xf : 0xfffff;
  }

  VexaMemoryAllocator* m_allocator;
  std::atomic<uint64_t> m_useCounter = 0;
  // Read and written whole by the recording threads, 32-bit ones included.
  static_assert(std::atomic<uint64_t>::is_always_lock_free);
  std::atomic<uint64_t> m_trackKey = 0;
  // Twice the device's number of the recording that tracked the resource
  // last, one more for a write.
  std::atomic<uint64_t> m_trackedBy = 0;
  uint64_t m_cookie;
  uint8_t m_hazardChecked = 0;
  std::atomic<int32_t> m_relocationState = Settled;
  bool m_registered = true;
  Rc<VexaDeviceFunctions> m_vkd;
  VkMemoryPropertyFlags m_memoryFlags;
  VkShaderStageFlags m_shaderStages;
};

// A tracked GPU use of a paged resource: the resource's address with the
// access kind in the two low bits. Releasing it drops the use.
class VexaResourceRef final : public VexaTrackingRef {
public:
  VexaResourceRef(VexaPagedResource* resource, VexaAccess access) noexcept
      : m_word(reinterpret_cast<uintptr_t>(resource) | uintptr_t(access)) {
    static_assert(alignof(VexaPagedResource) >= 4);
  }

  ~VexaResourceRef() override {
    reinterpret_cast<VexaPagedResource*>(m_word & ~uintptr_t(3))->releaseTrackedUse(VexaAccess(m_word & 3));
  }

  VexaResourceRef(const VexaResourceRef&) = delete;
  VexaResourceRef& operator=(const VexaResourceRef&) = delete;

private:
  uintptr_t m_word;
};

inline void VexaPagedResource::trackUse(VexaTrackedObjectList& list, uint64_t recording, uint64_t trackingId,
                                        VexaAccess access) {
  assert(recording && "recording numbers start at 1");
  const uint64_t write = access >= VexaAccess::Write ? 1 : 0;
  const uint64_t key = 2 * trackingId + write;
  // The recording threads of several contexts race here: a plain store
  // could put back a key lower than the one another thread just stored.
  uint64_t current = m_trackKey.load(std::memory_order_relaxed);
  while (current < key && !m_trackKey.compare_exchange_weak(current, key, std::memory_order_relaxed)) {
  }
  const uint64_t tracked = m_trackedBy.load(std::memory_order_relaxed);
  if (tracked >> 1 == recording && (tracked & 1) >= write)
    return;
  m_trackedBy.store(2 * recording + write, std::memory_order_relaxed);
  acquire(access);
  list.append<VexaResourceRef>(this, access);
}

}  // namespace vexa
