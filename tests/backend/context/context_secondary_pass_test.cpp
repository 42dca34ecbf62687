#include <gtest/gtest.h>

#include "context_bind_fixture.h"
#include "context_colour_draw_fixture.h"

namespace vexa {
namespace {

constexpr uint32_t Grey = 0xff404040;
constexpr uint32_t Orange = 0xff0080ff;
constexpr VkRect2D Touched = {{10, 10}, {40, 30}};

// Direct and secondary mode (forced through the tiler option) must draw the
// same pixels; the secondary mode begins the pass with what it used.
class ContextSecondaryPassTest : public test::ContextColourDrawTest, public testing::WithParamInterface<bool> {
protected:
  ContextSecondaryPassTest() {
    if (GetParam())
      m_options += ";vexa.tilerMode=True";
  }

  // A triangle over the whole target in one colour, cut by the scissor.
  void drawOrangeInto(const VkRect2D& scissor) {
    drawCover({{0.0f, 0.0f, float(Size), float(Size), 0.0f, 1.0f}, scissor});
  }
};

TEST_P(ContextSecondaryPassTest, APassStoresOnlyWhatItWroteWithinTheAreaItTouched) {
  Rc<VexaImageView> second = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {Size, Size, 1});
  VexaRenderTargets targets;
  targets.color[0].view = m_targetView;
  targets.color[1].view = second;
  context().bindRenderTargets(targets, 0);
  drawOrangeInto(Touched);
  const std::vector<uint32_t> texels = readTarget();

  const std::vector<test::RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, begins.size()) << recorder().summary();
  const test::RecordedCommand& begin = begins[0];
  ASSERT_EQ(2u, begin.colors.size());
  if (GetParam()) {
    EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, begin.colors[0].storeOp);
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_NONE_KHR, begin.colors[1].loadOp);
    EXPECT_EQ(VK_ATTACHMENT_STORE_OP_NONE, begin.colors[1].storeOp);
    EXPECT_EQ(Touched.offset.x, begin.rects[0].offset.x);
    EXPECT_EQ(Touched.offset.y, begin.rects[0].offset.y);
    EXPECT_EQ(Touched.extent.width, begin.rects[0].extent.width);
    EXPECT_EQ(Touched.extent.height, begin.rects[0].extent.height);
  } else {
    EXPECT_EQ(VK_ATTACHMENT_STORE_OP_STORE, begin.colors[1].storeOp);
    EXPECT_EQ(Size, begin.rects[0].extent.width);
  }
  EXPECT_EQ(1u, begin.count);

  for (uint32_t y = 0; y < Size; y++) {
    for (uint32_t x = 0; x < Size; x++) {
      const bool inside = x >= 10 && x < 50 && y >= 10 && y < 40;
      ASSERT_EQ(inside ? Orange : Grey, texels[y * Size + x]) << x << ", " << y;
    }
  }
}

// A clear of the target that waits while the pass is still open makes
// storing what the pass drew pointless.
TEST_P(ContextSecondaryPassTest, AClearWaitingForTheNextPassDropsTheStore) {
  drawOrangeInto({{0, 0}, {Size, Size}});
  context().deferClear(m_targetView, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0, 0, 1, 1));
  const std::vector<uint8_t> bytes = readBack(*m_target, VK_IMAGE_ASPECT_COLOR_BIT);
  const std::vector<test::RecordedCommand> begins = recorder().named("vkCmdBeginRendering");
  ASSERT_FALSE(begins.empty());
  // A direct pass began before the clear was known.
  EXPECT_EQ(GetParam() ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE, begins[0].colors[0].storeOp);
  const size_t at = (20 * Size + 20) * 4;
  EXPECT_EQ((std::vector<uint8_t>{0, 0, 255, 255}), std::vector<uint8_t>(bytes.begin() + at, bytes.begin() + at + 4));
}

INSTANTIATE_TEST_SUITE_P(Modes, ContextSecondaryPassTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Secondary" : "Direct"; });

// Descriptor buffers with passes in secondary buffers: a secondary cannot
// bind another descriptor buffer, so the draw that needs one ends the pass
// and goes into the next.
class ContextSecondaryRangeTest : public test::ContextBindTest {
protected:
  ContextSecondaryRangeTest() {
    m_options = "vexa.enableDescriptorHeap=False;vexa.enableGraphicsPipelineLibrary=False;vexa.tilerMode=True";
  }
};

TEST_F(ContextSecondaryRangeTest, ADrawThatNeedsAnotherDescriptorBufferMovesToANewPass) {
  ASSERT_EQ(VexaBindingModel::DescriptorBuffer, device().bindingModel());
  drawOnce();
  VexaCommandList& list = *context().commandList();
  const VkDeviceAddress buffer = list.descriptorRange()->bufferIdentity();
  // Every range of the buffer in use, the last one full.
  for (uint32_t i = 1; i < VexaResourceDescriptorHeap<VexaDevice>::RangesPerBuffer; i++) {
    ASSERT_TRUE(list.nextResourceDescriptorRange());
    ASSERT_EQ(buffer, list.descriptorRange()->bufferIdentity());
  }
  list.descriptorRange()->allocated = list.descriptorRange()->size();

  context().bindResourceImageView(ViewSlot, m_textures[1]);
  drawOnce();
  EXPECT_NE(buffer, list.descriptorRange()->bufferIdentity());
  expectTexels(1, 0);
  // A pass in a secondary buffer begins on the primary when it ends.
  EXPECT_EQ(2u, recorder().count("vkCmdBeginRendering")) << recorder().summary();
  EXPECT_EQ(2u, recorder().count("vkCmdDraw"));
}

}  // namespace
}  // namespace vexa
