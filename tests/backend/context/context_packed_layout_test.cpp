#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "backend/context/context_packed_layout.h"

namespace vexa {
namespace {

struct PackedCase {
  const char* name;
  VkImageType type;
  VkExtent3D imageExtent;
  uint32_t layers;
  VkExtent3D extent;
  VkDeviceSize rowAlignment;
  VkDeviceSize sliceAlignment;
  // Per region: buffer offset, row length, image height, layer count.
  std::vector<std::array<uint64_t, 4>> regions;
  VkDeviceSize byteSize;
};

class PackedRegionsTest : public testing::TestWithParam<PackedCase> {};

TEST_P(PackedRegionsTest, PlacesRegionsInTheBuffer) {
  const PackedCase& c = GetParam();
  VexaPackedCopy copy;
  copy.format = findFormatInfo(VK_FORMAT_R8G8B8A8_UNORM);
  copy.imageType = c.type;
  copy.imageExtent = c.imageExtent;
  copy.subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, c.layers};
  copy.extent = c.extent;
  copy.bufferOffset = 16;
  copy.rowAlignment = c.rowAlignment;
  copy.sliceAlignment = c.sliceAlignment;
  const VexaPackedRegions walk = walkPackedRegions(copy);
  ASSERT_EQ(c.regions.size(), walk.regions.size());
  for (size_t i = 0; i < c.regions.size(); i++) {
    const VkBufferImageCopy2& r = walk.regions[i];
    EXPECT_EQ(c.regions[i], (std::array<uint64_t, 4>{r.bufferOffset - 16, r.bufferRowLength, r.bufferImageHeight,
                                                     r.imageSubresource.layerCount}))
        << "region " << i;
    EXPECT_EQ(i * (c.regions.size() > 1 ? 1 : 0), r.imageSubresource.baseArrayLayer);
  }
  EXPECT_EQ(c.byteSize, walk.byteSize);
}

// RGBA8: 4 bytes a texel.
INSTANTIATE_TEST_SUITE_P(
    Layouts, PackedRegionsTest,
    testing::Values(
        PackedCase{"ArrayWithoutSliceAlignmentIsOneRegion", VK_IMAGE_TYPE_2D, {5, 5, 1}, 3, {5, 5, 1}, 0, 0,
                   {{0, 5, 5, 3}}, 300},
        PackedCase{"SmallLayersStepBySliceAlignment", VK_IMAGE_TYPE_2D, {5, 5, 1}, 3, {5, 5, 1}, 0, 4096,
                   {{0, 5, 5, 1}, {4096, 5, 5, 1}, {8192, 5, 5, 1}}, 8292},
        PackedCase{"LargeLayersRoundUpToSliceAlignment", VK_IMAGE_TYPE_2D, {25, 50, 1}, 2, {25, 50, 1}, 0, 4096,
                   {{0, 25, 50, 1}, {8192, 25, 50, 1}}, 13192},
        PackedCase{"RowAlignmentAboveTheRowTakesIt", VK_IMAGE_TYPE_2D, {10, 2, 1}, 1, {10, 2, 1}, 256, 0,
                   {{0, 64, 2, 1}}, 512},
        PackedCase{"RowAlignmentNotAboveTheElementPacks", VK_IMAGE_TYPE_2D, {10, 2, 1}, 1, {10, 2, 1}, 4, 0,
                   {{0, 10, 2, 1}}, 80},
        PackedCase{"RowsRoundUpToTheRowAlignment", VK_IMAGE_TYPE_2D, {100, 2, 1}, 1, {100, 2, 1}, 256, 0,
                   {{0, 128, 2, 1}}, 1024},
        PackedCase{"SliceAlignmentPadsSlicesOf3DImages", VK_IMAGE_TYPE_3D, {4, 4, 3}, 1, {4, 4, 3}, 0, 256,
                   {{0, 4, 16, 1}}, 768},
        PackedCase{"ExtentsPastTheMipAreShortened", VK_IMAGE_TYPE_2D, {8, 8, 1}, 1, {20, 20, 1}, 0, 0,
                   {{0, 8, 8, 1}}, 256}),
    [](const testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

TEST(PackedRegionsTest, PlanarFormatsCopyPlaneByPlaneAtPlaneResolution) {
  VexaPackedCopy copy;
  copy.format = findFormatInfo(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM);
  ASSERT_NE(nullptr, copy.format);
  copy.imageExtent = {8, 4, 1};
  copy.subresource = {VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT, 0, 0, 1};
  copy.extent = {8, 4, 1};
  const VexaPackedRegions walk = walkPackedRegions(copy);
  ASSERT_EQ(2u, walk.regions.size());
  EXPECT_EQ(VkExtent3D({8, 4, 1}).width, walk.regions[0].imageExtent.width);
  EXPECT_EQ(4u, walk.regions[1].imageExtent.width);
  EXPECT_EQ(2u, walk.regions[1].imageExtent.height);
  // 32 bytes of luma, then 4 x 2 chroma pairs.
  EXPECT_EQ(32u, walk.regions[1].bufferOffset);
  EXPECT_EQ(48u, walk.byteSize);
}

TEST(PackedRegionsTest, EmptySelectionsRecordNothing) {
  VexaPackedCopy copy;
  copy.format = findFormatInfo(VK_FORMAT_R8G8B8A8_UNORM);
  copy.imageExtent = {4, 4, 1};
  copy.extent = {4, 4, 1};
  copy.subresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 0};
  EXPECT_TRUE(walkPackedRegions(copy).regions.empty());
  copy.subresource = {0, 0, 0, 1};
  EXPECT_TRUE(walkPackedRegions(copy).regions.empty());
}

struct ClampCase {
  VkOffset3D offset;
  VkExtent3D extent;
  VexaRegionCheck check;
  VkOffset3D clampedOffset;
  VkExtent3D clampedExtent;
};

TEST(ClampRegionToMipTest, MovesNegativeOffsetsInsideAndRefusesRegionsPastTheMip) {
  const ClampCase cases[] = {
      {{2, 3, 0}, {4, 4, 1}, VexaRegionCheck::Inside, {2, 3, 0}, {4, 4, 1}},
      {{-3, 0, 0}, {10, 4, 1}, VexaRegionCheck::Clamped, {0, 0, 0}, {7, 4, 1}},
      {{0, -8, 0}, {4, 4, 1}, VexaRegionCheck::Clamped, {0, 0, 0}, {4, 0, 1}},
      {{INT32_MIN, 0, 0}, {4, 4, 1}, VexaRegionCheck::Clamped, {0, 0, 0}, {0, 4, 1}},
      {{16, 0, 0}, {4, 4, 1}, VexaRegionCheck::Outside, {16, 0, 0}, {4, 4, 1}},
      {{0, 0, 1}, {4, 4, 1}, VexaRegionCheck::Outside, {0, 0, 1}, {4, 4, 1}},
  };
  for (const ClampCase& c : cases) {
    VkOffset3D offset = c.offset;
    VkExtent3D extent = c.extent;
    EXPECT_EQ(c.check, clampRegionToMip({16, 8, 1}, offset, extent)) << c.offset.x << "," << c.offset.y;
    if (c.check == VexaRegionCheck::Outside)
      continue;
    EXPECT_EQ(c.clampedOffset.x, offset.x);
    EXPECT_EQ(c.clampedOffset.y, offset.y);
    EXPECT_EQ(c.clampedExtent.width, extent.width);
    EXPECT_EQ(c.clampedExtent.height, extent.height);
  }
}

}  // namespace
}  // namespace vexa
