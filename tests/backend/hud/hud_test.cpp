/*
 * Creates the HUD on a software Vulkan device and checks its parsed options, the pipeline layout
 * for text, and which items a configuration turns on in what order. The fixture puts a HUD option
 * into the configuration before the device is made, and each test sets or clears VEXA_HUD before
 * it calls createHud. After each test the log must hold no error lines.
 */
#include "backend/hud/hud.h"

#include <gtest/gtest.h>

#include <string>
#include <typeinfo>
#include <vector>

#include "backend/device/device_fixture.h"
#include "backend/pipelines/pipeline_layout.h"
#include "support/log_watch.h"
#include "support/win32_env.h"

namespace vexa::hud {
namespace {

using test::ScopedEnv;

// The HUD on lavapipe with the validation layer on; the device supplies
// vexa.hud through the configuration.
class HudTest : public testing::Test {
protected:
  // Set in the constructor so that both variables are in place when SetUp creates the device. The
  // option vexa.hud gets what follows the first equals sign, opacity=0.5.
  HudTest() : m_debug("VEXA_DEBUG", "validation"), m_config("VEXA_CONFIG", "vexa.hud=opacity=0.5") {}

  void SetUp() override { m_device = test::createSpiedDevice(false); }

  // Validation messages arrive as errors too.
  void TearDown() override { EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text(); }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  test::LogWatch m_log;
  test::SpiedDevice m_device;
};

TEST_F(HudTest, ReadsTheDeviceOptionAndMakesTheTextLayout) {
  ScopedEnv hud("VEXA_HUD", nullptr);
  Rc<Hud> overlay = Hud::createHud(m_device.device);
  EXPECT_FALSE(overlay->hasItems());
  EXPECT_EQ(1.0f, overlay->options().scale);
  EXPECT_EQ(0.5f, overlay->options().opacity);

  HudRenderer renderer(m_device.device);
  const VexaPipelineLayout* layout = renderer.pipelineLayout();
  ASSERT_NE(nullptr, layout);
  EXPECT_NE(VkPipelineLayout(VK_NULL_HANDLE), layout->getPipelineLayout());
  EXPECT_EQ(20u, layout->getPushData().size);
  EXPECT_EQ(uint32_t(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT), layout->getStageMask());
}

TEST_F(HudTest, EnvironmentOptionsWin) {
  // 0.1 is raised to 0.25, and nan falls back to 1. That is not the configured 0.5, so the options
  // of a set VEXA_HUD are not merged with those of the device.
  ScopedEnv hud("VEXA_HUD", "scale=0.1,opacity=nan");
  Rc<Hud> overlay = Hud::createHud(m_device.device);
  EXPECT_EQ(0.25f, overlay->options().scale);
  EXPECT_EQ(1.0f, overlay->options().opacity);
}

struct OrderCase {
  const char* config;
  std::vector<const char*> items;
};

// Names must match exactly: in the last case neither FPS, nor fps after a space, nor api adds an
// item.
const OrderCase OrderCases[] = {
    // Table order, not the order of the configuration.
    {"memory,fps", {"HudFpsItem", "HudMemoryStatsItem"}},
    {"1", {"HudDeviceInfoItem", "HudFpsItem"}},
    {"compiler,version,gpuload,cs", {"HudVersionItem", "HudCsThreadItem", "HudGpuLoadItem", "HudCompilerActivityItem"}},
    {"full",
     {"HudVersionItem", "HudDeviceInfoItem", "HudFpsItem", "HudFrameTimeItem", "HudSubmissionStatsItem",
      "HudDrawCallStatsItem", "HudPipelineStatsItem", "HudDescriptorStatsItem", "HudMemoryStatsItem",
      "HudMemoryDetailsItem", "HudCsThreadItem", "HudGpuLoadItem", "HudCompilerActivityItem"}},
    {"FPS, fps,api", {}},
};

// Cuts the class name out of the mangled one: N4vexa3hud10HudFpsItemE yields HudFpsItem, from Hud
// up to the next digit or E. A class name with a digit or a capital E in it would be cut short.
std::string itemName(const HudItem& item) {
  const std::string name = typeid(item).name();
  const size_t start = name.find("Hud");
  return name.substr(start, name.find_first_of("0123456789E", start) - start);
}

TEST_F(HudTest, ItemsFollowTheTableOrder) {
  for (const OrderCase& c : OrderCases) {
    SCOPED_TRACE(c.config);
    ScopedEnv hud("VEXA_HUD", c.config);
    Rc<Hud> overlay = Hud::createHud(m_device.device);
    std::vector<std::string> names;
    for (const Rc<HudItem>& item : overlay->items().items())
      names.push_back(itemName(*item));
    EXPECT_EQ(std::vector<std::string>(c.items.begin(), c.items.end()), names);
  }
}

}  // namespace
}  // namespace vexa::hud
