/*
 * Tests how VexaImage tracks layouts per subresource and how it builds hazard keys. An image holds
 * a single layout until a partial range gets a different one, then keeps a table of entries;
 * layoutTableSize tells the two states apart, with 0 for the single layout. The tests set a layout
 * on one range and read it back through others that overlap it or lie beside it.
 */
#include <gtest/gtest.h>

#include "backend/memory/image.h"
#include "backend/memory/resource_fixture.h"

namespace vexa {
namespace {

using test::LavapipeResourceFixture;

// Returned by getRangeLayout when the entries of the range disagree.
constexpr VkImageLayout Mixed = VexaImage::MixedLayout;
constexpr VkImageLayout ShaderRead = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
constexpr VkImageLayout TransferDst = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;

class ImageLayoutsTest : public LavapipeResourceFixture {};

TEST_F(ImageLayoutsTest, OneMipAloneSwitchesToTheTableAndAWholeImageTransitionBack) {
  Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {64, 64, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 4));
  const VkImageSubresourceRange whole = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 4, 0, 1};
  const VkImageSubresourceRange mip0 = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  const VkImageSubresourceRange mip1 = {VK_IMAGE_ASPECT_COLOR_BIT, 1, 1, 0, 1};

  image->setRangeLayout(whole, ShaderRead);
  EXPECT_EQ(ShaderRead, image->getRangeLayout(mip1));
  EXPECT_EQ(0u, image->layoutTableSize());

  // Changing one mip creates entries for all four mips, and the other three must take over the old
  // shared layout.
  image->setRangeLayout(mip1, TransferDst);
  EXPECT_EQ(Mixed, image->getRangeLayout(whole));
  EXPECT_EQ(ShaderRead, image->getRangeLayout(mip0));
  EXPECT_EQ(TransferDst, image->getRangeLayout(mip1));
  EXPECT_EQ(4u, image->layoutTableSize());
  EXPECT_TRUE(image->isRangeInitialized(whole));

  // A transition of the whole image makes the entries equal, so the table is dropped again.
  image->setRangeLayout(whole, TransferDst);
  EXPECT_EQ(TransferDst, image->getRangeLayout(mip0));
  EXPECT_EQ(0u, image->layoutTableSize());
}

TEST_F(ImageLayoutsTest, UndefinedEntriesAreNotInitialized) {
  Rc<VexaImage> image =
      makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 3));
  image->setRangeLayout({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1, 1}, ShaderRead);
  EXPECT_TRUE(image->isSubresourceInitialized({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1}));
  EXPECT_FALSE(image->isSubresourceInitialized({VK_IMAGE_ASPECT_COLOR_BIT, 0, 2}));
  EXPECT_TRUE(image->isRangeInitialized({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 1, 1}));
  // One undefined layer is enough to make the range count as uninitialized.
  EXPECT_FALSE(image->isRangeInitialized({VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 2}));
  // An empty aspect mask selects no entry, so the result is true although layers 0 and 2 are still
  // undefined.
  EXPECT_TRUE(image->isRangeInitialized({0, 0, 1, 0, 3}));
}

TEST_F(ImageLayoutsTest, DepthAndStencilShareEntries) {
  Rc<VexaImage> image = makeImage(imageInfo(VK_FORMAT_D24_UNORM_S8_UINT, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 2));
  image->setRangeLayout({VK_IMAGE_ASPECT_DEPTH_BIT, 1, 1, 0, 1}, TransferDst);
  EXPECT_EQ(TransferDst, image->getRangeLayout({VK_IMAGE_ASPECT_STENCIL_BIT, 1, 1, 0, 1}));
  EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, image->getRangeLayout({VK_IMAGE_ASPECT_STENCIL_BIT, 0, 1, 0, 1}));
  // One entry per mip, not per aspect: 2 rather than 4, which is why the depth transition shows
  // through the stencil aspect.
  EXPECT_EQ(2u, image->layoutTableSize());
}

TEST_F(ImageLayoutsTest, EachPlaneOfATwoPlaneImageHasItsOwnEntries) {
  Rc<VexaImage> image =
      makeImage(imageInfo(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, {16, 16, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 1, 2));
  image->setRangeLayout({VK_IMAGE_ASPECT_PLANE_1_BIT, 0, 1, 0, 2}, TransferDst);
  // 2 planes times 2 layers. Planes, unlike depth and stencil, don't share entries.
  EXPECT_EQ(4u, image->layoutTableSize());
  EXPECT_EQ(TransferDst, image->getRangeLayout({VK_IMAGE_ASPECT_PLANE_1_BIT, 0, 1, 0, 2}));
  EXPECT_EQ(VK_IMAGE_LAYOUT_UNDEFINED, image->getRangeLayout({VK_IMAGE_ASPECT_PLANE_0_BIT, 0, 1, 0, 2}));
  EXPECT_EQ(Mixed, image->getRangeLayout({VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT, 0, 1, 0, 2}));
}

TEST_F(ImageLayoutsTest, HazardKeysInterleaveTexelsBelowTheLayerAndMip) {
  Rc<VexaImage> flat = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {64, 64, 1}, VK_IMAGE_USAGE_SAMPLED_BIT, 2, 3));
  Rc<VexaImage> volume = makeImage(imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 8}, VK_IMAGE_USAGE_SAMPLED_BIT));
  EXPECT_EQ(1u, flat->computeHazardKey(0, 0, 1, 0, 0));
  EXPECT_EQ(2u, flat->computeHazardKey(0, 0, 0, 1, 0));
  // The bits of x and y alternate with x lowest, so 3 and 3 fill the low four bits.
  EXPECT_EQ(0x0fu, flat->computeHazardKey(0, 0, 3, 3, 0));
  // The subresource, mip * layers + layer = 5, sits from bit 48 up, above the texel bits.
  EXPECT_EQ((uint64_t(1 * 3 + 2) << 48) | 1, flat->computeHazardKey(1, 2, 1, 0, 0));
  // A 3D image interleaves three coordinates, so the lowest bit of z lands on bit 2.
  EXPECT_EQ(4u, volume->computeHazardKey(0, 0, 0, 0, 1));
  EXPECT_EQ(7u, volume->computeHazardKey(0, 0, 1, 1, 1));
}

}  // namespace
}  // namespace vexa
