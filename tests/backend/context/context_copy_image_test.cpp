// Copies between images on lavapipe, read back byte for byte: the
// transfer path, a pending clear standing in for a copy, regions inside one
// image, whole-image uploads and sparse pages.

#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "context_copy_image_fixture.h"

namespace vexa::test {
namespace {

using Texel = std::array<uint8_t, 4>;

TEST_F(ContextCopyImageTest, CopiesAnRgba8RegionExactly) {
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  const std::vector<uint8_t> srcBytes = patternOf(16, 16, 1);
  const std::vector<uint8_t> dstBytes = patternOf(16, 16, 0x80);
  upload(*src, srcBytes);
  upload(*dst, dstBytes);
  flush();
  recorder().clear();

  context().copyImage(*dst, Colour0, {5, 7, 0}, *src, Colour0, {3, 2, 0}, {6, 5, 1});
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  std::vector<uint8_t> expected = dstBytes;
  copyTexels(expected, 16, 5, 7, srcBytes, 16, 3, 2, 6, 5);
  EXPECT_EQ(expected, readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT));

  // Reaching past either image, the copy keeps what lies inside both.
  context().copyImage(*dst, Colour0, {12, 0, 0}, *src, Colour0, {-2, 0, 0}, {8, 1, 1});
  copyTexels(expected, 16, 14, 0, srcBytes, 16, 0, 0, 2, 1);
  EXPECT_EQ(expected, readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT));
  expectErrors("moves the region");
}

