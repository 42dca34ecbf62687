#include "backend/hud/hud_item_set.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace vexa::hud {
namespace {

struct KeyCase {
  const char* text;
  std::vector<const char*> enabled;
  std::vector<const char*> disabled;
};

const KeyCase KeyCases[] = {
    {"fps,memory", {"fps", "memory"}, {"devinfo", "full"}},
    // Not trimmed: the second key is " memory".
    {"fps, memory", {"fps", " memory"}, {"memory"}},
    {"FPS", {"FPS"}, {"fps"}},
    {"full", {"version", "compiler", "api", "latency", "anything"}, {}},
    {"1", {"1", "devinfo", "fps"}, {"version", "memory"}},
    {"1,memory", {"devinfo", "fps", "memory"}, {"api"}},
    // A trailing comma adds nothing, two in a row an empty key.
    {"fps,", {"fps"}, {""}},
    {"fps,,gpuload", {"fps", "", "gpuload"}, {}},
    // Options are not keys.
    {"scale=2,fps", {"fps"}, {"scale", "scale=2"}},
    {"", {}, {"", "fps"}},
};

TEST(HudItemSet, KeysOfTheConfiguration) {
  for (const KeyCase& c : KeyCases) {
    SCOPED_TRACE(c.text);
    HudItemSet items;
    items.parseText(c.text);
    for (const char* key : c.enabled)
      EXPECT_TRUE(items.isEnabled(key)) << key;
    for (const char* key : c.disabled)
      EXPECT_FALSE(items.isEnabled(key)) << key;
  }
}

struct OptionCase {
  const char* text;
  float scale;
  float opacity;
};

const OptionCase OptionCases[] = {
    {"", 1.0f, 1.0f},
    {"fps", 1.0f, 1.0f},
    {"scale=2,scale=3", 2.0f, 1.0f},
    {"scale=0.1", 0.25f, 1.0f},
    {"scale=10", 4.0f, 1.0f},
    {"opacity=0.05", 1.0f, 0.1f},
    {"opacity=2", 1.0f, 1.0f},
    {"opacity=0", 1.0f, 0.1f},
    {"full,scale=2,opacity=0.5", 2.0f, 0.5f},
    {"scale=big", 1.0f, 1.0f},
    // Leading blanks skipped, the longest number taken, the rest ignored.
    {"scale= 1.5x,opacity=0.25;", 1.5f, 0.25f},
    {"scale=", 1.0f, 1.0f},
    // Not finite numbers keep the default instead of reaching the geometry.
    {"scale=nan,opacity=NaN", 1.0f, 1.0f},
    {"scale=inf,opacity=-infinity", 1.0f, 1.0f},
    {"scale=1e60,opacity=-1e60", 1.0f, 1.0f},
    // An underflow reads as (nearly) zero and meets the lower bounds.
    {"scale=1e-60,opacity=1e-60", 0.25f, 0.1f},
    // Names are exact.
    {"Scale=2,opacity =0.5", 1.0f, 1.0f},
};

TEST(HudItemSet, ScaleAndOpacityOptions) {
  for (const OptionCase& c : OptionCases) {
    SCOPED_TRACE(c.text);
    HudItemSet items;
    items.parseText(c.text);
    HudOptions options = readHudOptions(items);
    EXPECT_EQ(c.scale, options.scale);
    EXPECT_EQ(c.opacity, options.opacity);
  }
}

TEST(HudItemSet, OptionValuesAfterTheFirstEqualsSign) {
  HudItemSet items;
  items.parseText("name=a=b,name=c,other=");
  ASSERT_NE(nullptr, items.getOption("name"));
  EXPECT_EQ("a=b", *items.getOption("name"));
  ASSERT_NE(nullptr, items.getOption("other"));
  EXPECT_EQ("", *items.getOption("other"));
  EXPECT_EQ(nullptr, items.getOption("missing"));
}

// Remembers what it was given in a log shared by all items.
class LoggingItem : public HudItem {
public:
  LoggingItem(std::vector<std::string>& log, std::string name) : m_log(log), m_name(std::move(name)) {}

  void update(int64_t time) override { m_log.push_back(m_name + "@" + std::to_string(time)); }

  HudPos render(VexaCommandList&, const HudPipelineKey&, const HudOptions&, HudRenderer&, HudPos) override {
    return {};
  }

private:
  std::vector<std::string>& m_log;
  std::string m_name;
};

TEST(HudItemSet, InsertedItemsUpdateInListOrderWithOneTime) {
  std::vector<std::string> log;
  HudItemSet items;
  EXPECT_TRUE(items.empty());
  items.insertItem(0, new LoggingItem(log, "b"));
  items.insertItem(0, new LoggingItem(log, "a"));
  // Past the end appends.
  items.insertItem(7, new LoggingItem(log, "c"));
  EXPECT_FALSE(items.empty());

  items.update(123456789);
  EXPECT_EQ((std::vector<std::string>{"a@123456789", "b@123456789", "c@123456789"}), log);
}

}  // namespace
}  // namespace vexa::hud
