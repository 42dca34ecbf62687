/*
 * Feeds the HUD's text items with made-up counters and times and compares the strings and
 * positions they queue. FakeStats stands in for the device: a test adds to its running totals,
 * calls update with a time in nanoseconds, and reads the result through drawn. Items work on the
 * difference between two updates or on the totals, and several refresh only once half a second has
 * passed, so the times and the order of add and update decide what shows.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "backend/hud/hud_basic_items.h"
#include "backend/hud/hud_counter_items.h"
#include "backend/hud/hud_memory_stats_item.h"
#include "backend/hud/hud_number_format.h"

namespace vexa::hud {
namespace {

using C = VexaStatCounter;

constexpr int64_t Ms = 1'000'000;

// Counters and heaps the test sets; counts the reads.
class FakeStats : public HudStatsSource {
public:
  // Counting the reads lets a test see whether an item fetches the counters at every update or
  // only when it refreshes.
  VexaStatCounterSet getStatCounters() override {
    reads++;
    return counters;
  }
  // Throws for a heap the test didn't set up, so a wrong heap index fails the test instead of
  // reading garbage.
  HudHeapStats getMemoryHeapStats(uint32_t heap) override { return heaps.at(heap); }
  const VkPhysicalDeviceMemoryProperties& memoryProperties() const override { return properties; }

  // Adds to a running total, so a test passes what one frame contributed and not the new total.
  void add(C counter, uint64_t value) { counters.add(counter, value); }

  VexaStatCounterSet counters;
  std::vector<HudHeapStats> heaps;
  VkPhysicalDeviceMemoryProperties properties = {};
  uint32_t reads = 0;
};

// The strings an item queued, as (x, y, text).
struct Row {
  int32_t x;
  int32_t y;
  std::string text;

  bool operator==(const Row&) const = default;
};

void PrintTo(const Row& row, std::ostream* os) {
  *os << "(" << row.x << ", " << row.y << ", \"" << row.text << "\")";
}

std::vector<Row> rowsOf(const HudTextQueue& queue) {
  std::vector<Row> rows;
  for (const HudTextDrawInfo& draw : queue.draws()) {
    const auto* chars = reinterpret_cast<const char*>(queue.text().data()) + draw.textOffset;
    // Both coordinates are packed in 16 bits. The signed casts keep negative ones intact, such as
    // the -20 of the compiler line.
    rows.push_back({int16_t(draw.packedXy & 0xFFFF), int16_t(draw.packedXy >> 16),
                    std::string(chars, draw.textLengthAndSize & 0xFFFF)});
  }
  return rows;
}

// Draws the item at (8, 100); returns the rows and where the next item
// starts.
std::pair<std::vector<Row>, HudPos> drawn(HudTextItem& item) {
  HudTextQueue queue;
  HudPos next = item.drawTexts(queue, {8, 100});
  return {rowsOf(queue), next};
}

std::vector<std::string> values(const std::vector<Row>& rows) {
  std::vector<std::string> texts;
  for (const Row& row : rows)
    texts.push_back(row.text);
  return texts;
}

// The sync time is cut and not rounded, so 16666 us reads 16.6 ms, and it is left out when the
// count is 0. Padding never shortens: six digits stay whole in a width of five.
TEST(HudNumberFormat, TenthsSyncsAndPadding) {
  EXPECT_EQ("59.9", formatTenths(599));
  EXPECT_EQ("0.0", formatTenths(0));
  EXPECT_EQ("3 (16.6 ms)", formatSyncs(3, 16666));
  EXPECT_EQ("0", formatSyncs(0, 5000));
  EXPECT_EQ("    7", formatPadded(7, 5));
  EXPECT_EQ("123456", formatPadded(123456, 5));
}

TEST(HudItems, FpsCountsFramesOverHalfASecond) {
  HudFpsItem fps(0);
  // 0.4 s apart: no refresh yet, only the label shows.
  fps.update(400 * Ms);
  EXPECT_EQ((std::vector<std::string>{"FPS:"}), values(drawn(fps).first));

  HudFpsItem item(0);
  // 29 updates, the last at about 483 ms, which is still short of a refresh.
  for (int frame = 1; frame < 30; frame++)
    item.update(frame * 500 * Ms / 30);
  EXPECT_EQ((std::vector<std::string>{"FPS:"}), values(drawn(item).first));
  // The thirtieth frame lands on the half second exactly: 30 frames in 0.5 s are 60.0.
  item.update(500 * Ms);
  auto [rows, next] = drawn(item);
  EXPECT_EQ((std::vector<Row>{{8, 116, "FPS:"}, {68, 116, "60.0"}}), rows);
  EXPECT_EQ((HudPos{8, 124}), next);
}

TEST(HudItems, GpuLoadIsZeroWhenIdleCoversTheInterval) {
  struct Case {
    uint64_t idleMicros;
    const char* text;
  };
  // The interval is 500001 us long. An idle time equal to it or above it gives 0% and never less,
  // and 125000 us idle is a quarter, leaving 75%.
  for (const Case& c : {Case{600'000, "0%"}, Case{500'001, "0%"}, Case{125'000, "75%"}, Case{0, "100%"}}) {
    Rc<FakeStats> stats = new FakeStats();
    HudGpuLoadItem item(stats, 0);
    stats->add(C::GpuIdleMicroseconds, c.idleMicros);
    item.update(400 * Ms);
    // The update before the half second is over doesn't even fetch the counters.
    EXPECT_EQ(0u, stats->reads);
    item.update(500 * Ms + 1000);
    EXPECT_EQ((std::vector<std::string>{"GPU:", c.text}), values(drawn(item).first)) << c.idleMicros;
  }
}

TEST(HudItems, DescriptorBlocksAndWhereTheyEnd) {
  struct Case {
    uint64_t pools;
    uint64_t heapBytes;
    int32_t end;
    size_t rows;
  };
  // Each block shows only when its counters are above zero and adds its own height: 36 for pools
  // and 56 for heaps, so both end at 108 + 36 + 56 = 200.
  for (const Case& c : {Case{0, 0, 108, 0}, Case{2, 0, 144, 4}, Case{0, 8 << 20, 164, 6}, Case{2, 8 << 20, 200, 10}}) {
    Rc<FakeStats> stats = new FakeStats();
    HudDescriptorStatsItem item(stats);
    stats->add(C::DescriptorPools, c.pools);
    stats->add(C::DescriptorHeapBytes, c.heapBytes);
    item.update(1);
    auto [rows, next] = drawn(item);
    EXPECT_EQ(c.rows, rows.size());
    EXPECT_EQ((HudPos{8, c.end}), next);
  }
}

TEST(HudItems, DescriptorFiguresOfTheBusiestFrame) {
  Rc<FakeStats> stats = new FakeStats();
  HudDescriptorStatsItem item(stats);
  stats->add(C::DescriptorPools, 1);
  stats->add(C::DescriptorHeaps, 2);
  stats->add(C::DescriptorHeapBytes, 64 << 20);
  // The first update refreshes at once.
  item.update(1);
  // The sets are counted per frame: this frame adds 30 and the next one 10, so 30 is the maximum
  // although the total reaches 40. Usage works the same way, with 8192 bytes as the larger step.
  stats->add(C::DescriptorSets, 30);
  stats->add(C::DescriptorHeapBytesUsed, 4096);
  item.update(100 * Ms);
  stats->add(C::DescriptorSets, 10);
  stats->add(C::DescriptorHeapBytesUsed, 8192);
  // 125000 us of copying in the 600 ms up to the refresh is 20.8%, shown as 20%.
  stats->add(C::DescriptorCopyMicroseconds, 125'000);
  item.update(200 * Ms);
  // 600 ms after the first refresh: the maxima of the interval show.
  item.update(600 * Ms);
  EXPECT_EQ((std::vector<std::string>{"Descriptor pools:", "1", "Descriptor sets:", "30", "Descriptor heaps:",
                                      "2 (64 MB)", "Descriptor usage:", "8 kB", "Copy worker:", "20%"}),
            values(drawn(item).first));
}

TEST(HudItems, DrawCallsShowFoldedDrawsInParentheses) {
  Rc<FakeStats> stats = new FakeStats();
  HudDrawCallStatsItem item(stats, 0);
  stats->add(C::DrawCalls, 1000);
  // Too early for a refresh, but the 1000 calls are still taken as seen, so they don't show up in
  // the next difference.
  item.update(100 * Ms);
  // Only the last frame's differences show.
  stats->add(C::DrawCalls, 40);
  stats->add(C::DispatchCalls, 2);
  stats->add(C::RenderPasses, 3);
  stats->add(C::PipelineBarriers, 4);
  item.update(600 * Ms);
  auto [rows, next] = drawn(item);
  EXPECT_EQ((std::vector<std::string>{"Draw calls:", "40", "Dispatch calls:", "2", "Render passes:", "3", "Barriers:",
                                      "4"}),
            values(rows));
  EXPECT_EQ((Row{200, 116, "40"}), rows[1]);
  EXPECT_EQ((HudPos{8, 184}), next);

  stats->add(C::DrawCalls, 10);
  stats->add(C::MergedDraws, 90);
  // 10 calls were recorded and 90 more were merged into them, so the number in parentheses is
  // their sum, 100.
  item.update(1200 * Ms);
  EXPECT_EQ("10 (100)", drawn(item).first[1].text);
}

TEST(HudItems, SubmissionsAndCsThreadShowTheIntervalsMaxima) {
  Rc<FakeStats> stats = new FakeStats();
  HudSubmissionStatsItem submissions(stats, 0);
  HudCsThreadItem cs(stats, 0);
  // Sync count and sync time of each frame; both peaks are in the second one.
  const std::pair<uint64_t, uint64_t> frames[] = {{2, 1000}, {3, 16666}, {1, 500}};
  for (int i = 0; i < 3; i++) {
    stats->add(C::QueueSubmissions, 4 + i);
    stats->add(C::GpuSyncCount, frames[i].first);
    stats->add(C::GpuSyncMicroseconds, frames[i].second);
    stats->add(C::CsSyncCount, frames[i].first);
    stats->add(C::CsSyncMicroseconds, frames[i].second);
    stats->add(C::CsChunks, 5);
    // Three frames of 100 ms idle in a 600 ms interval leave a load of 50%. Unlike the other rows
    // this is summed, not a maximum.
    stats->add(C::CsIdleMicroseconds, 100'000);
    // The updates at 200 and 400 ms only gather; the one at 600 ms refreshes with the largest
    // frame of the three, such as 6 submissions out of 4, 5 and 6.
    submissions.update((i + 1) * 200 * Ms);
    cs.update((i + 1) * 200 * Ms);
  }
  EXPECT_EQ((std::vector<std::string>{"Queue submissions:", "6", "Queue syncs:", "3 (16.6 ms)"}),
            values(drawn(submissions).first));
  EXPECT_EQ((std::vector<std::string>{"CS chunks:", "5", "CS syncs:", "3 (16.6 ms)", "CS load:", "50%"}),
            values(drawn(cs).first));
  EXPECT_EQ((HudPos{8, 164}), drawn(cs).second);
  // One read per update and item.
  EXPECT_EQ(6u, stats->reads);
}

TEST(HudItems, PipelinesShowShaderLibrariesOnlyWhenThereAreAny) {
  Rc<FakeStats> stats = new FakeStats();
  HudPipelineStatsItem item(stats);
  stats->add(C::GraphicsPipelines, 12);
  stats->add(C::ComputePipelines, 3);
  // This item has no refresh interval: a second update at the same time still picks up new totals.
  item.update(0);
  EXPECT_EQ((std::vector<Row>{{8, 116, "Graphics pipelines:"},
                              {248, 116, "12"},
                              {8, 136, "Compute shaders:"},
                              {248, 136, "3"}}),
            drawn(item).first);
  stats->add(C::GraphicsLibraries, 5);
  item.update(0);
  auto [rows, next] = drawn(item);
  // The new row goes between the two others and pushes the compute row down, so three rows now end
  // at 164.
  EXPECT_EQ((Row{8, 136, "Graphics shaders:"}), rows[2]);
  EXPECT_EQ((HudPos{8, 164}), next);
}

TEST(HudItems, MemoryRowsLineUpAcrossHeaps) {
  Rc<FakeStats> stats = new FakeStats();
  stats->properties.memoryHeapCount = 3;
  // The flag makes heap 0 "Vidmem"; the other two have none and read "Sysmem".
  stats->properties.memoryHeaps[0].flags = VK_MEMORY_HEAP_DEVICE_LOCAL_BIT;
  stats->heaps = {{.allocated = 512ull << 20, .used = 300ull << 20, .budget = 8192ull << 20},
                  {.allocated = 100ull << 20, .used = 90ull << 20, .budget = 400ull << 20},
                  {.allocated = 3000ull << 20, .used = 2999ull << 20, .budget = 0}};
  stats->heaps[2].budget = 1000ull << 20;
  HudMemoryStatsItem item(stats);
  // The percentage is allocated memory against the budget, cut to a whole number: 512 of 8192 MB
  // is 6%. It isn't capped, so 3000 of 1000 MB reads 300%.
  item.update(0);
  auto [rows, next] = drawn(item);
  EXPECT_EQ((std::vector<Row>{{8, 116, "Vidmem heap 0: "},
                              {176, 116, "  512 MB (6%)     300 MB used"},
                              {8, 136, "Sysmem heap 1: "},
                              {176, 136, "  100 MB (25%)     90 MB used"},
                              {8, 156, "Sysmem heap 2: "},
                              {176, 156, " 3000 MB (300%)  2999 MB used"}}),
            rows);
  EXPECT_EQ((HudPos{8, 164}), next);
}

TEST(HudItems, CompilerLineStaysAtLeastOneAndAHalfSeconds) {
  Rc<FakeStats> stats = new FakeStats();
  HudCompilerActivityItem item(stats, 0);
  item.update(10 * Ms);
  EXPECT_TRUE(drawn(item).first.empty());

  stats->add(C::CompileJobsQueued, 10);
  item.update(20 * Ms);
  // The line ignores the position it is given and sits at a negative y. It hands the position on
  // unchanged, so items after it don't move when it comes and goes.
  EXPECT_EQ((std::vector<Row>{{8, -20, "Compiling shaders..."}}), drawn(item).first);
  EXPECT_EQ((HudPos{8, 100}), drawn(item).second);
  // Busy for more than 0.3 s with fewer than half done: the share shows.
  stats->add(C::CompileJobsDone, 4);
  // 380 ms after the line appeared, with 4 of 10 jobs done.
  item.update(400 * Ms);
  EXPECT_EQ("Compiling shaders... (40%)", drawn(item).first.at(0).text);

  // Done after 0.5 s: the line stays until 1.5 s after it appeared.
  stats->add(C::CompileJobsDone, 6);
  item.update(500 * Ms);
  // Exactly 1.5 s after the line appeared at 20 ms, it still shows; one millisecond later it is
  // gone.
  item.update(1520 * Ms);
  EXPECT_EQ(1u, drawn(item).first.size());
  item.update(1521 * Ms);
  EXPECT_TRUE(drawn(item).first.empty());
}

TEST(HudItems, FixedTexts) {
  HudVersionItem version;
  EXPECT_EQ((std::vector<Row>{{8, 116, "TESK v0.1"}}), drawn(version).first);
  EXPECT_EQ((HudPos{8, 124}), drawn(version).second);

  HudDeviceInfoItem named("llvmpipe", "llvmpipe", "Mesa 25.0", 0);
  EXPECT_EQ((std::vector<Row>{{8, 116, "llvmpipe"}, {8, 140, "Driver:  llvmpipe"}, {8, 160, "Version: Mesa 25.0"}}),
            drawn(named).first);
  EXPECT_EQ((HudPos{8, 168}), drawn(named).second);
  // The packed number comes apart at bits 48 and 24, so 535, 98 and 7 read as 535.98.7.
  HudDeviceInfoItem decoded("gpu", "drv", "", (uint64_t(535) << 48) | (uint64_t(98) << 24) | 7);
  EXPECT_EQ("Version: 535.98.7", drawn(decoded).first.at(2).text);
}

}  // namespace
}  // namespace vexa::hud
