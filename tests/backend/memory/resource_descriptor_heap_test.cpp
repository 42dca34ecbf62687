/*
 * Runs VexaResourceDescriptorHeap against a small recording device and checks how it divides
 * buffers into ranges, reuses idle ranges and ends its own life. A range returned by acquireRange
 * is in use until releaseUse is called, and a range in use keeps its heap alive. The heap asks
 * HeapDevice for buffers and reports its counters there, so the tests can compare requests,
 * offsets and counts with what acquiring and releasing should cause.
 */
#include "backend/memory/resource_descriptor_heap.h"

#include <gtest/gtest.h>

#include <vector>

#include "backend/memory/descriptor_size_source.h"
#include "descriptor_fixture.h"

namespace vexa {
namespace {

using test::DescriptorFixture;

// Makes heap buffers on lavapipe and keeps the device's counters. Lavapipe
// has no descriptor heap: heap-model buffers are made as descriptor
// buffers, after the request is recorded as asked.
class HeapDevice final : public RcObject {
public:
  // The reference does not keep the device alive, so this object must be gone before the fixture
  // destroys the device.
  explicit HeapDevice(VexaDevice& device) : m_device(device) {}

  Rc<VexaBuffer> createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
    // Both lists grow by one entry per call, so the same index in requests and flags describes one
    // buffer.
    requests.push_back(info);
    flags.push_back(memoryFlags);
    VexaBufferCreateInfo made = info;
    if (made.usage & VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT)
      made.usage = (made.usage & ~VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT) | VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
    return m_device.createBuffer(made, memoryFlags);
  }

  // The heap reports changes, not totals: the counts are merged in, and they return to 0 when a
  // heap is destroyed.
  void mergeStatCounters(const VexaStatCounterSet& set) { counters.merge(set); }

  std::vector<VexaBufferCreateInfo> requests;
  std::vector<VkMemoryPropertyFlags> flags;
  VexaStatCounterSet counters;

private:
  VexaDevice& m_device;
};

using Heap = VexaResourceDescriptorHeap<HeapDevice>;
using Range = Heap::Range;

class ResourceDescriptorHeapTest : public DescriptorFixture {
protected:
  void SetUp() override {
    // The base class creates the device, so it has to run first; TearDown goes the opposite way.
    DescriptorFixture::SetUp();
    m_heapDevice = new HeapDevice(device());
  }

  void TearDown() override {
    m_heapDevice = nullptr;
    DescriptorFixture::TearDown();
  }

  // The default size gives ranges of 65536 / 8 = 8192 bytes, already a multiple of 64. That is the
  // 8192 used in the expected offsets.
  Rc<Heap> makeHeap(VkDeviceSize maxSize = 65536, uint64_t alignment = 64, bool heapModel = false,
                    VkDeviceSize reserved = 0) {
    VexaResourceHeapInfo info;
    info.heapModel = heapModel;
    info.reservedSize = reserved;
    info.maxSize = maxSize;
    info.setAlignment = alignment;
    return new Heap(m_heapDevice, info);
  }

  uint64_t counter(VexaStatCounter c) const { return m_heapDevice->counters.get(c); }

