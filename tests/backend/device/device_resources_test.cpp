#include "backend/device/device.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "backend/memory/resource_fixture.h"
#include "backend/memory/tracked_object_list.h"
#include "support/log_watch.h"
#include "util/error.h"
#include "wait_clock.h"

namespace vexa {
namespace {

using test::LogWatch;
using test::WaitClock;

constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

// The device's resource factories on lavapipe under Wine, validation on and
// naming on.
class DeviceResourcesTest : public test::LavapipeResourceFixture {
protected:
  static VexaBufferCreateInfo bufferInfo(VkDeviceSize size, const char* name) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT;
    info.debugName = name;
    return info;
  }

  static VexaImageCreateInfo imageInfo(VkFormat format, VkImageUsageFlags usage) {
    return LavapipeResourceFixture::imageInfo(format, {64, 32, 1}, usage);
  }

  void adjustSetup(VexaDeviceSetup& setup) override {
    WaitClock::reset();
    setup.waitClock = &WaitClock::now;
  }
};

TEST_F(DeviceResourcesTest, BuffersComeFromTheDeviceAllocatorWithTheDeviceNaming) {
  Rc<VexaBuffer> mapped = device().createBuffer(bufferInfo(4096, "Vertices"), HostVisible);
  ASSERT_NE(nullptr, mapped->mapAddress());
  EXPECT_EQ(&device().objects().memoryAllocator, mapped->allocator());
  EXPECT_EQ(mapped.ptr(), device().objects().memoryAllocator.lookupResource(mapped->cookie()));
  EXPECT_EQ(std::string("Vertices (") + std::to_string(mapped->cookie()) + ")", mapped->getDebugName());

  // A range of the caller's own buffer: the storage never owns it.
  VexaBufferImportInfo import;
  import.buffer = mapped->handle();
  import.offset = mapped->bufferOffset();
  import.mapAddress = mapped->mapAddress();
  Rc<VexaBuffer> imported = device().importBuffer(bufferInfo(4096, "Imported"), import, HostVisible);
  EXPECT_TRUE(imported->isImported());
  EXPECT_EQ(mapped->handle(), imported->handle());
  EXPECT_EQ(mapped->mapAddress(), imported->mapAddress());
  EXPECT_FALSE(imported->storage()->flags() & VexaResourceAllocation::OwnsBuffer);
}

TEST_F(DeviceResourcesTest, SparsePoolsStartEmptyOnTheDeviceAllocator) {
  Rc<VexaSparsePagePool> pool = device().createSparsePagePool();
  EXPECT_EQ(0u, pool->pageCount());
  EXPECT_FALSE(pool->acquirePage(0).page());
  // Pages come from the device's sparse memory types, when it has any.
  pool->setCapacity(2);
  const bool sparse = device().objects().memoryAllocator.sparseMemoryTypes() != 0;
  EXPECT_EQ(sparse ? 2u : 0u, pool->pageCount());
}

TEST_F(DeviceResourcesTest, ImagesFollowTheDeviceLayoutFacts) {
  // lavapipe has unified image layouts: every own image rests in GENERAL.
  Rc<VexaImage> depth =
      device().createImage(imageInfo(VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_USAGE_SAMPLED_BIT), DeviceLocal);
  EXPECT_TRUE(depth->info().usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
  EXPECT_EQ(device().features().khrUnifiedImageLayouts.unifiedImageLayouts, depth->hasGeneralLayout());
  EXPECT_NE(VkImage(VK_NULL_HANDLE), depth->handle());
}

TEST_F(DeviceResourcesTest, AnImportedImageIsPinnedAndStartsInItsInitialLayout) {
  const VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
  // The caller's image, as a presenter's swap-chain image would be.
  Rc<VexaImage> owner = device().createImage(info, DeviceLocal);

  VexaImageCreateInfo wrapped = info;
  wrapped.initialLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
  Rc<VexaImage> image = device().importImage(wrapped, owner->handle());
  EXPECT_EQ(owner->handle(), image->handle());
  EXPECT_TRUE(image->isPinned());
  EXPECT_FALSE(image->isRelocatable());
  EXPECT_EQ(nullptr, image->allocateRelocationStorage(0));
  const VkImageSubresourceRange all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  EXPECT_EQ(VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, image->getRangeLayout(all));
  EXPECT_TRUE(image->isRangeInitialized(all));

  // Dropping the wrapper leaves the caller's image alone.
  const uint32_t destroyed = spy().calls<&F::vkDestroyImage>();
  image = nullptr;
  EXPECT_EQ(destroyed, spy().calls<&F::vkDestroyImage>());
}

TEST_F(DeviceResourcesTest, FactoriesFailClearlyWithoutMemory) {
  spy().fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY);
  EXPECT_THROW(device().createBuffer(bufferInfo(64 << 20, "Big"), DeviceLocal), VexaError);
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_USAGE_SAMPLED_BIT);
  info.extent = {4096, 4096, 1};
  EXPECT_THROW(device().createImage(info, DeviceLocal), VexaError);
  spy().clearFailure<&F::vkAllocateMemory>();
  // The allocator's own report of each failed request is expected.
  EXPECT_TRUE(m_log.contains("err:   "));
  m_log = LogWatch();
}

