/*
 * Binds colour and depth targets and checks how clears, pass names and image layouts follow from
 * them. A full clear of a bound target is held back until the pass starts and becomes its load
 * operation, while a partial clear in an open pass is recorded at once. The tests inspect the
 * recorder for the commands used and read the images back for the result. Clearing the recorder
 * after the setup matters, as the counts would otherwise include it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "context_fixture.h"

namespace vexa {
namespace {

using test::RecordedCommand;

constexpr uint32_t TargetSize = 16;


class ContextRenderTargetTest : public test::ContextTest {
protected:
  // Starts from empty targets on each call, so a null view leaves its slot unbound and nothing
  // remains from an earlier bind.
  void bind(const Rc<VexaImageView>& color, const Rc<VexaImageView>& depth) {
    VexaRenderTargets targets;
    targets.color[0].view = color;
    targets.depth.view = depth;
    context().bindRenderTargets(targets, 0);
  }

  // What a draw does before it records: the pass for the bound targets.
  void beginPass() {
    context().updateFramebuffer();
    context().startRenderPass();
  }

  // Sets the view alone; the buffer view stays at its default, which the clears here do not need.
  static VexaAttachment attachmentOf(const Rc<VexaImageView>& view) {
    VexaAttachment attachment;
    attachment.view = view;
    return attachment;
  }
};

TEST_F(ContextRenderTargetTest, ClearsOfBoundTargetsBecomeLoadOperations) {
  Rc<VexaImageView> color = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {TargetSize, TargetSize, 1});
  Rc<VexaImageView> depth = makeTargetView(VK_FORMAT_D32_SFLOAT_S8_UINT, {TargetSize, TargetSize, 1});
  bind(color, depth);
  flush();
  recorder().clear();

  // The white clear is overwritten by the next one before any pass starts, so no white may show up
  // in the pixels.
  context().clearRenderTarget(attachmentOf(color), VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1, 1, 1, 1), 0);
  context().clearRenderTarget(attachmentOf(color), VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0.25f, 0.5f, 0.75f, 1), 0);
  VkClearValue depthValue = {};
  depthValue.depthStencil = {0.5f, 9};
  context().clearRenderTarget(attachmentOf(depth), VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT,
                              depthValue, 0);
  // Up to here the clears are just remembered. A command at this point would mean that one of them
  // had been carried out early.
  EXPECT_TRUE(recorder().commands().empty()) << recorder().summary();
  beginPass();
  context().endRenderPass(false);

  const std::vector<RecordedCommand> passes = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, passes.size()) << "no clear pass: " << recorder().summary();
  ASSERT_EQ(1u, passes[0].colors.size());
  EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].colors[0].loadOp);
  ASSERT_EQ(1u, passes[0].depth.size());
  EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].depth[0].loadOp);
  EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].stencil[0].loadOp);
  // A clear already done by the load operation must not be repeated inside the pass.
  EXPECT_EQ(0u, recorder().count("vkCmdClearAttachments"));

  const std::vector<uint8_t> pixels = readBack(*color->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  for (uint32_t i = 0; i < TargetSize * TargetSize; i++) {
    // In 8 bits, 0.25 is 63.75, 0.5 is 127.5 and 0.75 is 191.25; the tolerance of 1 allows for
    // either rounding.
    ASSERT_NEAR(64, pixels[4 * i], 1) << i;
    ASSERT_NEAR(128, pixels[4 * i + 1], 1) << i;
    ASSERT_NEAR(191, pixels[4 * i + 2], 1) << i;
    ASSERT_EQ(255, pixels[4 * i + 3]) << i;
  }
  const std::vector<uint8_t> stencil = readBack(*depth->image(), VK_IMAGE_ASPECT_STENCIL_BIT);
  EXPECT_EQ(std::vector<uint8_t>(TargetSize * TargetSize, 9), stencil);
}

TEST_F(ContextRenderTargetTest, ARegionClearInsideThePassIsOneAttachmentClear) {
  Rc<VexaImageView> color = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {TargetSize, TargetSize, 1});
  bind(color, nullptr);
  beginPass();
  recorder().clear();
  // Covers pixels 2 to 5 in both directions. A load operation would clear the whole render area,
  // and the pass has already begun, so the clear goes into it as a command.
  context().clearImageView(color, {2, 2, 0}, {4, 4, 1}, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0, 1, 0, 1));
  EXPECT_EQ(1u, recorder().count("vkCmdClearAttachments")) << recorder().summary();
  EXPECT_EQ(0u, recorder().count("vkCmdBeginRendering")) << "the pass goes on";
  const std::vector<uint8_t> pixels = readBack(*color->image(), VK_IMAGE_ASPECT_COLOR_BIT);
  // Pixel (2, 2) is the first one inside the region, with its green at byte (2 * 16 + 2) * 4 + 1 =
  // 137. Pixel (1, 1) lies just outside and has to keep the zero green it started with.
  EXPECT_EQ(255, pixels[(2 * TargetSize + 2) * 4 + 1]);
  EXPECT_EQ(0, pixels[(1 * TargetSize + 1) * 4 + 1]);
}

TEST_F(ContextRenderTargetTest, PassesAreNamedAfterTheirAttachments) {
  Rc<VexaImageView> color = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {TargetSize, TargetSize, 1});
  Rc<VexaImageView> depth = makeTargetView(VK_FORMAT_D32_SFLOAT_S8_UINT, {TargetSize, TargetSize, 1});
  recorder().clear();
  bind(color, depth);
  beginPass();
  context().endRenderPass(false);
  // Unbinding both targets changes the framebuffer, so the next pass gets a name without
  // attachments.
  bind(nullptr, nullptr);
  beginPass();
  context().endRenderPass(false);

  std::vector<std::string> names;
  for (const RecordedCommand& command : recorder().named("vkCmdBeginDebugUtilsLabelEXT")) {
    if (command.label.find(" pass ") != std::string::npos)
      names.push_back(command.label);
  }
  // Colour targets are listed by slot number and the depth target after "DS:". The names come from
  // the images themselves, so the test holds whatever names the fixture gives them.
  const std::string expected = std::string("Render pass 1 (0: ") + color->image()->getDebugName() +
                               ", DS:" + depth->image()->getDebugName() + ")";
  EXPECT_EQ((std::vector<std::string>{expected, "Render pass 2 (No attachments)"}), names);
}

TEST_F(ContextRenderTargetTest, ALentListFindsRenderedTargetsAtRest) {
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {TargetSize, TargetSize, 1},
                                       VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
                                           VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT);
  Rc<VexaImage> image = makeLayoutedImage(info);
  context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
  Rc<VexaImageView> view = targetViewOf(image);
  bind(view, nullptr);
  context().clearRenderTarget(attachmentOf(view), VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1, 0, 0, 1), 0);
  // The pass is left open on purpose: lending the list has to end it and bring the target into its
  // resting layout.
  beginPass();
  const VkImageSubresourceRange whole = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  // While the pass is open the image is tracked in the attachment layout, which gives the later
  // check a real transition to observe.
  EXPECT_EQ(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, image->getRangeLayout(whole));

  // The swap-chain blitter samples what it borrows without a barrier of
  // its own.
  Rc<VexaCommandList> lent = context().beginExternalRendering();
  EXPECT_EQ(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, image->getRangeLayout(whole));
  const std::vector<uint8_t> pixels = readBack(*image, VK_IMAGE_ASPECT_COLOR_BIT);
  // Red at full value shows that the clear held back for the pass was carried out.
  EXPECT_EQ(255, pixels[0]);
}

}  // namespace
}  // namespace vexa
