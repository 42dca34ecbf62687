#pragma once

// A VexaDevice on lavapipe under Wine with the validation layer on and its
// function table wrapped in a spy: resources come from the device's own
// factories. TearDown fails the test when the validation layer (or
// anything else) logged an error.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "support/device_function_spy.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/rc.h"

namespace vexa::test {

class LavapipeResourceFixture : public testing::Test {
protected:
  using F = VexaDeviceFunctions;

  LavapipeResourceFixture() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    std::string config = m_options;
    if (m_naming)
      config += config.empty() ? "vexa.enableDebugUtils=True" : ";vexa.enableDebugUtils=True";
    m_config.emplace("VEXA_CONFIG", config.empty() ? nullptr : config.c_str());
    m_device = createSpiedDevice(false, [this](VexaDeviceSetup& setup) {
      setup.gpuTimeoutNs = m_gpuTimeoutNs;
      setup.testHints = m_testHints;
      adjustSetup(setup);
    });
  }

  // A test class may change what its device is made with.
  virtual void adjustSetup(VexaDeviceSetup&) {}

  void TearDown() override {
    // The device goes before the spy it calls through.
    m_device.device = nullptr;
    m_device.spy.reset();
    for (const std::string& line : m_log.lines()) {
      if (line.find("err:   ") == std::string::npos)
        continue;
      bool expected = false;
      for (const std::string& allowed : m_expectedErrors)
        expected |= line.find(allowed) != std::string::npos;
      EXPECT_TRUE(expected) << line;
    }
  }

  // Error lines containing `text` are part of the test.
  void expectErrors(const std::string& text) { m_expectedErrors.push_back(text); }

  VexaDevice& device() { return *m_device.device; }
  const Rc<VexaDevice>& deviceRef() { return m_device.device; }
  DeviceFunctionSpy& spy() { return *m_device.spy; }
  VexaMemoryAllocator& allocator() { return device().objects().memoryAllocator; }

  Rc<VexaBuffer> makeBuffer(VkDeviceSize size, VkBufferUsageFlags usage, VkMemoryPropertyFlags memoryFlags,
                            const char* name = nullptr) {
    VexaBufferCreateInfo info;
    info.size = size;
    info.usage = usage;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_READ_BIT;
    info.debugName = name;
    return device().createBuffer(info, memoryFlags);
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
    return device().createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }

  // An image of this device as a device with other layout facts would make
  // it: lavapipe has unified image layouts, so every image of the device
  // itself rests in GENERAL.
  Rc<VexaImage> makeImageWithLayouts(const VexaImageCreateInfo& info, bool unifiedImageLayouts,
                                     bool preferGeneralLayout) {
    VexaResourceDeviceInfo facts = device().resourceInfo();
    facts.unifiedImageLayouts = unifiedImageLayouts;
    facts.preferGeneralLayout = preferGeneralLayout;
    return new VexaImage(facts, info, allocator(), VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  }

  // Images on a device without unified layouts keep their own layouts.
  Rc<VexaImage> makeLayoutedImage(const VexaImageCreateInfo& info) { return makeImageWithLayouts(info, false, false); }

  ScopedEnv m_debug;
  std::optional<ScopedEnv> m_config;
  LogWatch m_log;
  // Debug-utilities names; a test class clears it in its constructor.
  bool m_naming = true;
  // Further device options ("a=b;c=d"); a test class sets them in its
  // constructor.
  std::string m_options;
  // How long the submission queue waits for the GPU, 0 for the device's
  // own time; a test class may shorten it in its constructor.
  uint64_t m_gpuTimeoutNs = 0;
  // Device hints lavapipe does not get by itself; set in the constructor.
  uint32_t m_testHints = 0;
  std::vector<std::string> m_expectedErrors;
  SpiedDevice m_device;
};

}  // namespace vexa::test
