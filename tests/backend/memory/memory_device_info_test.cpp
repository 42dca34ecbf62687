#include "backend/memory/memory_device_info.h"

#include <gtest/gtest.h>

#include "memory_fixture.h"
#include "support/device_function_spy.h"
#include "util/config.h"

namespace vexa {
namespace {

using test::DeviceFunctionSpy;
using F = VexaDeviceFunctions;

class MemoryDeviceInfoTest : public test::FakeDeviceFixture {};

TEST_F(MemoryDeviceInfoTest, CopiesTheFactsOfTheCreatedDevice) {
  fakeDevice().addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
  fakeDevice().properties.limits.bufferImageGranularity = 1024;
  VexaOptions options{Config()};
  options.zeroMappedMemory = true;
  options.maxMemoryBudget = uint64_t(2048) << 20;

  VexaMemoryDeviceInfo info = deviceInfo(options, 2, VexaMemoryDeviceInfo::TilerHint);
  EXPECT_EQ(setup().adapter, info.adapter);
  EXPECT_EQ(setup().vkd, info.vkd);
  EXPECT_EQ(0u, info.graphicsQueueFamily);
  EXPECT_EQ(0u, info.transferQueueFamily);
  EXPECT_EQ(VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, info.deviceType);
  EXPECT_EQ(1024u, info.limits.bufferImageGranularity);
  EXPECT_TRUE(info.extensions.memoryBudget);
  EXPECT_FALSE(info.extensions.descriptorHeap);
  EXPECT_EQ(2u, info.debugFlags);
  EXPECT_EQ(0x40u, info.hints);
  EXPECT_TRUE(info.zeroMappedMemory);
  EXPECT_EQ(uint64_t(2048) << 20, info.maxMemoryBudget);
}

// The spy passes calls through to the driver, counts them, refuses them on
// request and keeps copies of the create infos of the last call.
TEST_F(MemoryDeviceInfoTest, SpyCountsFailsAndCapturesEntries) {
  DeviceFunctionSpy spy(setup().vkd);
  const F& vk = *spy.functions();
  const VkDevice device = vk.device();

  VkMemoryAllocateInfo allocate = {};
  allocate.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
  allocate.allocationSize = 4096;
  allocate.memoryTypeIndex = 1;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, vk.vkAllocateMemory(device, &allocate, nullptr, &memory));
  EXPECT_EQ(1u, m_driver.liveMemories());

  spy.fail<&F::vkAllocateMemory>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  VkDeviceMemory refused = VK_NULL_HANDLE;
  EXPECT_EQ(VK_ERROR_OUT_OF_DEVICE_MEMORY, vk.vkAllocateMemory(device, &allocate, nullptr, &refused));
  EXPECT_EQ(VK_NULL_HANDLE, refused);
  EXPECT_EQ(1u, m_driver.liveMemories());
  EXPECT_EQ(2u, spy.calls<&F::vkAllocateMemory>());
  ASSERT_EQ(1u, spy.lastInfo<&F::vkAllocateMemory>().size());
  EXPECT_EQ(4096u, spy.lastInfo<&F::vkAllocateMemory>()[0].allocationSize);

  uint32_t hooked = 0;
  spy.onCall<&F::vkCreateBuffer>([&](VkDevice, const VkBufferCreateInfo* info, const VkAllocationCallbacks*,
                                     VkBuffer*) { hooked = uint32_t(info->size); });
  VkBufferCreateInfo bufferInfo = {};
  bufferInfo.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
  bufferInfo.size = 512;
  bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  VkBuffer buffer = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, vk.vkCreateBuffer(device, &bufferInfo, nullptr, &buffer));
  EXPECT_EQ(512u, hooked);
  EXPECT_EQ(VkBufferUsageFlags(VK_BUFFER_USAGE_TRANSFER_DST_BIT),
            spy.lastInfo<&F::vkCreateBuffer>().at(0).usage);
  vk.vkDestroyBuffer(device, buffer, nullptr);
  vk.vkFreeMemory(device, memory, nullptr);
  EXPECT_EQ(1u, spy.calls<&F::vkDestroyBuffer>());
  EXPECT_EQ(0u, m_driver.liveMemories());
  EXPECT_EQ(0u, m_driver.liveBuffers());
}

}  // namespace
}  // namespace vexa
