#pragma once

#include <algorithm>
#include <atomic>
#include <concepts>
#include <cstdint>
#include <list>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/staging_buffer.h"
#include "backend/memory/stat_counters.h"
#include "backend/memory/tracking_ref.h"
#include "util/format.h"
#include "util/log.h"
#include "util/rc.h"

namespace vexa {

// The facts of its device a resource descriptor heap is made from.
struct VexaResourceHeapInfo {
  // Descriptor-heap model; else descriptor buffers.
  bool heapModel = false;
  // Bytes the device reserves at the start of every resource heap (heap
  // model only).
  VkDeviceSize reservedSize = 0;
  // The most one heap buffer may hold behind the reserved bytes.
  VkDeviceSize maxSize = 0;
  // A range's size is a multiple of the set alignment.
  uint64_t setAlignment = 64;
};

// What the heap needs of its device: buffers as VexaDevice::createBuffer
// makes them, and its statistic counters, added under the device's lock.
template <typename Device>
concept VexaDescriptorHeapDevice = VexaBufferDevice<Device> && requires(Device& device, const VexaStatCounterSet& set) {
  device.mergeStatCounters(set);
};

// The command list names the heap of VexaDevice while that class is still
// incomplete, so the concept is checked where a heap is made.
template <typename Device>
class VexaResourceDescriptorHeap;

// One eighth of a "Resource heap" buffer, which a command list fills with
// descriptor sets front to back. In use while any command list that wrote
// into it has not completed; a range in use keeps its heap alive.
template <typename Device>
class VexaResourceDescriptorRange {
public:
  VexaResourceDescriptorRange(VexaResourceDescriptorHeap<Device>* heap, Rc<VexaBuffer> buffer, VkDeviceSize size,
                              uint32_t index, VkDeviceSize baseOffset)
      : m_heap(heap), m_buffer(std::move(buffer)), m_offset(baseOffset + index * size), m_size(size) {
    const VexaBufferSliceInfo slice = m_buffer->sliceInfo();
    m_heapReservedSize = baseOffset;
    m_heapSize = slice.length;
    m_bufferHandle = slice.buffer;
    m_bufferOffset = slice.offset + m_offset;
    m_hostPointer = slice.mapAddress ? static_cast<uint8_t*>(slice.mapAddress) + m_offset : nullptr;
    m_gpuAddress = slice.gpuAddress + m_offset;
  }

  VexaResourceDescriptorRange(const VexaResourceDescriptorRange&) = delete;
  VexaResourceDescriptorRange& operator=(const VexaResourceDescriptorRange&) = delete;

  // The first use of an idle range takes a reference on the heap.
  void addUse() noexcept {
    if (m_useCount.fetch_add(1, std::memory_order_acquire) == 0)
      m_heap->incRef();
  }

  // Any thread. The last use of the last range in use may destroy the heap.
  void releaseUse() noexcept {
    if (m_useCount.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      if (m_heap->decRef() == 0)
        delete m_heap;
    }
  }

  bool isIdle() const noexcept { return m_useCount.load(std::memory_order_acquire) == 0; }

  // Ranges with equal identity lie in one VkBuffer: its device address.
  VkDeviceAddress bufferIdentity() const noexcept { return m_gpuAddress - m_bufferOffset; }

  VkDeviceSize offset() const noexcept { return m_offset; }
  VkDeviceSize size() const noexcept { return m_size; }
  VkDeviceSize heapReservedSize() const noexcept { return m_heapReservedSize; }
  VkDeviceSize heapSize() const noexcept { return m_heapSize; }
  VkBuffer bufferHandle() const noexcept { return m_bufferHandle; }
  VkDeviceSize bufferOffset() const noexcept { return m_bufferOffset; }
  uint8_t* hostPointer() const noexcept { return m_hostPointer; }
  VkDeviceAddress gpuAddress() const noexcept { return m_gpuAddress; }

  // Bytes handed out since the range was acquired; users advance it.
  VkDeviceSize allocated = 0;

private:
  VexaResourceDescriptorHeap<Device>* m_heap;
  std::atomic<uint32_t> m_useCount = 0;
  Rc<VexaBuffer> m_buffer;
  VkDeviceSize m_offset;
  VkDeviceSize m_size;
  VkDeviceSize m_heapReservedSize = 0;
  VkDeviceSize m_heapSize = 0;
  VkBuffer m_bufferHandle = VK_NULL_HANDLE;
  VkDeviceSize m_bufferOffset = 0;
  uint8_t* m_hostPointer = nullptr;
  VkDeviceAddress m_gpuAddress = 0;
};

// A command list's use of a range, released when its submission has
// completed.
template <typename Device>
class VexaDescriptorRangeUse final : public VexaTrackingRef {
public:
  // Takes over one use the caller added.
  explicit VexaDescriptorRangeUse(VexaResourceDescriptorRange<Device>* range) noexcept : m_range(range) {}
  ~VexaDescriptorRangeUse() override { m_range->releaseUse(); }

