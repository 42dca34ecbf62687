// The device tests run once more with the validation layer's
// synchronization checks on (the "_sync" tests, which also set
// TESK_SYNC_VALIDATION for the program: the layer's own setting stays on
// the host side of Wine). This shows that the setting those runs pass
// really turns the checks on: a hazard recorded by hand must be reported
// there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/vulkan_compute_device.h"

namespace vexa {
namespace {

constexpr const char* SyncRun = "TESK_SYNC_VALIDATION";

class SyncValidationTest : public test::VulkanComputeDevice {};

TEST_F(SyncValidationTest, TwoFillsOfABufferWithoutABarrierAreReported) {
  const char* run = std::getenv(SyncRun);
  if (!run || std::string(run) != "1")
    GTEST_SKIP() << "only in the synchronization-validation runs, " << SyncRun << "=1";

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

}  // namespace
}  // namespace vexa
