// The device tests run once more with the validation layer's
// synchronization checks on (the "_sync" tests, which also set
// TESK_SYNC_VALIDATION for the program: the layer's own settings stay on
// the host side of Wine). This shows that the settings those runs pass
// really turn the checks on, those of shader accesses included: a hazard
// recorded by hand must be reported there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "support/vulkan_compute_device.h"
#include "sync_hazard_copy_comp.h"

namespace vexa {
namespace {

constexpr const char* SyncRun = "TESK_SYNC_VALIDATION";

class SyncValidationTest : public test::VulkanComputeDevice {
protected:
  void SetUp() override {
    const char* run = std::getenv(SyncRun);
    if (!run || std::string(run) != "1")
      GTEST_SKIP() << "only in the synchronization-validation runs, " << SyncRun << "=1";
    test::VulkanComputeDevice::SetUp();
  }
};

TEST_F(SyncValidationTest, TwoFillsOfABufferWithoutABarrierAreReported) {
  VkDeviceMemory memory = VK_NULL_HANDLE;
  const VkBuffer buffer = createHostBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT, &memory);
  submitAndWait([&](VkCommandBuffer cmd) {
    m_device->vkCmdFillBuffer(cmd, buffer, 0, 256, 1);
    m_device->vkCmdFillBuffer(cmd, buffer, 0, 256, 2);
  });
  ASSERT_EQ(1u, m_messages.size());
  EXPECT_NE(std::string::npos, m_messages[0].find("WRITE_AFTER_WRITE")) << m_messages[0];
  // Reported as it must be: the fixture fails on any message left.
  m_messages.clear();
}

// A shader's read of a storage buffer is checked only with the layer's
// shader-access analysis on: without a barrier after the fill that the
// shader reads, the read is reported; with one, nothing is.
TEST_F(SyncValidationTest, AShaderReadOfAFilledBufferIsReportedWithoutABarrier) {
  VkDeviceMemory memory[2] = {};
  const VkBuffer source =
      createHostBuffer(256, VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &memory[0]);
  const VkBuffer target = createHostBuffer(256, VK_BUFFER_USAGE_STORAGE_BUFFER_BIT, &memory[1]);
  const ComputePipeline pipeline =
      createComputePipeline(std::vector<uint32_t>(std::begin(sync_hazard_copy_comp), std::end(sync_hazard_copy_comp)),
                            {VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER}, 4);
  const VkDescriptorBufferInfo buffers[2] = {{source, 0, VK_WHOLE_SIZE}, {target, 0, VK_WHOLE_SIZE}};
  writeDescriptor(pipeline, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &buffers[0], 0);
  writeDescriptor(pipeline, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, nullptr, &buffers[1], 1);
  const uint32_t push = 0;
  for (const bool barrier : {false, true}) {
    SCOPED_TRACE(barrier ? "with a barrier" : "without a barrier");
    submitAndWait([&](VkCommandBuffer cmd) {
      m_device->vkCmdFillBuffer(cmd, source, 0, 256, 7);
      if (barrier)
        pipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
                        VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_ACCESS_SHADER_READ_BIT);
      recordDispatch(cmd, pipeline, &push, 4, 1, 1);
    });
    ASSERT_EQ(barrier ? 0u : 1u, m_messages.size()) << (m_messages.empty() ? "" : m_messages[0]);
    if (!barrier) {
      EXPECT_NE(std::string::npos, m_messages[0].find("READ_AFTER_WRITE")) << m_messages[0];
    }
    m_messages.clear();
  }
}

}  // namespace
}  // namespace vexa
