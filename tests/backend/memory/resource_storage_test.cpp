/*
 * Checks how VexaMemoryAllocator backs buffers and images: with a slice of a shared chunk or with
 * dedicated memory, and through the memory's global buffer or an object of their own. The
 * allocation's flags tell which of these it owns and so must release. The first tests use a fake
 * driver that records created objects and counts live ones, which exposes leaks and lets a single
 * call fail. The last two run on lavapipe with validation and read the log after everything is
 * destroyed, so errors during teardown count as well.
 */
#include <gtest/gtest.h>

#include "backend/device/device_fixture.h"
#include "backend/device/instance.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/memory/resource_descriptor_heap.h"
#include "memory_fixture.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa {
namespace {

using test::DeviceLocal;
using test::HostCoherent;
using test::HostVisible;
using test::LogWatch;
using test::MiB;
using test::ScopedEnv;

class StorageTest : public test::AllocatorFixture {};

// A buffer with create flags gets one of its own; at 65 MiB its memory is
// dedicated and came with a global buffer, which must be destroyed, not lost.
TEST_F(StorageTest, OwnBufferReplacesTheGlobalBufferOfDedicatedMemory) {
  VexaMemoryAllocator& a = allocator();
  Rc<VexaResourceAllocation> storage = a.createBufferResource(
      bufferInfo(65 * MiB, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT, VK_BUFFER_CREATE_PROTECTED_BIT), request(DeviceLocal));
  ASSERT_TRUE(storage);
  EXPECT_TRUE(storage->flags() & VexaResourceAllocation::OwnsMemory);
  EXPECT_TRUE(storage->flags() & VexaResourceAllocation::OwnsBuffer);
  // Two buffers were created: record 0 has the requested create flags and is the one in use, the
  // other is the global buffer. Just one is still alive at this point.
  ASSERT_EQ(2u, m_driver.buffers.size());
  EXPECT_EQ(VkBufferCreateFlags(VK_BUFFER_CREATE_PROTECTED_BIT), m_driver.buffers[0].info.flags);
  EXPECT_EQ(storage->memory(), m_driver.buffers[0].memory);
  EXPECT_EQ(1u, m_driver.liveBuffers());

  // The allocation holds the last reference, so this has to release the remaining buffer and the
  // dedicated memory. Of the two destroy calls counted below, one already happened during
  // creation.
  storage = nullptr;
  EXPECT_EQ(2u, spy().calls<&F::vkCreateBuffer>());
  EXPECT_EQ(2u, spy().calls<&F::vkDestroyBuffer>());
  EXPECT_EQ(0u, m_driver.liveBuffers());
  EXPECT_EQ(0u, m_driver.liveMemories());
}

// A chunk whose global buffer could not be bound still serves buffers:
// each gets a buffer of its own over the range it was given.
TEST_F(StorageTest, ChunkWithoutGlobalBufferServesOwnBuffers) {
  LogWatch log;
  VexaMemoryAllocator& a = allocator();
  // Just one bind fails. The global buffer is bound first and takes the failure, so the bind of
  // the buffer's own object succeeds.
  spy().fail<&F::vkBindBufferMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  Rc<VexaResourceAllocation> storage =
      a.createBufferResource(bufferInfo(100, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT), request(HostVisible | HostCoherent));
  ASSERT_TRUE(storage);
  // The memory is kept after the failed bind rather than allocated a second time.
  EXPECT_EQ(1u, spy().calls<&F::vkAllocateMemory>());
  EXPECT_TRUE(storage->flags() & VexaResourceAllocation::OwnsBuffer);
  EXPECT_FALSE(storage->flags() & VexaResourceAllocation::OwnsMemory);
  // The offset is relative to the allocation's own buffer, which begins where its range begins.
  EXPECT_EQ(0u, storage->bufferOffset());
  EXPECT_EQ(storage->memory(), m_driver.buffers.back().memory);
  // The global buffer that could not be bound has been destroyed, leaving the allocation's own
  // buffer.
  EXPECT_EQ(1u, m_driver.liveBuffers());
  if (log.available()) {
    EXPECT_TRUE(log.contains("warn:  Failed to create global buffer:\n")) << log.text();
    // 16777216 bytes are 16 MiB: the global buffer was meant to span the whole chunk, not the 100
    // bytes requested.
    EXPECT_TRUE(log.contains("  size:  16777216\n"));
    EXPECT_TRUE(log.contains("  usage: 201ff\n"));
    EXPECT_TRUE(log.contains("  type:  1\n"));
    EXPECT_TRUE(log.contains("err:   Got allocation from memory type 1 without global buffer"));
  }
}

// The booleans prefers and required are the fake driver's answers about dedicated memory, mode is
// what the caller requests, and dedicated is the expected outcome.
struct ImageCase {
  const char* name;
  VkImageTiling tiling;
  bool prefers;
  bool required;
  uint32_t mode;
  bool dedicated;
};

class ImageStorageTest : public test::AllocatorFixture, public testing::WithParamInterface<ImageCase> {};

TEST_P(ImageStorageTest, DedicatedWhereTheDriverAsksOtherwiseAligned) {
  const ImageCase& c = GetParam();
  // Vulkan requires linear and optimal resources in the same memory to be kept apart by this
  // granularity. A large value makes the extra alignment easy to see in the offset.
  fakeDevice().properties.limits.bufferImageGranularity = 65536;
  m_driver.imagePrefersDedicated = c.prefers;
  m_driver.imageRequiresDedicated = c.required;
  VexaMemoryAllocator& a = allocator();
  // Something small first, so alignment shows in the image's offset.
  Rc<VexaResourceAllocation> small = a.allocateMemory(requirements(256), request(DeviceLocal));
  Rc<VexaResourceAllocation> image =
      a.createImageResource(imageInfo(64, 64, c.tiling), request(DeviceLocal, c.mode, 7));
  ASSERT_TRUE(image);
  EXPECT_EQ(c.dedicated, bool(image->flags() & VexaResourceAllocation::OwnsMemory));
  EXPECT_TRUE(image->flags() & VexaResourceAllocation::OwnsImage);
  EXPECT_TRUE(image->flags() & VexaResourceAllocation::Relocatable);
  EXPECT_EQ(image->memory(), m_driver.images.at(0).memory);
  EXPECT_EQ(image->bindOffset(), m_driver.images.at(0).memoryOffset);
  // The small allocation takes the first 256 bytes. A linear image could follow at 256, while an
  // optimal one has to move up to a multiple of 65536.
  const VkDeviceSize alignment = c.tiling == VK_IMAGE_TILING_OPTIMAL ? 65536 : 256;
  EXPECT_EQ(0u, image->bindOffset() % alignment);
  // A dedicated image has memory of its own and no neighbour in front of it, so a nonzero offset
  // is expected just for an optimal image in a shared chunk.
  if (!c.dedicated && c.tiling == VK_IMAGE_TILING_OPTIMAL) {
    EXPECT_NE(0u, image->bindOffset());
  }
  image = nullptr;
  // Only images are counted here, because the small allocation still holds its memory.
  EXPECT_EQ(0u, m_driver.liveImages());
}

// The last two rows differ in what the driver says: IgnoreDedicatedPreference overrides a
// preference but not a requirement.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageStorageTest,
    testing::Values(ImageCase{"optimal", VK_IMAGE_TILING_OPTIMAL, false, false, 0, false},
                    ImageCase{"linear", VK_IMAGE_TILING_LINEAR, false, false, 0, false},
                    ImageCase{"prefers", VK_IMAGE_TILING_OPTIMAL, true, false, 0, true},
                    ImageCase{"ignoredPreference", VK_IMAGE_TILING_OPTIMAL, true, false,
                              VexaAllocationModes::IgnoreDedicatedPreference, false},
                    ImageCase{"requires", VK_IMAGE_TILING_OPTIMAL, false, true,
                              VexaAllocationModes::IgnoreDedicatedPreference, true}),
    [](const testing::TestParamInfo<ImageCase>& info) { return std::string(info.param.name); });

