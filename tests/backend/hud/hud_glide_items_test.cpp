/*
 * Checks the latency and client API items by the strings they queue and the position they hand on,
 * with no device involved. Time is passed to update by hand, so refreshes happen exactly where a
 * test puts them.
 */
#include "backend/hud/hud_glide_items.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa::hud {
namespace {

// In nanoseconds, the unit update takes; the latency records themselves are in microseconds.
constexpr int64_t HalfSecond = 500'000'000;

std::vector<std::string> textsOf(HudTextItem& item, HudPos* next = nullptr) {
  HudTextQueue queue;
  HudPos end = item.drawTexts(queue, {8, 40});
  if (next)
    *next = end;
  std::vector<std::string> texts;
  // Texts share one character array; each draw names its part by an offset and a length in the low
  // 16 bits.
  for (const HudTextDrawInfo& draw : queue.draws())
    texts.emplace_back(reinterpret_cast<const char*>(queue.text().data()) + draw.textOffset,
                       draw.textLengthAndSize & 0xFFFF);
  return texts;
}

TEST(HudLatencyItem, HiddenUntilFramesReportThenAveragedAndResetByAZeroRecord) {
  HudLatencyItem item(0);
  item.update(HalfSecond);
  HudPos next;
  EXPECT_TRUE(textsOf(item, &next).empty());
  // A hidden item takes no room: the position comes back unchanged.
  EXPECT_EQ((HudPos{8, 40}), next);

  item.accumulateStats({.frameLatency = 16'000, .sleepDuration = 1'000});
  item.accumulateStats({.frameLatency = 17'200, .sleepDuration = 2'000});
  // Averages both records: 33200 / 2 is 16.6 ms of latency and 3000 / 2 is 1.5 ms of sleep.
  item.update(2 * HalfSecond);
  EXPECT_EQ((std::vector<std::string>{"Latency: ", "16.6 ms", "Sleep: ", "1.5 ms"}), textsOf(item, &next));
  EXPECT_EQ((HudPos{8, 84}), next);

  // A refresh without frames.
  item.update(3 * HalfSecond);
  EXPECT_EQ((std::vector<std::string>{"Latency: ", "--", "Sleep: ", "--"}), textsOf(item));

  // A zero record drops what was gathered before it.
  item.accumulateStats({.frameLatency = 90'000, .sleepDuration = 0});
  item.accumulateStats({.frameLatency = 0, .sleepDuration = 0});
  item.accumulateStats({.frameLatency = 10'000, .sleepDuration = 0});
  // The 90 ms record came before the zero one, so 10 ms is the whole average and not a part of it.
  item.update(4 * HalfSecond);
  EXPECT_EQ("10.0 ms", textsOf(item).at(1));

  // Twenty refreshes without frames hide it again.
  for (int i = 0; i < 19; i++)
    item.update((5 + i) * HalfSecond);
  EXPECT_FALSE(textsOf(item).empty());
  // The twentieth empty refresh in a row. The earlier one at 3 half seconds doesn't count, as
  // frames were reported after it.
  item.update(24 * HalfSecond);
  EXPECT_TRUE(textsOf(item).empty());
}

TEST(HudClientApiItem, DrawsItsText) {
  HudClientApiItem item("Glide2X (Voodoo2)");
  HudPos next;
  EXPECT_EQ((std::vector<std::string>{"Glide2X (Voodoo2)"}), textsOf(item, &next));
  EXPECT_EQ((HudPos{8, 64}), next);
}

}  // namespace
}  // namespace vexa::hud
