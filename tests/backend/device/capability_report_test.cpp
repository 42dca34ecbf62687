/*
 * Checks the text form of a capability record line by line against a fake Vulkan driver with fixed
 * contents. The fixture shapes the fake device first, then each test builds a record from it,
 * turns it into a report and splits that into lines. One test pins the head of the report and its
 * total length, one looks for short runs of lines deeper in, and one compares the log output with
 * the same text.
 */
#include "backend/device/capability_report.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "backend/device/device_capabilities.h"
#include "backend/device/fake_vulkan_driver.h"
#include "support/log_watch.h"
#include "util/config.h"

namespace vexa {
namespace {

std::vector<std::string> lines(const std::string& text) {
  std::istringstream stream(text);
  std::vector<std::string> result;
  for (std::string line; std::getline(stream, line);)
    result.push_back(line);
  return result;
}

// Where `part` starts within `all` as a run of consecutive lines, or -1.
ptrdiff_t findRun(const std::vector<std::string>& all, const std::vector<std::string>& part) {
  // The bound is written as a sum because a subtraction would wrap around when `part` is longer
  // than `all`. With 5 lines in `all` and 2 in `part`, the starts 0 to 3 are tried.
  for (size_t start = 0; start + part.size() <= all.size(); start++) {
    if (std::equal(part.begin(), part.end(), all.begin() + ptrdiff_t(start)))
      return ptrdiff_t(start);
  }
  return -1;
}

class CapabilityReportTest : public testing::Test {
protected:
  void SetUp() override {
    m_library = new VexaVulkanLibrary(test::FakeVulkanDriver::getInstanceProcAddr());
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs with a null
    // instance.
    ASSERT_EQ(VK_SUCCESS, m_library->vkCreateInstance(&info, nullptr, &instance));
    m_vk = new VexaInstanceFunctions(m_library, true, instance);

    // Two heaps on either side of 1 GiB, a type without flags, the budget
    // extension and a transfer-only family.
    test::FakePhysicalDevice& device = m_driver.devices[0];
    // 512 << 20 is 512 MiB. Being below 1 GiB, it is printed as "512 MiB", while the 8 GiB heap
    // gets two decimals and the larger unit.
    device.memory.memoryHeaps[1].size = VkDeviceSize(512) << 20;
    device.memory.memoryTypeCount = 4;
    device.memory.memoryTypes[3] = {.propertyFlags = 0, .heapIndex = 1};
    // 6 GiB plus 2^29 bytes, which is half a GiB, gives the "6.50 GiB" of the expected text.
    device.heapBudget[0] = (VkDeviceSize(6) << 30) + (VkDeviceSize(1) << 29);
    device.heapBudget[1] = VkDeviceSize(300) << 20;
    device.addExtension(VK_EXT_MEMORY_BUDGET_EXTENSION_NAME);
    // The copy is taken before push_back, which may move the vector's elements. It keeps the other
    // family properties, so the two families differ just in their flags.
    VkQueueFamilyProperties transfer = device.queueFamilies[0];
    transfer.queueFlags = VK_QUEUE_TRANSFER_BIT;
    device.queueFamilies.push_back(transfer);
  }

  std::unique_ptr<VexaDeviceCapabilities> capabilities() {
    return std::make_unique<VexaDeviceCapabilities>(*m_vk, VexaOptions(Config()), 0,
                                                    test::FakeVulkanDriver::physicalDeviceHandle(0), nullptr, false);
  }

