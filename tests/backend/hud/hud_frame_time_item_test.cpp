/*
 * Runs the frame time item's compute shader on chosen data and reads back both its buffer and the
 * drawn pixels. The fixture creates a HUD with the frametimes item alone; frame() seeds the item's
 * ring of intervals, draws one HUD frame and decodes what the shader wrote. One test checks the
 * reduced figures and their texts, the other where the graph lands and how the slot wraps. Each
 * recorded HUD frame moves the item's slot on by one, so the order of draws within a test matters.
 */
#include "backend/hud/hud_frame_time_item.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "hud_draw_fixture.h"
#include "support/win32_env.h"

namespace vexa::hud {
namespace {

using test::HudPixel;

constexpr uint32_t FrameWidth = 640;
constexpr uint32_t FrameHeight = 200;

// What the compute shader left in the data buffer.
struct FrameData {
  // The ring of 420 intervals, in milliseconds, one slot for each frame.
  float intervals[HudFrameTimeItem::FrameCount];
  float average;
  float minimum;
  float maximum;
  std::string minText;
  std::string maxText;
};

class HudFrameTimeTest : public test::HudDrawFixture {
protected:
  // Set in the constructor because SetUp creates the HUD from it.
  HudFrameTimeTest() : m_hudEnv("VEXA_HUD", "frametimes") {}

  void SetUp() override {
    HudDrawFixture::SetUp();
    m_hud = Hud::createHud(deviceRef());
    ASSERT_EQ(1u, m_hud->items().items().size());
    // A plain pointer into the HUD's item list, valid for as long as m_hud holds the HUD.
    m_item = dynamic_cast<HudFrameTimeItem*>(m_hud->items().items()[0].ptr());
    ASSERT_NE(nullptr, m_item);
    m_target = makeTarget(FrameWidth, FrameHeight);
  }

  void TearDown() override {
    // The view and the HUD go before the base class takes down the device they were made from.
    m_target = nullptr;
    m_hud = nullptr;
    HudDrawFixture::TearDown();
  }

