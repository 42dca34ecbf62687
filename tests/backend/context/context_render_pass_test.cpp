/*
 * Starts and ends render passes without drawing and checks what gets recorded around them. Passes
 * open through updateFramebuffer() followed by startRenderPass(), and close explicitly, at a
 * graphics barrier or with the list. The first tests look at pass counts, labels and debug
 * regions. The parameterised test builds a target from a table entry, defers a clear on it and
 * compares the structures chained to the recorded pass, then reads the pixels back to show that
 * the clear ran.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

class ContextRenderPassTest : public test::ContextTest {
protected:
  // What a draw does before it records: the pass for the bound targets.
  void beginPass() {
    // Brings the framebuffer in line with the bound targets first, because the pass is started
    // from it.
    context().updateFramebuffer();
    context().startRenderPass();
  }

  std::vector<std::string> passLabels() const {
    std::vector<std::string> names;
    for (const RecordedCommand& command : m_recorder->named("vkCmdBeginDebugUtilsLabelEXT")) {
      // Debug regions use the same command, so labels are told apart by their text: "Render pass 1
      // (No attachments)" matches and "outer" does not.
      if (command.label.find(" pass ") != std::string::npos)
        names.push_back(command.label);
    }
    return names;
  }
};

TEST_F(ContextRenderPassTest, APassWithoutAttachmentsIsNamedSo) {
  beginPass();
  EXPECT_TRUE(context().flags().test(VexaContextFlag::RenderPassActive));
  // The pass is still open, so this call must not begin another. Three calls of beginPass() thus
  // give two passes, numbered 1 and 2.
  beginPass();
  context().endRenderPass(false);
  beginPass();
  context().endRenderPass(false);
  EXPECT_EQ(2u, recorder().count("vkCmdBeginRendering")) << "a started pass goes on";
  EXPECT_EQ(2u, recorder().count("vkCmdEndRendering"));
  EXPECT_EQ((std::vector<std::string>{"Render pass 1 (No attachments)", "Render pass 2 (No attachments)"}),
            passLabels());
}

TEST_F(ContextRenderPassTest, AGraphicsBarrierWithoutStagesOnlyEndsThePass) {
  beginPass();
  recorder().clear();
  // With empty stage and access masks there is nothing to synchronise, but the pass still has to
  // end.
  context().emitGraphicsBarrier(0, 0, 0, 0);
  EXPECT_FALSE(context().flags().test(VexaContextFlag::RenderPassActive));
  EXPECT_EQ(1u, recorder().count("vkCmdEndRendering"));
  EXPECT_EQ(0u, recorder().count("vkCmdPipelineBarrier2")) << recorder().summary();
}

TEST_F(ContextRenderPassTest, OpenRegionsCloseWithTheListAndOpenAgainOnTheNext) {
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = "outer";
  context().pushDebugRegion(label, VexaDebugRegionKind::External);
  beginPass();
  // Drops the label recorded by the push itself, so an "outer" found later was written by the
  // flush.
  recorder().clear();
  flush();
  size_t reopened = 0;
  for (const RecordedCommand& command : recorder().named("vkCmdBeginDebugUtilsLabelEXT"))
    reopened += command.label == "outer";
  EXPECT_EQ(1u, reopened) << recorder().summary();
  // Closing the outer region keeps nothing else open.
  context().popDebugRegion(VexaDebugRegionKind::External);
  // No region is open at this second pop, and the context has to accept that.
  context().popDebugRegion(VexaDebugRegionKind::External);
}

// What a pass chains to its attachments, by the usage of the images and
// of their views: a feedback loop only for a view Vulkan lets loop back
// (also sampled or an input attachment), attachment flags on every colour
// attachment, local-read access control when a colour image is an input
// attachment.
struct AttachmentChainCase {
  const char* name;
  VkFormat format;
  // Usage beyond the attachment and transfer bits, which chainTarget() adds itself.
  VkImageUsageFlags imageUsage;
  // Usage beyond the attachment bit. It stays within the usage of the image, as Vulkan requires of
  // a view.
  VkImageUsageFlags viewUsage;
  // Empty when no feedback loop structure is expected in the chain, which differs from one that is
  // present and holds VK_FALSE.
  std::optional<VkBool32> feedbackLoop;
  VkRenderingFlags renderingFlags;
};

constexpr VkImageUsageFlags FeedbackLoop = VK_IMAGE_USAGE_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
constexpr VkImageUsageFlags Sampled = VK_IMAGE_USAGE_SAMPLED_BIT;
constexpr VkImageUsageFlags InputAttachment = VK_IMAGE_USAGE_INPUT_ATTACHMENT_BIT;

// Image and view usage vary separately to show which of them decides. A loop on the image alone
// chains nothing, nor does a view with the loop bit but no way to read. For local read the image
// decides: "ColourInput" expects the rendering flag although its view is a plain attachment.
const AttachmentChainCase AttachmentChainCases[] = {
    {"PlainColour", VK_FORMAT_R8G8B8A8_UNORM, Sampled, 0, std::nullopt, 0},
    {"ColourLoop", VK_FORMAT_R8G8B8A8_UNORM, Sampled | FeedbackLoop, Sampled | FeedbackLoop, VK_TRUE, 0},
    {"ColourLoopViewOnlyAttachment", VK_FORMAT_R8G8B8A8_UNORM, Sampled | FeedbackLoop, 0, std::nullopt, 0},
    {"ColourLoopViewWithoutRead", VK_FORMAT_R8G8B8A8_UNORM, Sampled | FeedbackLoop, FeedbackLoop, std::nullopt, 0},
    {"ColourInputLoop", VK_FORMAT_R8G8B8A8_UNORM, InputAttachment | FeedbackLoop, InputAttachment | FeedbackLoop,
     VK_TRUE, VK_RENDERING_LOCAL_READ_CONCURRENT_ACCESS_CONTROL_BIT_KHR},
    {"ColourInput", VK_FORMAT_R8G8B8A8_UNORM, InputAttachment, 0, std::nullopt,
     VK_RENDERING_LOCAL_READ_CONCURRENT_ACCESS_CONTROL_BIT_KHR},
    {"DepthLoop", VK_FORMAT_D32_SFLOAT_S8_UINT, Sampled | FeedbackLoop, Sampled | FeedbackLoop, VK_TRUE, 0},
    {"PlainDepth", VK_FORMAT_D32_SFLOAT_S8_UINT, Sampled, 0, std::nullopt, 0},
};

class ContextAttachmentChainTest : public ContextRenderPassTest,
                                   public testing::WithParamInterface<AttachmentChainCase> {
protected:
  static constexpr VkExtent3D Extent = {8, 8, 1};

  // Creates an image for the case and returns a view of its first mip and layer, with the
  // attachment usage and layout that suit colour or depth.
  Rc<VexaImageView> chainTarget(const AttachmentChainCase& c, bool depth) {
    const VkImageUsageFlags attachment =
        depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    VexaImageCreateInfo info = imageInfo(
        c.format, Extent, attachment | VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | c.imageUsage);
    info.debugName = c.name;
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    VexaImageViewKey key;
    key.viewType = VK_IMAGE_VIEW_TYPE_2D;
    key.usage = attachment | c.viewUsage;
    key.format = c.format;
    key.layout = depth ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL : VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    // Taken from the format, so a depth-stencil view covers both aspects and the clear reaches
    // depth and stencil alike.
    key.aspects = image->formatInfo()->aspectMask;
    key.mipCount = 1;
    key.layerCount = 1;
    // The local image reference ends here; the test gets back to the image through the view.
    return image->getOrCreateView(key);
  }
};

TEST_P(ContextAttachmentChainTest, PassChainsWhatTheDeviceAndViewAllow) {
  const VexaDeviceFeatures& features = device().features();
  // The expected chains assume all three features together, so a device that lacks one of them
  // cannot be held to the table.
  if (!features.khrUnifiedImageLayouts.unifiedImageLayouts || !features.khrMaintenance10.maintenance10 ||
      !features.khrDynamicRenderingLocalRead.dynamicRenderingLocalRead)
    GTEST_SKIP() << "the device lacks unified image layouts, maintenance10 or dynamic-rendering local read";
  const AttachmentChainCase& c = GetParam();
  const bool depth = c.format == VK_FORMAT_D32_SFLOAT_S8_UINT;
  Rc<VexaImageView> view = chainTarget(c, depth);
  VexaRenderTargets targets;
  (depth ? targets.depth : targets.color[0]).view = view;
  context().bindRenderTargets(targets, 0);
  // A clear folded into the pass shows the chained pass ran.
  VkClearValue value = {};
  // VkClearValue is a union, so just the member that fits the format is filled in.
  if (depth)
    value.depthStencil = {0.25f, 7};
  else
    value.color = {{0.0f, 1.0f, 0.0f, 1.0f}};
  // Has to come before the pass starts, since the clear becomes the load operation of its
  // attachment.
  context().deferClear(view, view->aspects(), value);
  beginPass();
  context().endRenderPass(false);

  const std::vector<RecordedCommand> passes = recorder().named("vkCmdBeginRendering");
  // A second pass here would mean that the clear had been given a pass of its own.
  ASSERT_EQ(1u, passes.size()) << recorder().summary();
  const RecordedCommand& pass = passes[0];
  EXPECT_EQ(c.renderingFlags, pass.renderingFlags);
  if (depth) {
    ASSERT_TRUE(pass.colors.empty());
    ASSERT_EQ(1u, pass.depth.size());
    ASSERT_EQ(1u, pass.stencil.size());
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, pass.depth[0].loadOp);
    EXPECT_EQ(c.feedbackLoop, pass.depth[0].feedbackLoop);
    // Depth and stencil are separate attachment structures in Vulkan, so the loop has to be
    // chained to both.
    EXPECT_EQ(c.feedbackLoop, pass.stencil[0].feedbackLoop);
    EXPECT_EQ(std::nullopt, pass.depth[0].flags) << "attachment flags are for colour attachments";
    EXPECT_EQ(std::vector<uint8_t>(Extent.width * Extent.height, 7),
              readBack(*view->image(), VK_IMAGE_ASPECT_STENCIL_BIT));
  } else {
    ASSERT_EQ(1u, pass.colors.size());
    EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, pass.colors[0].loadOp);
    EXPECT_EQ(c.feedbackLoop, pass.colors[0].feedbackLoop);
    // An optional holding 0 means the flags structure is chained with no flag set; an empty one
    // would mean it is absent.
    EXPECT_EQ(std::optional<VkRenderingAttachmentFlagsKHR>(0), pass.colors[0].flags);
    const std::vector<uint8_t> pixels = readBack(*view->image(), VK_IMAGE_ASPECT_COLOR_BIT);
    // Four bytes per pixel in R, G, B, A order, so pixel i starts at byte 4 * i and green reads 0,
    // 255, 0, 255.
    for (uint32_t i = 0; i < Extent.width * Extent.height; i++)
      ASSERT_EQ((std::vector<uint8_t>{0, 255, 0, 255}),
                std::vector<uint8_t>(pixels.begin() + 4 * i, pixels.begin() + 4 * i + 4))
          << i;
  }
}

// GoogleTest puts this name into the test name, so case names must be unique and free of spaces.
INSTANTIATE_TEST_SUITE_P(Cases, ContextAttachmentChainTest, testing::ValuesIn(AttachmentChainCases),
                         [](const testing::TestParamInfo<AttachmentChainCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexa
