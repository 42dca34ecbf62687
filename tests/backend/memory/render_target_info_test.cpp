/*
 * Builds sets of colour and depth attachments from lavapipe images and checks what
 * VexaRenderTargetInfo derives from them: the attachment order, the sample count, the common
 * region, lookup by view and the writable aspects. The fixture's helpers create an image and a
 * view key, and the tests put the resulting views into VexaRenderTargets slots before constructing
 * the info. The last test also reads the bit fields of the packed format key.
 */
#include "backend/memory/render_target_info.h"

#include <gtest/gtest.h>

#include "backend/memory/image.h"
#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

class RenderTargetInfoTest : public LavapipeResourceFixture {
protected:
  // Each call creates a new image, so two calls with equal arguments give views of different
  // images. The lookup test relies on this for its negative case.
  Rc<VexaImageView> colorView(VkExtent3D extent, uint32_t mip = 0,
                              VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT, uint32_t mips = 1) {
    VexaImageCreateInfo info =
        imageInfo(VK_FORMAT_R8G8B8A8_UNORM, extent, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, mips);
    info.sampleCount = samples;
    return makeImage(info)->getOrCreateView(key(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, mip,
                                                VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, VK_IMAGE_LAYOUT_UNDEFINED));
  }

  Rc<VexaImage> depthImage(VkSampleCountFlagBits samples = VK_SAMPLE_COUNT_1_BIT) {
    VexaImageCreateInfo info =
        imageInfo(VK_FORMAT_D24_UNORM_S8_UINT, {64, 64, 1}, VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    info.sampleCount = samples;
    return makeImage(info);
  }

  static VexaImageViewKey key(VkFormat format, VkImageAspectFlags aspects, uint32_t mip, VkImageUsageFlags usage,
                              VkImageLayout layout) {
    VexaImageViewKey result;
    result.viewType = VK_IMAGE_VIEW_TYPE_2D;
    result.usage = usage;
    result.format = format;
    result.layout = layout;
    result.aspects = aspects;
    // The index is narrowed to eight bits, so a mip above 255 would wrap.
    result.mipIndex = uint8_t(mip);
    result.mipCount = 1;
    result.layerCount = 1;
    return result;
  }

  static VexaImageViewKey depthKey(VkImageLayout layout) {
    return key(VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0,
               VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT, layout);
  }
};

TEST_F(RenderTargetInfoTest, ListsColoursAscendingThenDepthWithTheLastSampleCount) {
  VexaRenderTargets colours;
  // Slot 5 is filled before slot 2 to show that the order follows the slot number, not the
  // assignment. The differing sample counts show which attachment decides: slot 5, the last one
  // listed.
  colours.color[5].view = colorView({64, 64, 1}, 0, VK_SAMPLE_COUNT_4_BIT);
  colours.color[2].view = colorView({64, 64, 1});
  VexaRenderTargetInfo a(colours, {4096, 4096, 16});
  ASSERT_EQ(2u, a.attachmentCount());
  EXPECT_EQ(2, a.attachmentIndex(0));
  EXPECT_EQ(5, a.attachmentIndex(1));
  EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, a.sampleCount());

  VexaRenderTargets withDepth;
  withDepth.color[0].view = colorView({64, 64, 1}, 0, VK_SAMPLE_COUNT_4_BIT);
  withDepth.depth.view = depthImage()->getOrCreateView(depthKey(VK_IMAGE_LAYOUT_UNDEFINED));
  VexaRenderTargetInfo b(withDepth, {4096, 4096, 16});
  ASSERT_EQ(2u, b.attachmentCount());
  EXPECT_EQ(0, b.attachmentIndex(0));
  // Depth has no colour slot and reports -1. It is listed last, so its single sample replaces the
  // 4 of the colour attachment.
  EXPECT_EQ(-1, b.attachmentIndex(1));
  EXPECT_EQ(VK_SAMPLE_COUNT_1_BIT, b.sampleCount());

  EXPECT_EQ(0u, VexaRenderTargetInfo().attachmentCount());
}

TEST_F(RenderTargetInfoTest, TheRegionIsWhatEveryAttachmentCovers) {
  VexaRenderTargets targets;
  // Mip 1 of a 64x32 image is 32x16. Against 16x64 the smaller width and the smaller height are
  // both 16, so the region is 16x16 and neither view has exactly that extent.
  targets.color[0].view = colorView({64, 32, 1}, 1, VK_SAMPLE_COUNT_1_BIT, 2);
  targets.color[1].view = colorView({16, 64, 1});
  VexaRenderTargetInfo info(targets, {4096, 4096, 16});
  EXPECT_EQ(16u, info.extent().width);
  EXPECT_EQ(16u, info.extent().height);
  EXPECT_EQ(1u, info.extent().depth);
  EXPECT_FALSE(info.matchesViewExtent(targets.color[1].view.ptr()));
  EXPECT_FALSE(info.matchesViewExtent(targets.color[0].view.ptr()));
  // This view is not an attachment; its extent alone makes it match.
  EXPECT_TRUE(info.matchesViewExtent(colorView({16, 16, 1}).ptr()));
}

TEST_F(RenderTargetInfoTest, FindsAnAttachmentThroughAnotherViewOfTheSameRange) {
  VexaRenderTargets targets;
  targets.color[3].view = colorView({32, 32, 1});
  VexaRenderTargetInfo info(targets, {4096, 4096, 1});
  VexaImage* image = targets.color[3].view->image();
  Rc<VexaImageView> sampled = image->getOrCreateView(
      key(VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_GENERAL));
  EXPECT_NE(sampled, targets.color[3].view);
  // The result is the position in the attachment list, 0 here, not colour slot 3.
  EXPECT_EQ(0, info.findAttachmentIndex(sampled.ptr()));
  EXPECT_EQ(-1, info.findAttachmentIndex(colorView({32, 32, 1}).ptr()));
}

TEST_F(RenderTargetInfoTest, ADepthReadOnlyLayoutWritesOnlyStencilAndPacksReadOnlyDepth) {
  VexaRenderTargets targets;
  targets.depth.view = depthImage()->getOrCreateView(depthKey(VK_IMAGE_LAYOUT_DEPTH_READ_ONLY_STENCIL_ATTACHMENT_OPTIMAL));
  targets.color[1].view = colorView({64, 64, 1});
  VexaRenderTargetInfo info(targets, {4096, 4096, 1});

  // Starting with every bit set proves that the call writes the result even when it returns false.
  // Index 1 is the depth attachment, as the colour from slot 1 is listed first.
  VkImageAspectFlags writable = ~0u;
  EXPECT_FALSE(info.attachmentWritableAspects(1, VK_IMAGE_ASPECT_DEPTH_BIT, writable));
  EXPECT_EQ(0u, writable);
  EXPECT_TRUE(info.attachmentWritableAspects(1, VK_IMAGE_ASPECT_STENCIL_BIT, writable));
  EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT), writable);

  const uint64_t key = targets.packAttachmentFormats();
  // Slot 1 occupies bits 7 to 13, seven bits above the empty slot 0, which reads as 0.
  EXPECT_EQ(uint64_t(VK_FORMAT_R8G8B8A8_UNORM), (key >> 7) & 0x7f);
  EXPECT_EQ(0u, key & 0x7f);
  EXPECT_EQ(6u, (key >> 56) & 7);
  // The mask covers bits 61 to 63, so this also checks that 61 and 63 are clear.
  EXPECT_EQ(uint64_t(1) << 62, key & (uint64_t(7) << 61));
}

}  // namespace
}  // namespace vexa