// The real thing: lavapipe through Wine with the validation layer watching.
TEST(StorageOnLavapipe, BuffersAndImagesBindAndRelease) {
  // Both variables are set before the instance is created, so that it starts with validation on
  // and no configuration from outside.
  ScopedEnv debug("VEXA_DEBUG", "validation");
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  Rc<VexaInstance> instance = new VexaInstance(0);
  {
    VexaDeviceSetup setup = instance->getAdapter(0)->createDeviceSetup();
    const VexaMemoryDeviceInfo info =
        VexaMemoryDeviceInfo::fromSetup(setup, VexaOptions(Config()), uint32_t(VexaDebugFlag::Validation), 0);
    // Declared before the allocations made from it, so it is destroyed after them when the scope
    // ends. The instance outlives them all.
    VexaMemoryAllocator a(info);
    EXPECT_TRUE(log.contains("info:  Memory type mask for buffer resources: 0x")) << log.text();
    EXPECT_TRUE(log.contains(", usage: 0x"));

    Rc<VexaResourceAllocation> plain = a.createBufferResource(
        test::AllocatorFixture::bufferInfo(1024, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT),
        test::AllocatorFixture::request(DeviceLocal, 0, 1));
    ASSERT_TRUE(plain);
    // Without create flags or descriptor usage, the buffer is a slice of the memory's global
    // buffer.
    EXPECT_FALSE(plain->flags() & VexaResourceAllocation::OwnsBuffer);

    ASSERT_TRUE(info.extensions.descriptorBuffer || info.extensions.descriptorHeap);
    // Where the device offers both extensions, the descriptor heap usage is taken.
    const VkBufferUsageFlags descriptorUsage = info.extensions.descriptorHeap
                                                   ? VK_BUFFER_USAGE_DESCRIPTOR_HEAP_BIT_EXT
                                                   : VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
    Rc<VexaResourceAllocation> descriptors = a.createBufferResource(
        test::AllocatorFixture::bufferInfo(65536, descriptorUsage | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT),
        test::AllocatorFixture::request(DeviceLocal | HostVisible, 0, 2));
    ASSERT_TRUE(descriptors);
    EXPECT_TRUE(descriptors->flags() & VexaResourceAllocation::OwnsBuffer);
    // Memory of its own, but not where Wine imports a 32-bit process's
    // mappable memory from host pointers, which no dedicated buffer may use.
    EXPECT_EQ(sizeof(void*) == 8, info.dedicatedDescriptorMemory);
    EXPECT_EQ(info.dedicatedDescriptorMemory, bool(descriptors->flags() & VexaResourceAllocation::OwnsMemory));
    EXPECT_FALSE(descriptors->flags() & VexaResourceAllocation::Relocatable);
    EXPECT_NE(0u, descriptors->bufferAddress());
    // The descriptor buffer is an object of its own, not another slice of the buffer that serves
    // the plain one.
    EXPECT_NE(plain->buffer(), descriptors->buffer());

    for (VkImageTiling tiling : {VK_IMAGE_TILING_OPTIMAL, VK_IMAGE_TILING_LINEAR}) {
      Rc<VexaResourceAllocation> image = a.createImageResource(
          test::AllocatorFixture::imageInfo(256, 256, tiling), test::AllocatorFixture::request(DeviceLocal, 0, 3));
      ASSERT_TRUE(image);
      EXPECT_NE(VK_NULL_HANDLE, image->image());
    }
  }
  instance = nullptr;
  // Read only after the scope and the instance are gone, so that validation messages from
  // destruction are included.
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

// Both descriptor heaps of a device on lavapipe with the default options,
// which take the descriptor-buffer model there, with the validation layer
// watching every allocation. In a 32-bit process Wine gives the driver
// mappable memory as an imported host pointer, which Vulkan forbids
// together with a dedicated buffer.
TEST(DescriptorHeapStorage, HeapMemoryIsAllocatedAsVulkanAllows) {
  ScopedEnv debug("VEXA_DEBUG", "validation");
  ScopedEnv config("VEXA_CONFIG", nullptr);
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  test::SpiedDevice d = test::createSpiedDevice(false);
  // The legacy model would make the heap checks below meaningless, so the test stops here in that
  // case.
  ASSERT_NE(VexaBindingModel::Legacy, d.device->bindingModel()) << log.text();
  Rc<VexaResourceDescriptorHeap<VexaDevice>> heap = new VexaResourceDescriptorHeap<VexaDevice>(
      d.device, resourceHeapInfo(VexaDescriptorSizeSource::fromDevice(*d.device), d.device->objects().descriptorSizes));
  // Acquiring a range makes sure that the heap has a buffer. The range is released at once, and
  // from then on only the local reference keeps the heap alive.
  heap->acquireRange()->releaseUse();
  // The test itself makes only the resource heap; the sampler heap comes with the device.
  EXPECT_TRUE(log.contains("info:  Creating sampler descriptor heap (")) << log.text();
  EXPECT_TRUE(log.contains("info:  Creating resource descriptor heap ("));
  // The heap goes before the device its buffers came from, and the log is checked after both.
  heap = nullptr;
  d.device = nullptr;
  // Checking this message by its identifier makes a failure point at the dedicated-memory rule,
  // where the general check below would report just some error.
  EXPECT_FALSE(log.contains("VUID-VkMemoryAllocateInfo-pNext-02806")) << log.text();
  EXPECT_FALSE(log.contains("err:   ")) << log.text();
}

}  // namespace
}  // namespace vexa
