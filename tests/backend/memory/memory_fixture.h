#pragma once

// An instance and a created device on the fake driver, for the allocator
// tests: each test shapes the fake device first, then asks for the device
// facts the allocator reads.

#include <gtest/gtest.h>

#include <memory>

#include "backend/device/adapter.h"
#include "backend/device/fake_vulkan_driver.h"
#include "backend/device/instance.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/memory_device_info.h"
#include "support/device_function_spy.h"
#include "support/win32_env.h"
#include "util/config.h"

namespace vexa::test {

class FakeDeviceFixture : public testing::Test {
protected:
  FakeDeviceFixture() : m_debug("VEXA_DEBUG", nullptr), m_config("VEXA_CONFIG", nullptr) {}

  FakePhysicalDevice& fakeDevice() { return m_driver.devices.at(0); }

  // The fake device offers what sparse storage needs: the features the
  // capability corrections keep it by, and a sparse-binding queue.
  void offerSparseResidency() {
    VkPhysicalDeviceFeatures& features = fakeDevice().features;
    features.sparseBinding = features.sparseResidencyBuffer = features.sparseResidencyImage2D = VK_TRUE;
    features.sparseResidencyAliased = VK_TRUE;
    fakeDevice().queueFamilies[0].queueFlags |= VK_QUEUE_SPARSE_BINDING_BIT;
  }

  // Creates the instance and the device on first use.
  VexaDeviceSetup& setup() {
    if (!m_instance) {
      VexaInstanceImportInfo info;
      info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
      m_instance = new VexaInstance(info, 0);
      m_setup = m_instance->getAdapter(0)->createDeviceSetup();
    }
    return m_setup;
  }

  VexaMemoryDeviceInfo deviceInfo(const VexaOptions& options, uint32_t debugFlags = 0, uint32_t hints = 0) {
    return VexaMemoryDeviceInfo::fromSetup(setup(), options, debugFlags, hints);
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  FakeVulkanDriver m_driver;
  Rc<VexaInstance> m_instance;
  VexaDeviceSetup m_setup;
};

constexpr VkDeviceSize MiB = VkDeviceSize(1) << 20;
constexpr VkDeviceSize GiB = VkDeviceSize(1) << 30;

constexpr VkMemoryPropertyFlags DeviceLocal = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
constexpr VkMemoryPropertyFlags HostVisible = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
constexpr VkMemoryPropertyFlags HostCoherent = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
constexpr VkMemoryPropertyFlags HostCached = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;

// An allocator over the fake device, its table wrapped in a spy, its clock
// a number the test sets (nanoseconds).
class AllocatorFixture : public FakeDeviceFixture {
protected:
  using F = VexaDeviceFunctions;

  ~AllocatorFixture() override { m_allocator.reset(); }

  // Replaces the fake device's memory with heaps and types.
  void setMemory(std::initializer_list<VkMemoryHeap> heaps, std::initializer_list<VkMemoryType> types) {
    VkPhysicalDeviceMemoryProperties& memory = fakeDevice().memory;
    memory = {};
    for (const VkMemoryHeap& heap : heaps)
      memory.memoryHeaps[memory.memoryHeapCount++] = heap;
    for (const VkMemoryType& type : types)
      memory.memoryTypes[memory.memoryTypeCount++] = type;
  }

  // Builds the allocator (again) with the current options.
  VexaMemoryAllocator& makeAllocator(uint32_t debugFlags = 0, uint32_t hints = 0) {
    m_allocator.reset();
    if (!m_spy)
      m_spy = std::make_unique<DeviceFunctionSpy>(setup().vkd);
    VexaMemoryDeviceInfo info = deviceInfo(m_options, debugFlags, hints);
    info.vkd = m_spy->functions();
    info.kernelDevice = m_kernelDevice;
    m_allocator = std::make_unique<VexaMemoryAllocator>(info, [this] { return m_time; });
    return *m_allocator;
  }

  VexaMemoryAllocator& allocator() { return m_allocator ? *m_allocator : makeAllocator(); }
  DeviceFunctionSpy& spy() { return *m_spy; }

public:
  static VkMemoryRequirements requirements(VkDeviceSize size, VkDeviceSize alignment = 256,
                                           uint32_t typeBits = ~0u) {
    VkMemoryRequirements result = {};
    result.size = size;
    result.alignment = alignment;
    result.memoryTypeBits = typeBits;
    return result;
  }

  static VexaAllocationInfo request(VkMemoryPropertyFlags properties, uint32_t mode = 0, uint64_t cookie = 0) {
    VexaAllocationInfo info;
    info.properties = properties;
    info.mode = mode;
    info.resourceCookie = cookie;
    return info;
  }

  static VkBufferCreateInfo bufferInfo(VkDeviceSize size, VkBufferUsageFlags usage, VkBufferCreateFlags flags = 0) {
    VkBufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.flags = flags;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    return info;
  }

  static VkImageCreateInfo imageInfo(uint32_t width, uint32_t height, VkImageTiling tiling) {
    VkImageCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = VK_FORMAT_R8G8B8A8_UNORM;
    info.extent = {width, height, 1};
    info.mipLevels = 1;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = tiling;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
  }

protected:
  // The allocationSize of the last vkAllocateMemory call.
  VkDeviceSize lastAllocationSize() {
    return spy().lastInfo<&F::vkAllocateMemory>().at(0).allocationSize;
  }

  VexaOptions m_options{Config()};
  uint64_t m_time = 1;
  // The D3DKMT device the allocator opens shared memory on.
  uint32_t m_kernelDevice = 0;
  std::unique_ptr<DeviceFunctionSpy> m_spy;
  std::unique_ptr<VexaMemoryAllocator> m_allocator;
};

}  // namespace vexa::test