TEST_F(DeviceResourcesTest, TwoThreadsShareTheDeviceNullBuffer) {
  VexaBufferSliceInfo slices[2];
  std::thread first([&] { slices[0] = device().objects().unboundResources.getNullBufferSlice(); });
  std::thread second([&] { slices[1] = device().objects().unboundResources.getNullBufferSlice(); });
  first.join();
  second.join();

  EXPECT_EQ(slices[0].buffer, slices[1].buffer);
  EXPECT_EQ(slices[0].offset, slices[1].offset);
  EXPECT_EQ(65536u, slices[0].length);
  ASSERT_NE(nullptr, slices[0].mapAddress);
  const auto* bytes = static_cast<const uint8_t*>(slices[0].mapAddress);
  EXPECT_TRUE(std::all_of(bytes, bytes + 65536, [](uint8_t b) { return b == 0; }));
}

// The finish thread's part, done by hand: release a list's GPU uses, then
// wake the waiters through a finished submission.
class Finisher {
public:
  explicit Finisher(VexaDevice& device) : m_device(device) {}

  void finish(VexaTrackedObjectList& list) {
    list.clear();
    VexaSubmitStatus status;
    m_device.submitCommandList(m_device.createCommandList(), nullptr, 0, &status);
  }

private:
  VexaDevice& m_device;
};

TEST_F(DeviceResourcesTest, WaitForResourceBlocksOnlyOnUsesOfItsKindOrStronger) {
  Rc<VexaBuffer> buffer = device().createBuffer(bufferInfo(4096, nullptr), DeviceLocal);
  VexaTrackedObjectList reads;
  VexaTrackedObjectList writes;
  buffer->trackUse(reads, 1, 1, VexaAccess::Read);

  // Only reads remain: a writer need not wait, and nothing is counted.
  device().waitForResource(*buffer, VexaAccess::Write);
  EXPECT_EQ(0u, device().getStatCounters().get(VexaStatCounter::GpuSyncCount));

  buffer->trackUse(writes, 2, 2, VexaAccess::Write);
  // Nothing is finished until the reader has found the buffer in use and
  // started timing; each finish comes 20 ms later on the test's clock.
  std::thread finishThread([&] {
    WaitClock::awaitBlockingWait();
    Finisher finisher(device());
    WaitClock::advance(std::chrono::milliseconds(20));
    finisher.finish(writes);
    WaitClock::advance(std::chrono::milliseconds(20));
    finisher.finish(reads);
  });
  device().waitForResource(*buffer, VexaAccess::Read);
  // A reader waits for the write and for the read before it.
  EXPECT_FALSE(buffer->isInUse(VexaAccess::Read));
  finishThread.join();

  const VexaStatCounterSet counters = device().getStatCounters();
  EXPECT_EQ(1u, counters.get(VexaStatCounter::GpuSyncCount));
  EXPECT_EQ(40000u, counters.get(VexaStatCounter::GpuSyncMicroseconds));
}

}  // namespace
}  // namespace vexa