  VexaDescriptorRangeUse(const VexaDescriptorRangeUse&) = delete;
  VexaDescriptorRangeUse& operator=(const VexaDescriptorRangeUse&) = delete;

private:
  VexaResourceDescriptorRange<Device>* m_range;
};

// The host-visible descriptor memory of one command context in the buffer
// and heap models: "Resource heap" buffers of up to 4 MiB, each cut into
// eight ranges that are recycled without any Vulkan call once idle.
// Buffers are only ever added, and go with the heap. The list and
// `current` belong to the recording thread; uses and references are
// atomic, as completed submissions release them on another thread.
template <typename Device>
class VexaResourceDescriptorHeap : public RcObject {
public:
  using Range = VexaResourceDescriptorRange<Device>;

  static constexpr uint32_t RangesPerBuffer = 8;
  static constexpr VkDeviceSize MaxBufferRangeBytes = VkDeviceSize(4) << 20;

  VexaResourceDescriptorHeap(Rc<Device> device, const VexaResourceHeapInfo& info)
      : m_device(std::move(device)), m_info(info) {
    static_assert(VexaDescriptorHeapDevice<Device>);
  }

  ~VexaResourceDescriptorHeap() {
    // The HUD reads counters 21 and 22 as what exists now.
    VexaStatCounterSet counters;
    counters.subtract(VexaStatCounter::DescriptorHeaps, m_bufferCount);
    counters.subtract(VexaStatCounter::DescriptorHeapBytes, m_bufferBytes);
    m_device->mergeStatCounters(counters);
  }

  VexaResourceDescriptorHeap(const VexaResourceDescriptorHeap&) = delete;
  VexaResourceDescriptorHeap& operator=(const VexaResourceDescriptorHeap&) = delete;

  // An idle range with one use added, made current: one of the current
  // range's buffer when there is one, so nothing needs rebinding; else the
  // idle range met last; else the first range of a new buffer. Throws what
  // buffer creation throws.
  Range* acquireRange() {
    const VkDeviceAddress identity = m_current ? m_current->bufferIdentity() : 0;
    Range* taken = nullptr;
    Range* lastIdle = nullptr;
    for (Range& range : m_ranges) {
      if (!range.isIdle())
        continue;
      if (range.bufferIdentity() == identity) {
        taken = &range;
        break;
      }
      lastIdle = &range;
    }
    if (!taken)
      taken = lastIdle ? lastIdle : growHeap();
    makeCurrent(taken);
    return taken;
  }

  // Makes `range` current, its memory all free, with one use added.
  void makeCurrent(Range* range) {
    range->allocated = 0;
    range->addUse();
    m_current = range;
  }

  // A new buffer's eight ranges, returning the first without a use and
  // without making it current.
  Range* growHeap() {
    const VkDeviceSize base = std::min(m_info.maxSize, MaxBufferRangeBytes);
    const VkDeviceSize alignment = std::max<VkDeviceSize>(m_info.setAlignment, 1);
    const VkDeviceSize size = base / RangesPerBuffer / alignment * alignment;
    Rc<VexaBuffer> buffer = createHeapBuffer(size * RangesPerBuffer);
    Range* first = nullptr;
    for (uint32_t i = 0; i < RangesPerBuffer; i++) {
      Range& range = m_ranges.emplace_back(this, buffer, size, i, m_info.reservedSize);
      if (!first)
        first = &range;
    }
    return first;
  }

  Range* current() const { return m_current; }
  size_t rangeCount() const { return m_ranges.size(); }

private:
  Rc<VexaBuffer> createHeapBuffer(VkDeviceSize rangeBytes) {
    VexaBufferCreateInfo info;
    info.size = m_info.reservedSize + rangeBytes;
    info.usage = VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT |
                 (m_info.heapModel ? VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT
                                   : VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT);
    info.debugName = "Resource heap";
    Logger::info(str::format("Creating resource descriptor heap (", info.size / 1024, " kB)"));
    Rc<VexaBuffer> buffer =
        m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                         VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    // Counted once it exists, so a failed creation leaves no phantom.
    VexaStatCounterSet counters;
    counters.add(VexaStatCounter::DescriptorHeapBytes, info.size);
    counters.add(VexaStatCounter::DescriptorHeaps, 1);
    m_device->mergeStatCounters(counters);
    m_bufferCount++;
    m_bufferBytes += info.size;
    return buffer;
  }

  Rc<Device> m_device;
  VexaResourceHeapInfo m_info;
  // Nodes never move, so ranges keep their addresses; walked in creation
  // order.
  std::list<Range> m_ranges;
  Range* m_current = nullptr;
  uint64_t m_bufferCount = 0;
  uint64_t m_bufferBytes = 0;
};

}  // namespace vexa
