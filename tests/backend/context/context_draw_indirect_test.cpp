/*
 * Draws from argument records in a bound buffer slice and checks how many of them reach the Vulkan
 * calls. The fixture writes ten records and two counts, then wraps five indirect draw entries so
 * that the tests can read call totals and, for the two non-indexed record draws, the count passed.
 * A test binds its slices before it draws, because argument and count offsets are measured against
 * them.
 */
#include <gtest/gtest.h>

#include "context_colour_draw_fixture.h"

namespace vexa {
namespace {

constexpr uint32_t Stride = 32;
constexpr uint32_t Records = 10;
// Room for four records of stride 32: three strides and one record.
constexpr VkDeviceSize Room = 3 * Stride + sizeof(VkDrawIndirectCommand);

// The triangle drawn from argument records of the bound argument buffer.
class ContextDrawIndirectTest : public test::ContextColourDrawTest {
protected:
  void SetUp() override {
    ContextColourDrawTest::SetUp();
    // A fatal failure in the base SetUp only leaves that function, so without this check the code
    // below would run on a half-made fixture.
    if (HasFatalFailure())
      return;
    uint32_t words[Records * Stride / 4] = {};
    // Record i starts at word i * 8, as a stride of 32 bytes is 8 words. It asks for 3 vertices
    // and 1 instance, and the zeroed words give first vertex and first instance 0.
    for (uint32_t i = 0; i < Records; i++) {
      words[i * Stride / 4] = 3;
      words[i * Stride / 4 + 1] = 1;
    }
    m_arguments = hostBuffer(sizeof(words), VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, words);
    // Tests bind the slice that starts at byte 4, so count offset 0 finds the 10 and not the
    // leading 0.
    const uint32_t counts[2] = {0, Records};
    m_counts = hostBuffer(sizeof(counts), VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT, counts);
    spy().wrap<&VexaDeviceFunctions::vkCmdDrawIndirect>();
    spy().wrap<&VexaDeviceFunctions::vkCmdDrawIndirectCount>();
    spy().wrap<&VexaDeviceFunctions::vkCmdDrawIndexedIndirect>();
    spy().wrap<&VexaDeviceFunctions::vkCmdDrawIndexedIndirectCount>();
    spy().wrap<&VexaDeviceFunctions::vkCmdDrawIndirectByteCountEXT>();
    spy().onCall<&VexaDeviceFunctions::vkCmdDrawIndirect>(
        [this](VkCommandBuffer, VkBuffer, VkDeviceSize, uint32_t count, uint32_t) { m_drawCounts.push_back(count); });
    spy().onCall<&VexaDeviceFunctions::vkCmdDrawIndirectCount>(
        [this](VkCommandBuffer, VkBuffer, VkDeviceSize, VkBuffer, VkDeviceSize, uint32_t maxCount, uint32_t) {
          m_drawCounts.push_back(maxCount);
        });
  }

  void TearDown() override {
    m_arguments = nullptr;
    m_counts = nullptr;
    ContextColourDrawTest::TearDown();
  }

  // Sums all the wrapped entries, so a draw that goes out through an unexpected one is still
  // noticed.
  uint32_t indirectCalls() {
    return spy().calls<&VexaDeviceFunctions::vkCmdDrawIndirect>() +
           spy().calls<&VexaDeviceFunctions::vkCmdDrawIndirectCount>() +
           spy().calls<&VexaDeviceFunctions::vkCmdDrawIndexedIndirect>() +
           spy().calls<&VexaDeviceFunctions::vkCmdDrawIndexedIndirectCount>() +
           spy().calls<&VexaDeviceFunctions::vkCmdDrawIndirectByteCountEXT>();
  }

  Rc<VexaBuffer> m_arguments;
  Rc<VexaBuffer> m_counts;
  std::vector<uint32_t> m_drawCounts;
};

TEST_F(ContextDrawIndirectTest, DrawsTheRecordsThatFitTheArgumentSlice) {
  // The slice is 112 bytes long. Record 3 starts at 96 and ends at 112, while record 4 would start
  // at 128, so both calls must lower 10 to 4.
  context().bindDrawBuffers({m_arguments, 0, Room}, {m_counts, 4, 4});
  context().drawIndirect(0, Records, Stride, false);
  context().drawIndirectCount(0, 0, Records, Stride);
  EXPECT_EQ((std::vector<uint32_t>{4, 4}), m_drawCounts);
  // The triangle's centroid pixel shows the mean of its vertex colours.
  const uint32_t centroid = readTarget()[24 * Size + 32];
  EXPECT_NE(0xff404040u, centroid);
  EXPECT_EQ(0xffu, centroid >> 24);
}

// Arguments, counts or counters past their slice are never read: such
// draws record nothing at all.
TEST_F(ContextDrawIndirectTest, ArgumentsPastTheirSliceDrawNothing) {
  context().bindDrawBuffers({m_arguments, 0, Room}, {m_counts, 4, 4});
  struct Case {
    const char* name;
    std::function<void()> draw;
  };
  // Each offset just misses: 97 + 16 and 93 + 20 both give 113 against 112 bytes, and 1 + 4 gives
  // 5 against a count slice of 4. The wrapping offset plus 16 would come to 7 in 64 bits and seem
  // to fit.
  const Case cases[] = {
      {"offset + 16 past the slice", [&] { context().drawIndirect(Room - 15, 1, Stride, false); }},
      {"indexed record past the slice", [&] { context().drawIndexedIndirect(Room - 19, 1, Stride, true); }},
      {"offset wrapping around", [&] { context().drawIndirect(~VkDeviceSize(0) - 8, 2, Stride, false); }},
      {"no records", [&] { context().drawIndirect(0, 0, Stride, false); }},
      {"countOffset + 4 past the count slice", [&] { context().drawIndirectCount(0, 1, Records, Stride); }},
      {"indexed countOffset + 4 past", [&] { context().drawIndexedIndirectCount(0, 4, Records, Stride); }},
      {"maximum count 0", [&] { context().drawIndirectCount(0, 0, 0, Stride); }},
      {"counterOffset + 4 past the counter", [&] { context().drawIndirectXfb(1, 16, 0); }},
  };
  // The total is not reset between cases, so one stray call fails the later cases too; the first
  // name reported is the one to look at.
  for (const Case& c : cases) {
    c.draw();
    EXPECT_EQ(0u, indirectCalls()) << c.name;
  }
  // The arguments stay valid here, which leaves the absent second slice as the reason to draw
  // nothing.
  context().bindDrawBuffers({m_arguments, 0, Room}, {});
  context().drawIndirectXfb(0, 16, 0);
  EXPECT_EQ(0u, indirectCalls()) << "no counter buffer";
  context().drawIndirectCount(0, 0, Records, Stride);
  EXPECT_EQ(0u, indirectCalls()) << "no count buffer";
}

}  // namespace
}  // namespace vexa
