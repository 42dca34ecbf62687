#pragma once

// A lavapipe device under Wine with the validation layer on, its table
// wrapped in a spy, an allocator and a small device that makes buffers and
// images the way VexaDevice's factories do. TearDown fails the test when
// the validation layer (or anything else) logged an error.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "backend/device/adapter.h"
#include "backend/device/debug_flags.h"
#include "backend/device/instance.h"
#include "backend/memory/buffer.h"
#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/memory/image.h"
#include "backend/memory/memory_allocator.h"
#include "backend/memory/resource_device_info.h"
#include "support/device_function_spy.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/config.h"
#include "util/rc.h"

namespace vexa::test {

// Makes resources the way the device's factories do, and records the
// sizes of the buffers asked for.
class ResourceDevice final : public RcObject {
public:
  ResourceDevice(const VexaResourceDeviceInfo& info, VexaMemoryAllocator& allocator)
      : m_info(info), m_allocator(allocator) {}

  Rc<VexaBuffer> createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
    bufferSizes.push_back(info.size);
    return new VexaBuffer(m_info, info, m_allocator, memoryFlags);
  }

  Rc<VexaImage> createImage(const VexaImageCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
    return new VexaImage(m_info, info, m_allocator, memoryFlags);
  }

  VkPipelineStageFlags getShaderPipelineStages() const {
    return VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
           VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  }

  const VexaResourceDeviceInfo& info() const { return m_info; }
  VexaMemoryAllocator& allocator() { return m_allocator; }

  std::vector<VkDeviceSize> bufferSizes;

private:
  VexaResourceDeviceInfo m_info;
  VexaMemoryAllocator& m_allocator;
};

class LavapipeResourceFixture : public testing::Test {
protected:
  using F = VexaDeviceFunctions;

  explicit LavapipeResourceFixture(uint32_t debugFlags = uint32_t(VexaDebugFlag::Validation) |
                                                         uint32_t(VexaDebugFlag::Capture))
      : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", nullptr), m_debugFlags(debugFlags) {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    m_instance = new VexaInstance(0);
    m_setup = m_instance->getAdapter(0)->createDeviceSetup();
    m_spy = std::make_unique<DeviceFunctionSpy>(m_setup.vkd);
    m_descriptorSizes = std::make_unique<VexaDescriptorSizeInfo>(VexaDescriptorSizeSource::fromSetup(m_setup));
    VexaMemoryDeviceInfo memory = VexaMemoryDeviceInfo::fromSetup(m_setup, m_options, m_debugFlags, 0);
    memory.vkd = m_spy->functions();
    memory.descriptorSizes = m_descriptorSizes.get();
    m_allocator = std::make_unique<VexaMemoryAllocator>(memory);
    VexaResourceDeviceInfo resources = VexaResourceDeviceInfo::fromSetup(m_setup, m_options, m_debugFlags);
    resources.vkd = m_spy->functions();
    m_device = new ResourceDevice(resources, *m_allocator);
  }

  void TearDown() override {
    m_layoutDevices.clear();
    m_device = nullptr;
    m_allocator.reset();
    m_descriptorSizes.reset();
    m_spy.reset();
    m_setup = VexaDeviceSetup();
    m_instance = nullptr;
    EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text();
  }

  ResourceDevice& device() { return *m_device; }
  DeviceFunctionSpy& spy() { return *m_spy; }

  Rc<VexaBuffer> makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryFlags,
                            const char* name = nullptr) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT;
    info.debugName = name;
    return m_device->createBuffer(info, memoryFlags);
  }

  static VexaImageCreateInfo imageInfo(VkFormat format, VkExtent3D extent, VkImageUsageFlags usage,
                                       uint32_t mips = 1, uint32_t layers = 1) {
    VexaImageCreateInfo info;
    info.type = extent.depth > 1 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = extent;
    info.mipLevels = mips;
    info.numLayers = layers;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT;
    info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    return info;
  }

  Rc<VexaImage> makeImage(const VexaImageCreateInfo& info) {
    return m_device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }

  // The same device with other layout facts: lavapipe has unified image
  // layouts, so every image of the plain device rests in GENERAL.
  ResourceDevice& deviceWithLayouts(bool unifiedImageLayouts, bool preferGeneralLayout) {
    VexaResourceDeviceInfo info = m_device->info();
    info.unifiedImageLayouts = unifiedImageLayouts;
    info.preferGeneralLayout = preferGeneralLayout;
    return *m_layoutDevices.emplace_back(new ResourceDevice(info, *m_allocator));
  }

  // Images on a device without unified layouts keep their own layouts.
  Rc<VexaImage> makeLayoutedImage(const VexaImageCreateInfo& info) {
    if (m_layoutDevices.empty())
      deviceWithLayouts(false, false);
    return m_layoutDevices.front()->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  LogWatch m_log;
  uint32_t m_debugFlags;
  VexaOptions m_options{Config()};
  Rc<VexaInstance> m_instance;
  VexaDeviceSetup m_setup;
  std::unique_ptr<DeviceFunctionSpy> m_spy;
  std::unique_ptr<VexaDescriptorSizeInfo> m_descriptorSizes;
  std::unique_ptr<VexaMemoryAllocator> m_allocator;
  Rc<ResourceDevice> m_device;
  std::vector<Rc<ResourceDevice>> m_layoutDevices;
};

}  // namespace vexa::test
