/*
 * Pairs a VEXA_HUD value with the device's own hud option and checks which of the two the keys and
 * the scale come from. The two are never merged: "version" against "fps" leaves fps off.
 */
#include <gtest/gtest.h>

#include "backend/device/options.h"
#include "backend/hud/hud_item_set.h"
#include "support/win32_env.h"

namespace vexa::hud {
namespace {

using test::ScopedEnv;

struct SourceCase {
  const char* env;
  const char* option;
  std::vector<const char*> enabled;
  std::vector<const char*> disabled;
  float scale;
};

const SourceCase SourceCases[] = {
    {nullptr, "fps", {"fps"}, {"memory"}, 1.0f},
    {"", "memory,scale=3", {"memory"}, {"fps"}, 3.0f},
    {"version", "fps", {"version"}, {"fps"}, 1.0f},
    // Set, though it enables nothing: the option is not read.
    {"scale=2", "fps,scale=3", {}, {"fps", ""}, 2.0f},
    {",", "fps", {}, {"fps"}, 1.0f},
    {nullptr, "", {}, {"", "fps", "devinfo"}, 1.0f},
};

TEST(HudConfig, EnvironmentWinsOverTheDeviceOption) {
  for (const SourceCase& c : SourceCases) {
    SCOPED_TRACE(std::string(c.env ? c.env : "(unset)") + " / " + c.option);
    ScopedEnv env("VEXA_HUD", c.env);
    VexaOptions options{Config()};
    options.hud = c.option;

    HudItemSet items;
    items.parseConfig(options);
    for (const char* key : c.enabled)
      EXPECT_TRUE(items.isEnabled(key)) << key;
    for (const char* key : c.disabled)
      EXPECT_FALSE(items.isEnabled(key)) << key;
    EXPECT_EQ(c.scale, readHudOptions(items).scale);
    // Parsing records keys and options but creates no items, so the set still counts as empty with
    // keys enabled.
    EXPECT_TRUE(items.empty());
  }
}

}  // namespace
}  // namespace vexa::hud