TEST_F(ContextCopyImageTest, ASourceHoldingOnlyAPendingClearClearsTheDestination) {
  const Rc<VexaImageView> srcView = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  const Rc<VexaImageView> dstView = makeTargetView(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  flush();
  recorder().clear();

  context().deferClear(srcView, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 0.0f, 0.0f, 1.0f));
  context().copyImage(*dstView->image(), Colour0, {0, 0, 0}, *srcView->image(), Colour0, {0, 0, 0}, {16, 16, 1});
  const std::vector<uint8_t> red = rgbaPattern(16, 16, [](uint32_t, uint32_t) { return Texel{255, 0, 0, 255}; });
  EXPECT_EQ(red, readBack(*dstView->image(), VK_IMAGE_ASPECT_COLOR_BIT));
  EXPECT_EQ(0u, recorder().count("vkCmdCopyImage2")) << recorder().summary();

  // Part of the destination: the clears run and the copy is recorded.
  context().deferClear(srcView, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0.0f, 1.0f, 0.0f, 1.0f));
  context().deferClear(dstView, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(0.0f, 0.0f, 1.0f, 1.0f));
  context().copyImage(*dstView->image(), Colour0, {0, 0, 0}, *srcView->image(), Colour0, {0, 0, 0}, {8, 8, 1});
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  const std::vector<uint8_t> expected = rgbaPattern(16, 16, [](uint32_t x, uint32_t y) {
    return x < 8 && y < 8 ? Texel{0, 255, 0, 255} : Texel{0, 0, 255, 255};
  });
  EXPECT_EQ(expected, readBack(*dstView->image(), VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextCopyImageTest, RegionsOfOneImageOverlappingOnEveryAxisGoThroughATemporaryImage) {
  // 8 x 8 x 4: rows of the pattern run on through the slices.
  Rc<VexaImage> volume = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 4});
  const std::vector<uint8_t> volumeBytes = patternOf(8, 32, 3);
  upload(*volume, volumeBytes);
  Rc<VexaImage> flat = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {16, 16, 1});
  const std::vector<uint8_t> flatBytes = patternOf(16, 16, 5);
  upload(*flat, flatBytes);
  flush();
  recorder().clear();

  // Overlapping in x and y, not in z: copied directly.
  context().copyImageRegion(*volume, Colour0, {1, 1, 2}, {0, 0, 0}, {6, 6, 2});
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  std::vector<uint8_t> expected = volumeBytes;
  for (uint32_t z = 0; z < 2; z++)
    copyTexels(expected, 8, 1, (z + 2) * 8 + 1, volumeBytes, 8, 0, z * 8, 6, 6);
  EXPECT_EQ(expected, readRegion(*volume, Colour0, {8, 8, 4}));

  // Overlapping on all axes: out to the temporary image and back, so each
  // texel moves from where it was before the copy.
  recorder().clear();
  context().copyImageRegion(*flat, Colour0, {2, 1, 0}, {0, 0, 0}, {10, 10, 1});
  EXPECT_EQ(2u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  expected = flatBytes;
  copyTexels(expected, 16, 2, 1, flatBytes, 16, 0, 0, 10, 10);
  EXPECT_EQ(expected, readBack(*flat, VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextCopyImageTest, CompatibleFormatsCopyByTransferAndOthersAreTold) {
  const bool maintenance8 = device().features().khrMaintenance8.maintenance8;
  EXPECT_TRUE(context().isCopyCompatible(VK_FORMAT_R32_UINT, VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_TRUE(context().isCopyCompatible(VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT));
  EXPECT_EQ(maintenance8, context().isCopyCompatible(VK_FORMAT_R16_UNORM, VK_FORMAT_D16_UNORM));
  EXPECT_EQ(maintenance8, context().isCopyCompatible(VK_FORMAT_D32_SFLOAT, VK_FORMAT_R32_SFLOAT));
  EXPECT_FALSE(context().isCopyCompatible(VK_FORMAT_D16_UNORM, VK_FORMAT_R16_SINT));
  EXPECT_FALSE(context().isCopyCompatible(VK_FORMAT_R32_UINT, VK_FORMAT_D24_UNORM_S8_UINT));

  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R32_UINT, {8, 8, 1});
  Rc<VexaImage> wide = makeBlitImage(VK_FORMAT_R32G32_UINT, {8, 8, 1});
  const std::vector<uint8_t> bytes = patternOf(8, 8, 9);
  upload(*src, bytes);
  flush();
  recorder().clear();
  context().copyImage(*dst, Colour0, {0, 0, 0}, *src, Colour0, {0, 0, 0}, {8, 8, 1});
  EXPECT_EQ(1u, recorder().count("vkCmdCopyImage2"));
  EXPECT_EQ(bytes, readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT));

  // Texels of different sizes pair up neither way.
  expectErrors("copyImage skips a copy");
  recorder().clear();
  context().copyImage(*wide, Colour0, {0, 0, 0}, *src, Colour0, {0, 0, 0}, {8, 8, 1});
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdCopyImage2") + recorder().count("vkCmdDraw"));
  EXPECT_EQ(1u, m_log.count("copyImage skips a copy"));
}

TEST_F(ContextCopyImageTest, UploadedImagesReadBackEverySubresource) {
  // 8 x 4, 4 x 2, 2 x 1 texels in two layers, each subresource at the next
  // multiple of 256.
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_R8G8B8A8_UNORM, {8, 4, 1}, BlitUsage, 3, 2);
  Rc<VexaImage> image = makeImage(info);
  context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
  Rc<VexaBuffer> first = patternBuffer(6 * 256, 3, 7);
  Rc<VexaBuffer> second = patternBuffer(6 * 256, 11, 5);
  Rc<VexaBuffer> small = patternBuffer(1000);
  flush();
  recorder().clear();

  const auto expectContents = [&](const VexaBuffer& buffer) {
    for (uint32_t mip = 0; mip < 3; mip++) {
      const VkExtent3D extent = image->mipLevelExtent(mip);
      for (uint32_t layer = 0; layer < 2; layer++) {
        const VkDeviceSize size = extent.width * extent.height * 4;
        EXPECT_EQ(bytesOf(buffer, (mip * 2 + layer) * 256, size),
                  readRegion(*image, {VK_IMAGE_ASPECT_COLOR_BIT, mip, layer, 1}, extent))
            << "mip " << mip << " layer " << layer;
      }
    }
  };

  context().uploadImage(*image, *first, 0, 256, VK_FORMAT_UNDEFINED);
  EXPECT_EQ(6u, commandsOn("vkCmdCopyBufferToImage2", VexaCmdBuffer::Upload).size()) << recorder().summary();
  expectContents(*first);

  // This list reads the image first: the upload queue would overtake that
  // read, so the upload stays in order on the graphics buffer.
  recorder().clear();
  Rc<VexaBuffer> target = makeBuffer(128, TransferUsage, HostMemory);
  context().copyImageToBuffer(*target, 0, 0, 0, VK_FORMAT_UNDEFINED, *image, Colour0, {0, 0, 0}, {8, 4, 1});
  context().uploadImage(*image, *second, 0, 256, VK_FORMAT_UNDEFINED);
  EXPECT_EQ(6u, commandsOn("vkCmdCopyBufferToImage2", VexaCmdBuffer::Graphics).size()) << recorder().summary();
  flush();
  EXPECT_EQ(bytesOf(*first, 0, 128), bytesOf(*target));
  expectContents(*second);

  // A pending clear of the image would land on top of an upload run ahead
  // of it.
  const Rc<VexaImageView> firstLevel =
      viewOf(image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT, 0, 1, 0, 1);
  recorder().clear();
  context().deferClear(firstLevel, VK_IMAGE_ASPECT_COLOR_BIT, clearColor(1.0f, 1.0f, 1.0f, 1.0f));
  context().uploadImage(*image, *first, 0, 256, VK_FORMAT_UNDEFINED);
  EXPECT_EQ(0u, commandsOn("vkCmdCopyBufferToImage2", VexaCmdBuffer::Upload).size()) << recorder().summary();
  expectContents(*first);

  // The last subresource would end at 1288.
  expectErrors("uploadImage skips");
  recorder().clear();
  context().uploadImage(*image, *small, 0, 256, VK_FORMAT_UNDEFINED);
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdCopyBufferToImage2"));
}

}  // namespace
}  // namespace vexa::test