  // One frame whose ring holds `intervals` before the shader runs; the
  // earlier timestamp of the pair reads 0, so this frame's own interval
  // is 0.
  std::vector<HudPixel> frame(const std::vector<float>& intervals, FrameData& data) {
    Rc<VexaCommandList> list = beginList();
    const VexaBuffer& buffer = *m_item->dataBuffer();
    VkCommandBuffer init = list->getCmdBuffer(VexaCmdBuffer::Init);
    const uint64_t zero = 0;
    // The two 8-byte timestamps at the start of the buffer are used in turn. At slot 1 the earlier
    // one is at index 0, at slot 0 it is at index 1.
    const uint32_t previous = (m_item->dataPoint() & 1) ^ 1;
    vkd().vkCmdUpdateBuffer(init, buffer.handle(), buffer.bufferOffset() + 8 * previous, 8, &zero);
    // The intervals start behind the two timestamps, at byte 16, and 420 floats end at byte 1696,
    // where the average follows. A longer vector would overwrite the results.
    vkd().vkCmdUpdateBuffer(init, buffer.handle(), buffer.bufferOffset() + 16, intervals.size() * sizeof(float),
                            intervals.data());
    // Recorded after the seeding, because the shader reads the ring during this HUD frame.
    recordHud(*list, *m_hud, *m_target);

    // Covers the whole layout decoded below, from the timestamps to the end of the texts.
    Rc<VexaBuffer> readback = makeBuffer(2560, VK_BUFFER_USAGE_TRANSFER_DST_BIT,
                                         VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    const VkBufferCopy region = {buffer.bufferOffset(), readback->bufferOffset(), 2560};
    vkd().vkCmdCopyBuffer(list->getCmdBuffer(VexaCmdBuffer::Graphics), buffer.handle(), readback->handle(), 1,
                          &region);
    list->trackResource(readback.ptr(), VexaAccess::Write);
    std::vector<HudPixel> pixels = finish(list, *m_target);

    const auto* bytes = static_cast<const uint8_t*>(readback->mapAddress());
    std::memcpy(data.intervals, bytes + 16, sizeof(data.intervals));
    std::memcpy(&data.average, bytes + 1696, 4);
    std::memcpy(&data.minimum, bytes + 1700, 4);
    std::memcpy(&data.maximum, bytes + 1704, 4);
    std::string* texts[] = {&data.minText, &data.maxText};
    for (uint32_t i = 0; i < 2; i++) {
      uint32_t info[4];
      uint32_t param[4];
      std::memcpy(info, bytes + 1792 + 16 * i, 16);
      std::memcpy(param, bytes + 2048 + 16 * i, 16);
      // The low half holds the text length and the high half the font size, 12.
      const uint32_t length = info[1] & 0xFFFF;
      EXPECT_EQ(16 * i, info[0]);
      EXPECT_EQ(12u, info[1] >> 16);
      EXPECT_EQ(0xFFFFFFFFu, info[3]);
      // Six vertices, two triangles, for each character, drawn as one instance: "16.6 ms" has 7
      // characters and gives 42 vertices.
      EXPECT_EQ(6 * length, param[0]);
      EXPECT_EQ(1u, param[1]);
      *texts[i] = std::string(reinterpret_cast<const char*>(bytes + 2304 + 16 * i), 16);
      // Each text has a field of 16 bytes, and the part behind its length must be blanks: nine of
      // them after "16.6 ms".
      EXPECT_EQ(std::string(16 - length, ' '), texts[i]->substr(length));
      texts[i]->resize(length);
    }
    return pixels;
  }

  test::ScopedEnv m_hudEnv;
  Rc<Hud> m_hud;
  HudFrameTimeItem* m_item = nullptr;
  Rc<VexaImageView> m_target;
};

struct ValueCase {
  const char* name;
  // Slot and value of the one interval that differs from `rest`.
  uint32_t slot;
  float value;
  float rest;
  const char* minText;
  const char* maxText;
};

const ValueCase ValueCases[] = {
    {"a maximum of 16.6", 100, 16.6f, 1.0f, "0.0 ms", "16.6 ms"},
    {"ten seconds", 7, 10000.0f, 0.04f, "0.0 ms", "10000.0 ms"},
    {"rounded to a tenth", 300, 123.46f, 2.0f, "0.0 ms", "123.5 ms"},
};

TEST_F(HudFrameTimeTest, TheComputeShaderReducesTheRingAndWritesTheTexts) {
  FrameData data;
  // Moves the slot to 1, so the cases run on slots 1, 2 and 3. None of these is a slot the table
  // changes.
  draw(*m_hud, *m_target);
  for (const ValueCase& c : ValueCases) {
    SCOPED_TRACE(c.name);
    // Taken before the frame is recorded, as recording moves the slot on.
    const uint32_t slot = m_item->dataPoint();
    std::vector<float> intervals(HudFrameTimeItem::FrameCount, c.rest);
    intervals[c.slot] = c.value;
    frame(intervals, data);
    // This frame's own interval: its earlier timestamp read 0.
    EXPECT_EQ(0.0f, data.intervals[slot]);
    EXPECT_EQ(c.value, data.intervals[c.slot]);
    // This frame's own zero is the smallest value in the ring, whatever the case put there.
    EXPECT_EQ(0.0f, data.minimum);
    EXPECT_EQ(c.value, data.maximum);
    // Two slots don't hold the rest value: the odd one and this frame's zero. In the first case
    // that is (16.6 + 418 * 1.0) / 420, about 1.035.
    EXPECT_NEAR((c.value + c.rest * (HudFrameTimeItem::FrameCount - 2)) / HudFrameTimeItem::FrameCount,
                data.average, 1e-3f);
    EXPECT_EQ(c.minText, data.minText);
    EXPECT_EQ(c.maxText, data.maxText);
  }
}

TEST_F(HudFrameTimeTest, GraphAndLabelsDrawNearTheBottomLeftAndTheSlotWraps) {
  FrameData data;
  std::vector<HudPixel> pixels = draw(*m_hud, *m_target);
  EXPECT_EQ(1u, m_item->dataPoint());

  // The graph's box at (8, -120), 420 x 80, over a dark background; labels
  // and values in the 8 units above it; nothing else.
  uint32_t graph = 0;
  uint32_t text = 0;
  for (uint32_t y = 0; y < FrameHeight; y++) {
    for (uint32_t x = 0; x < FrameWidth; x++) {
      const HudPixel pixel = pixels[y * FrameWidth + x];
      // At a height of 200 the graph covers rows 80 to 159 and the text band rows 60 to 79.
      const bool inGraph = x >= 8 && x < 428 && y >= FrameHeight - 120 && y < FrameHeight - 40;
      const bool inText = x < 428 && y >= FrameHeight - 140 && y < FrameHeight - 120;
      if (inGraph)
        graph += pixel[3] >= 191 ? 1 : 0;
      else if (inText)
        text += pixel[3] > 0 ? 1 : 0;
      else
        ASSERT_EQ((HudPixel{0, 0, 0, 0}), pixel) << x << "," << y;
    }
  }
  // Every pixel of the box must have an alpha of at least 191, about three quarters, so a gap in
  // the background fails here.
  EXPECT_EQ(420u * 80u, graph);
  EXPECT_GT(text, 100u);

  // 419 more frames in one submission end at slot 419; the next writes 0.
  Rc<VexaCommandList> list = beginList();
  // Starts at 1 because the draw above was the first frame; together they make 420, which brings
  // the slot back to 0.
  for (uint32_t i = 1; i < HudFrameTimeItem::FrameCount; i++)
    recordHud(*list, *m_hud, *m_target);
  finish(list, *m_target);
  EXPECT_EQ(0u, m_item->dataPoint());
  std::vector<float> intervals(HudFrameTimeItem::FrameCount, 5.0f);
  frame(intervals, data);
  EXPECT_EQ(0.0f, data.intervals[0]);
  // The last slot keeps its seeded value, so the wrapped frame wrote to slot 0 and not past the
  // end.
  EXPECT_EQ(5.0f, data.intervals[419]);
  EXPECT_EQ(1u, m_item->dataPoint());
}

}  // namespace
}  // namespace vexa::hud
