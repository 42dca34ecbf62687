#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "memory_fixture.h"
#include "util/thread.h"

namespace vexa {
namespace {

using test::DeviceLocal;
using test::GiB;
using test::HostCoherent;
using test::HostVisible;
using test::MiB;

constexpr uint64_t HalfSecond = 500'000'000;

// A device-local resource that only holds its storage, and counts its
// destruction.
class StoredResource final : public VexaPagedResource {
public:
  StoredResource(VexaMemoryAllocator& allocator, Rc<VexaDeviceFunctions> vkd, VkDeviceSize size,
                 std::atomic<uint32_t>& destroyed)
      : VexaPagedResource(allocator, std::move(vkd), DeviceLocal, 0), m_destroyed(destroyed) {
    VexaAllocationInfo info;
    info.properties = DeviceLocal;
    info.resourceCookie = cookie();
    storage = allocator.allocateMemory(test::AllocatorFixture::requirements(size, 65536), info);
  }

  ~StoredResource() override {
    unregister();
    storage = nullptr;
    m_destroyed++;
  }

  VexaSparsePageMap* getPageMap() const override { return nullptr; }
  Rc<VexaResourceAllocation> allocateRelocationStorage(uint32_t) override { return nullptr; }
  void setDebugName(const char*) override {}
  const char* getDebugName() const override { return "StoredResource"; }

  uint32_t chunk() const { return uint32_t(storage->address() >> VexaResourceAllocation::ChunkOffsetBits); }

  Rc<VexaResourceAllocation> storage;

private:
  std::atomic<uint32_t>& m_destroyed;
};

// A 28 MiB video-memory heap takes chunks of 4 MiB only, so a pool of a
// few chunks can be fragmented on purpose, beside a large system heap.
class DefragTest : public test::AllocatorFixture {
protected:
  DefragTest() {
    setMemory({{28 * MiB, VK_MEMORY_HEAP_DEVICE_LOCAL_BIT}, {GiB, 0}},
              {{DeviceLocal, 0}, {HostVisible | HostCoherent, 1}});
    m_options.enableMemoryDefrag = Tristate::True;
  }

  ~DefragTest() override {
    allocator().relocationList().clear();
    m_resources.clear();
  }

  Rc<StoredResource> make(VkDeviceSize size) {
    return new StoredResource(allocator(), setup().vkd, size, m_destroyed);
  }

  void runPeriodicWork() {
    m_time += HalfSecond;
    allocator().runPeriodicWork();
  }

  // Four full chunks of four 1 MiB resources, then only `kept` of each
  // chunk's resources left: resources()[c] holds those of chunk c.
  void fragment(std::initializer_list<uint32_t> kept) {
    std::vector<Rc<StoredResource>> all;
    for (uint32_t i = 0; i < 16; i++)
      all.push_back(make(MiB));
    m_resources.assign(4, {});
    for (const Rc<StoredResource>& resource : all) {
      std::vector<Rc<StoredResource>>& chunk = m_resources.at(resource->chunk());
      if (chunk.size() < kept.begin()[resource->chunk()])
        chunk.push_back(resource);
    }
  }

  bool chunkActive(uint32_t chunk) {
    VexaAllocationStats stats;
    allocator().getMemoryStats(stats);
    return stats.chunks.at(chunk).active;
  }

  std::atomic<uint32_t> m_destroyed = 0;
  std::vector<std::vector<Rc<StoredResource>>> m_resources;
};

TEST_F(DefragTest, PickedChunkHasItsResourcesQueuedOneRunLater) {
  // 144 of 256 pages in use: the chunk with one resource goes.
  fragment({4, 1, 2, 2});
  runPeriodicWork();
  EXPECT_FALSE(chunkActive(1));
  EXPECT_TRUE(allocator().relocationList().empty());

  runPeriodicWork();
  std::vector<VexaMemoryAllocator::RelocationList::Entry> entries =
      allocator().relocationList().takeEntries(128, 16 * MiB);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(m_resources[1][0].ptr(), entries[0].resource.ptr());
  EXPECT_EQ(VexaAllocationModes::NoFallback | VexaAllocationModes::NoAllocation, entries[0].mode);
}

TEST_F(DefragTest, PinnedChunkIsPassedOver) {
  fragment({4, 1, 2, 2});
  allocator().pinAllocation(m_resources[1][0]->storage.ptr());
  EXPECT_FALSE(m_resources[1][0]->storage->flags() & VexaResourceAllocation::Relocatable);
  runPeriodicWork();
  EXPECT_TRUE(chunkActive(1));
  EXPECT_FALSE(chunkActive(2));

  const uint32_t before = m_destroyed;
  m_resources[1].clear();
  EXPECT_EQ(before + 1, m_destroyed);
}

TEST_F(DefragTest, DefragmentationOffLeavesThePoolAlone) {
  m_options.enableMemoryDefrag = Tristate::False;
  makeAllocator();
  fragment({4, 1, 2, 2});
  runPeriodicWork();
  runPeriodicWork();
  EXPECT_TRUE(chunkActive(1));
  EXPECT_TRUE(allocator().relocationList().empty());
}

// The game thread drops the last references of resources while the
// periodic work marks, evicts and queues them from a heap over its budget
// and a context thread drains the queue: references the defragmentation
// steps let go of must not be dropped under their locks, where the last
// one would destroy the resource and take those locks again.
TEST_F(DefragTest, DroppingResourcesDuringDefragmentationNeitherDeadlocksNorLeaks) {
  std::atomic<uint64_t> clock = 0;
  VexaMemoryDeviceInfo info = deviceInfo(m_options);
  auto stressed = std::make_unique<VexaMemoryAllocator>(info, [&] { return clock.load(); });
  ASSERT_TRUE(stressed->memoryHeap(0).enforceBudget);

  // At least this many rounds, and on until both kinds of move were seen,
  // however slowly the periodic work gets its turns on a busy machine.
  constexpr uint32_t MinRounds = 1000;
  constexpr uint32_t MaxRounds = 50000;
  std::atomic<bool> done = false;
  std::atomic<uint32_t> created = 0;
  std::atomic<uint32_t> destroyed = 0;
  std::atomic<uint32_t> moved = 0;
  std::atomic<uint32_t> evicted = 0;

  thread submission([&] {
    while (!done) {
      clock += HalfSecond;
      stressed->runPeriodicWork();
    }
  });
  thread context([&] {
    while (!done) {
      for (const auto& entry : stressed->relocationList().takeEntries(128, 16 * MiB))
        (entry.mode == VexaAllocationModes::NoDeviceLocal ? evicted : moved)++;
    }
  });

  for (uint32_t round = 0; round < MinRounds || ((!moved || !evicted) && round < MaxRounds); round++) {
    // More than the heap holds, so the budget runs short.
    std::vector<Rc<StoredResource>> resources;
    for (uint32_t i = 0; i < 30; i++) {
      resources.push_back(new StoredResource(*stressed, setup().vkd, MiB, destroyed));
      created++;
    }
    // Every other one first, so chunks stay fragmented while the rest go.
    for (uint32_t i = 0; i < resources.size(); i += 2)
      resources[i] = nullptr;
    resources.clear();
  }
  done = true;
  submission.join();
  context.join();
  stressed->relocationList().clear();

  EXPECT_EQ(created.load(), destroyed.load());
  EXPECT_NE(0u, moved.load());
  EXPECT_NE(0u, evicted.load());
  EXPECT_EQ(0u, stressed->getHeapStats(0).memoryUsed);
  stressed.reset();
}

}  // namespace
}  // namespace vexa