  // Declared first and so destroyed last: the fake driver outlives the function tables that call
  // into it.
  test::FakeVulkanDriver m_driver;
  Rc<VexaVulkanLibrary> m_library;
  Rc<VexaInstanceFunctions> m_vk;
};

TEST_F(CapabilityReportTest, HeadOfTheReport) {
  const std::vector<std::string> report = lines(capabilityReport(*capabilities()));
  // Types are grouped under their heap, which is why type 2 comes before type 1. The sparse family
  // 4294967295 is VK_QUEUE_FAMILY_IGNORED printed as a number. The memory budget extension is
  // missing from the list of enabled extensions although its budgets are shown.
  const std::vector<std::string> expected = {
      "Fake Discrete GPU:",
      "  Driver   : radv 24.1.3",
      "Queues:",
      "  Graphics : (0, 0)",
      "  Transfer : (1, 0)",
      "  Sparse   : (4294967295, 0)",
      "Memory:",
      "  Heap 0: 8.00 GiB (DEVICE_LOCAL)",
      "  Budget: 6.50 GiB",
      "    Type  0: DEVICE_LOCAL",
      "    Type  2: DEVICE_LOCAL | HOST_VISIBLE | HOST_COHERENT",
      "  Heap 1: 512 MiB",
      "  Budget: 300 MiB",
      "    Type  1: HOST_VISIBLE | HOST_COHERENT",
      "    Type  3: (None)",
      "Enabled extensions:",
      "  VK_EXT_depth_clip_enable",
      "  VK_EXT_robustness2",
      "  VK_KHR_load_store_op_none",
      "  VK_KHR_maintenance5",
      "  VK_KHR_maintenance6",
      "  VK_KHR_swapchain",
      "Enabled features:",
      "  depthBiasClamp                 : 1",
      "  depthBounds                    : 0",
  };
  // This must be fatal, since the iterator range below would otherwise run past the end of a short
  // report.
  ASSERT_LE(expected.size(), report.size());
  EXPECT_EQ(expected, std::vector<std::string>(report.begin(), report.begin() + ptrdiff_t(expected.size())));
  // One line per feature row and one header per extension.
  EXPECT_EQ(expected.size() - 2 + 168 + 62, report.size());
}

// Each extension gets a header before its first row; core rows have none,
// and names longer than the column push the value out.
TEST_F(CapabilityReportTest, FeatureRowsUnderTheirExtensions) {
  const std::vector<std::string> report = lines(capabilityReport(*capabilities()));
  const std::vector<std::vector<std::string>> runs = {
      {"  wideLines                      : 0", "  shaderDrawParameters           : 1",
       "  storageBuffer16BitAccess       : 1"},
      {"  synchronization2               : 1", "VK_EXT_attachment_feedback_loop_layout:",
       "  attachmentFeedbackLoopLayout   : 0", "VK_EXT_border_color_swizzle:",
       "  borderColorSwizzle             : 0", "  borderColorSwizzleFromImage    : 0"},
      {"VK_EXT_depth_bias_control:", "  depthBiasControl               : 0",
       "  leastRepresentableValueForceUnormRepresentation : 0"},
      {"VK_EXT_memory_budget:", "  extMemoryBudget                : 1"},
      {"VK_EXT_robustness2:", "  robustBufferAccess2            : 1", "  robustImageAccess2             : 0",
       "  nullDescriptor                 : 1"},
      {"VK_KHR_swapchain_maintenance1:", "  swapchainMaintenance1          : 0",
       "VK_KHR_swapchain_mutable_format:", "  khrSwapchainMutableFormat      : 0"},
      {"VK_INTEL_device_info:", "  intelDeviceInfo                : 0"},
  };
  for (const std::vector<std::string>& run : runs)
    EXPECT_NE(-1, findRun(report, run)) << run.front();
  EXPECT_EQ("  intelDeviceInfo                : 0", report.back());
}

TEST_F(CapabilityReportTest, LoggedAsOneInfoMessage) {
  test::LogWatch log;
  if (!log.available())
    GTEST_SKIP() << "no log folder outside tools/wine-test";
  auto caps = capabilities();
  caps->logCapabilities();
  const std::vector<std::string> logged = log.lines();
  const std::vector<std::string> report = lines(capabilityReport(*caps));
  // Equal sizes are a precondition of the loop, which uses one index for both lists.
  ASSERT_EQ(report.size(), logged.size());
  for (size_t i = 0; i < report.size(); i++)
    EXPECT_EQ("info:  " + report[i], logged[i]);
}

}  // namespace
}  // namespace vexa