  Rc<HeapDevice> m_heapDevice;
};

TEST_F(ResourceDescriptorHeapTest, EightRangesShareABufferAndTheNinthMakesTheNext) {
  Rc<Heap> heap = makeHeap();
  std::vector<Range*> ranges;
  for (int i = 0; i < 8; i++) {
    ranges.push_back(heap->acquireRange());
    EXPECT_EQ(1u, m_heapDevice->requests.size()) << "acquisition " << i;
    EXPECT_EQ(ranges.back(), heap->current());
    EXPECT_EQ(ranges[0]->bufferIdentity(), ranges.back()->bufferIdentity());
    EXPECT_EQ(VkDeviceSize(i) * 8192, ranges.back()->offset());
  }
  EXPECT_EQ(8u, heap->rangeCount());
  Range* ninth = heap->acquireRange();
  EXPECT_EQ(2u, m_heapDevice->requests.size());
  EXPECT_NE(ranges[0]->bufferIdentity(), ninth->bufferIdentity());
  // Offsets count from the start of the range's own buffer, so the first range of the second
  // buffer is at 0 again.
  EXPECT_EQ(0u, ninth->offset());

  // Host-visible, device-local, coherent; counted as made.
  EXPECT_EQ(VkMemoryPropertyFlags(7), m_heapDevice->flags[0]);
  EXPECT_EQ(std::string("Resource heap"), m_heapDevice->requests[0].debugName);
  EXPECT_EQ(VkBufferUsageFlags(0x420000), m_heapDevice->requests[0].usage);
  EXPECT_EQ(2u, counter(VexaStatCounter::DescriptorHeaps));
  EXPECT_EQ(2u * 65536, counter(VexaStatCounter::DescriptorHeapBytes));

  // The slices: host memory and device address of each range's first byte.
  EXPECT_EQ(ranges[0]->hostPointer() + 8192 * 3, ranges[3]->hostPointer());
  EXPECT_EQ(ranges[0]->gpuAddress() + 8192 * 3, ranges[3]->gpuAddress());
  EXPECT_EQ(ranges[0]->bufferOffset() + 8192 * 3, ranges[3]->bufferOffset());
  // Even a range in the middle reports the size of the whole buffer.
  EXPECT_EQ(65536u, ranges[3]->heapSize());

  for (Range* range : ranges)
    range->releaseUse();
  ninth->releaseUse();
}

TEST_F(ResourceDescriptorHeapTest, TheCurrentBufferWinsOverEarlierIdleRanges) {
  Rc<Heap> heap = makeHeap();
  std::vector<Range*> ranges;
  for (int i = 0; i < 16; i++)
    ranges.push_back(heap->acquireRange());
  // Idle: range 3 of buffer A and range 5 of buffer B, which is current.
  ranges[3]->releaseUse();
  // Index 13 is the sixth range of the second buffer, as the first eight belong to buffer A.
  ranges[13]->releaseUse();
  EXPECT_EQ(ranges[13], heap->acquireRange());
  EXPECT_EQ(0u, ranges[13]->allocated);

  // Nothing idle in B: the idle range met last, 6 before 2 and 3.
  ranges[2]->releaseUse();
  ranges[6]->releaseUse();
  EXPECT_EQ(ranges[6], heap->acquireRange());
  // Now A is current: its first idle range.
  EXPECT_EQ(ranges[2], heap->acquireRange());
  // Three acquisitions were served from idle ranges, so no third buffer was needed.
  EXPECT_EQ(2u, m_heapDevice->requests.size());

  for (Range* range : ranges)
    range->releaseUse();
}

TEST_F(ResourceDescriptorHeapTest, RangeSizeIsAnEighthRoundedDownToTheSetAlignment) {
  Rc<Heap> heap = makeHeap(1000000, 256);
  Range* range = heap->acquireRange();
  // 1000000 / 8 is 125000, and the largest multiple of 256 within that is 488 * 256 = 124928. The
  // buffer is then eight such ranges, 999424 bytes, slightly below the maximum.
  EXPECT_EQ(124928u, range->size());
  EXPECT_EQ(8u * 124928, m_heapDevice->requests[0].size);
  range->releaseUse();
}

TEST_F(ResourceDescriptorHeapTest, HeapModelRangesStartBehindTheReservedBytes) {
  const VkDeviceSize reserved = 4096;
  Rc<Heap> heap = makeHeap(65536, 64, true, reserved);
  std::vector<Range*> ranges;
  for (int i = 0; i < 8; i++)
    ranges.push_back(heap->acquireRange());
  // This is the usage the heap asked for, recorded before HeapDevice swapped the heap bit.
  EXPECT_EQ(VkBufferUsageFlags(0x10020000), m_heapDevice->requests[0].usage);
  // The reserved bytes come on top of the maximum size: 4096 + 65536 = 69632. The first range
  // starts at 4096 and the last at 4096 + 7 * 8192 = 61440.
  EXPECT_EQ(reserved + 8 * 8192, m_heapDevice->requests[0].size);
  for (uint32_t i = 0; i < 8; i++) {
    EXPECT_EQ(reserved + i * 8192, ranges[i]->offset());
    EXPECT_EQ(reserved, ranges[i]->heapReservedSize());
    EXPECT_EQ(reserved + 8 * 8192, ranges[i]->heapSize());
  }
  for (Range* range : ranges)
    range->releaseUse();
}

// A heap lives on through its ranges in use, and takes its buffers and
// their counts with it.
TEST_F(ResourceDescriptorHeapTest, TheLastUseOfTheLastRangeDestroysTheHeap) {
  Rc<Heap> heap = makeHeap();
  Range* first = heap->acquireRange();
  Range* second = heap->acquireRange();
  {
    // A command list's tracked use.
    VexaDescriptorRangeUse<HeapDevice> use(second);
    // The second range now has two uses, one from acquireRange and this one, which the holder
    // above gives back at the end of the scope. The holder does not add a use itself.
    second->addUse();
    // A plain pointer, valid only while a range in use keeps the heap alive. It must not be
    // touched after the scope ends.
    Heap* raw = heap.ptr();
    heap = nullptr;
    first->releaseUse();
    EXPECT_EQ(1u, counter(VexaStatCounter::DescriptorHeaps));
    EXPECT_EQ(8u, raw->rangeCount());
    // Drops the use from acquireRange; the holder's use is now the last one.
    second->releaseUse();
  }
  EXPECT_EQ(0u, counter(VexaStatCounter::DescriptorHeaps));
  EXPECT_EQ(0u, counter(VexaStatCounter::DescriptorHeapBytes));
}

// Lavapipe's own limit, through the device facts the context will use.
TEST_F(ResourceDescriptorHeapTest, ADriverRangeOfFourMegabytesFillsTheWholeBuffer) {
  const VexaDescriptorSizeSource source = VexaDescriptorSizeSource::fromDevice(device());
  if (source.model == VexaBindingModel::Legacy)
    GTEST_SKIP() << "the driver took the legacy model";
  const VexaResourceHeapInfo info = resourceHeapInfo(source, descriptorSizes());
  if (info.maxSize < (VkDeviceSize(4) << 20))
    GTEST_SKIP() << "the driver's range is below 4 MiB: " << info.maxSize;

  test::LogWatch log;
  Rc<Heap> heap = new Heap(m_heapDevice, info);
  Range* range = heap->acquireRange();
  EXPECT_TRUE(log.contains("info:  Creating resource descriptor heap (4096 kB)\n")) << log.text();
  // A remainder would leave bytes at the end of the range that no aligned set could start on.
  EXPECT_EQ(0u, range->size() % descriptorSizes().setAlignment());
  range->releaseUse();
}

}  // namespace
}  // namespace vexa
