// Image copies by drawing on lavapipe, read back byte for byte: depth into
// colour and back, layers, block formats as integer blocks, and samples.

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "context_copy_image_fixture.h"

namespace vexa::test {
namespace {

// A drawn copy samples its source and renders into its destination, so depth images need both
// usages to serve on either side. The transfer usages are for uploads and read-backs.
constexpr VkImageUsageFlags DepthUsage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
constexpr VkImageSubresourceLayers Depth0 = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};

class ContextCopyImageFbTest : public ContextCopyImageTest {
protected:
  Rc<VexaImage> makeDepthImage(VkFormat format, VkExtent3D extent) {
    VexaImageCreateInfo info = imageInfo(format, extent, DepthUsage);
    info.debugName = "Depth image";
    Rc<VexaImage> image = makeImage(info);
    context().initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);
    return image;
  }

  // Copies the raw representation, so comparing the results is exact to the bit, for floats too.
  template <typename T>
  static std::vector<uint8_t> bytesOfValues(const std::vector<T>& values) {
    std::vector<uint8_t> bytes(values.size() * sizeof(T));
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return bytes;
  }

  // Two 32x32 depth-stencil images, the source holding distinct depths and
  // stencils, uploaded and run; the recorder starts empty after them.
  struct DepthStencilPair {
    Rc<VexaImage> src;
    Rc<VexaImage> dst;
    std::vector<uint8_t> depths;
    std::vector<uint8_t> stencils;
  };

  DepthStencilPair makeDepthStencilPair() {
    DepthStencilPair pair;
    pair.src = makeDepthImage(VK_FORMAT_D32_SFLOAT_S8_UINT, {32, 32, 1});
    pair.dst = makeDepthImage(VK_FORMAT_D32_SFLOAT_S8_UINT, {32, 32, 1});
    std::vector<float> depths(32 * 32);
    pair.stencils.resize(32 * 32);
    for (uint32_t i = 0; i < depths.size(); i++) {
      // 37 is odd, so i * 37 % 1024 takes each value from 0 to 1023 once over the 1024 texels. All
      // depths differ and they span 0 to 1 inclusive.
      depths[i] = float(i * 37 % 1024) / 1023.0f;
      // The cast keeps the low 8 bits: texel 1 gets 158, texel 2 gets 309 - 256 = 53. Since 151 is
      // odd, the values repeat only after 256 texels.
      pair.stencils[i] = uint8_t(i * 151 + 7);
    }
    pair.depths = bytesOfValues(depths);
    // Depth and stencil go up separately, because a copy between a buffer and an image handles one
    // of these aspects per region.
    upload(*pair.src, pair.depths, 0, 0, VK_IMAGE_ASPECT_DEPTH_BIT);
    upload(*pair.src, pair.stencils, 0, 0, VK_IMAGE_ASPECT_STENCIL_BIT);
    flush();
    recorder().clear();
    return pair;
  }

  void expectCopiedDepthStencil(const DepthStencilPair& pair) {
    EXPECT_EQ(pair.depths, readBack(*pair.dst, VK_IMAGE_ASPECT_DEPTH_BIT));
    EXPECT_EQ(pair.stencils, readBack(*pair.dst, VK_IMAGE_ASPECT_STENCIL_BIT));
  }

  static constexpr VkImageSubresourceLayers DepthStencil0 = {
      VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 0, 0, 1};
};

TEST_F(ContextCopyImageFbTest, EverySixteenBitDepthReachesR16Unorm) {
  Rc<VexaImage> depth = makeDepthImage(VK_FORMAT_D16_UNORM, {256, 256, 1});
  Rc<VexaImage> colour = makeBlitImage(VK_FORMAT_R16_UNORM, {256, 256, 1});
  std::vector<uint16_t> values(65536);
  // 40503 is odd, so the low 16 bits of the product run through all 65536 values once, one for
  // each texel of the 256 x 256 image. Texel 2, for example, gets 81006 - 65536 = 15470.
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = uint16_t(i * 40503u);
  upload(*depth, bytesOfValues(values));
  flush();
  recorder().clear();

  context().copyImageFb(*colour, Colour0, {0, 0, 0}, *depth, Depth0, {0, 0, 0}, {256, 256, 1});
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(bytesOfValues(values), readBack(*colour, VK_IMAGE_ASPECT_COLOR_BIT));
}

TEST_F(ContextCopyImageFbTest, FloatsFromZeroToOneBecomeDepthsUnchanged) {
  Rc<VexaImage> colour = makeBlitImage(VK_FORMAT_R32_SFLOAT, {64, 64, 1});
  Rc<VexaImage> depth = makeDepthImage(VK_FORMAT_D32_SFLOAT, {64, 64, 1});
  std::vector<float> values(64 * 64);
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = float((i * 2654435761u) % 1000003u) / 1000003.0f;
  values[0] = 0.0f;
  // The formula never reaches 1, so the upper end of the depth range is set by hand.
  values[1] = 1.0f;
  upload(*colour, bytesOfValues(values));
  flush();

  context().copyImageFb(*depth, Depth0, {0, 0, 0}, *colour, Colour0, {0, 0, 0}, {64, 64, 1});
  EXPECT_EQ(bytesOfValues(values), readBack(*depth, VK_IMAGE_ASPECT_DEPTH_BIT));
}

// The path copyImage takes for depth-stencil copies on the drivers that
// prefer to draw them: both aspects arrive, the stencil through shader
// stencil export.
TEST_F(ContextCopyImageFbTest, DepthAndStencilArriveInOneDrawnCopy) {
  // The fragment shader can write stencil values only with this extension, so without it one draw
  // could not deliver both aspects.
  ASSERT_TRUE(device().features().extShaderStencilExport);
  const DepthStencilPair pair = makeDepthStencilPair();
  context().copyImageFb(*pair.dst, DepthStencil0, {0, 0, 0}, *pair.src, DepthStencil0, {0, 0, 0}, {32, 32, 1});
  EXPECT_EQ(0u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  expectCopiedDepthStencil(pair);
}

// copyImage itself draws such a copy on a device hinted to prefer it (set
// here on lavapipe, which could copy either way) and copies it with a
// transfer command on any other.
class ContextDepthStencilCopyPathTest : public ContextCopyImageFbTest, public testing::WithParamInterface<bool> {
protected:
  // The constructor runs before SetUp(), so the hint is in place before the fixture sets itself
  // up. The parameter is already available here.
  ContextDepthStencilCopyPathTest() {
    if (GetParam())
      m_testHints = VexaHintPreferDrawDepthStencilCopy;
  }
};

TEST_P(ContextDepthStencilCopyPathTest, CopyImageDrawsDepthAndStencilOnlyOnAHintedDevice) {
  ASSERT_TRUE(device().features().extShaderStencilExport);
  // Confirms that the hint reached the device. If it had not, the expected command below would be
  // the wrong one for the case.
  ASSERT_EQ(GetParam(), device().hints().has(VexaHintPreferDrawDepthStencilCopy));
  const DepthStencilPair pair = makeDepthStencilPair();
  context().copyImage(*pair.dst, DepthStencil0, {0, 0, 0}, *pair.src, DepthStencil0, {0, 0, 0}, {32, 32, 1});
  // Commands are counted after the flush, so that a copy recorded only on submission is included.
  flush();
  EXPECT_EQ(GetParam() ? 1u : 0u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(GetParam() ? 0u : 1u, recorder().count("vkCmdCopyImage2")) << recorder().summary();
  expectCopiedDepthStencil(pair);
}

INSTANTIATE_TEST_SUITE_P(Hint, ContextDepthStencilCopyPathTest, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and each must be unique within the suite.
                           return std::string(info.param ? "Hinted" : "NotHinted");
                         });

TEST_F(ContextCopyImageFbTest, SixLayersDrawSixTimes) {
  constexpr uint32_t Layers = 6;
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, 1, Layers);
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, 1, Layers);
  std::vector<std::vector<uint8_t>> layers;
  for (uint32_t layer = 0; layer < Layers; layer++) {
    layers.push_back(rgbaPattern(8, 8, [layer](uint32_t x, uint32_t y) {
      // Blue and alpha depend on the layer, so a copy that lands in the wrong layer fails even
      // though the red and green pattern is the same in all six. The largest products, 7 * 30 and
      // 5 * 40, still fit a byte.
      return std::array<uint8_t, 4>{uint8_t(x * 30), uint8_t(y * 30), uint8_t(layer * 40), uint8_t(255 - layer)};
    }));
    upload(*src, layers.back(), 0, layer);
  }
  flush();
  recorder().clear();

  const VkImageSubresourceLayers all = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, Layers};
  context().copyImageFb(*dst, all, {0, 0, 0}, *src, all, {0, 0, 0}, {8, 8, 1});
  // Array layers take one draw each, unlike the slices of a 3D destination, which share one
  // instanced draw.
  EXPECT_EQ(Layers, recorder().count("vkCmdDraw")) << recorder().summary();
  for (uint32_t layer = 0; layer < Layers; layer++)
    EXPECT_EQ(layers[layer], readBack(*dst, VK_IMAGE_ASPECT_COLOR_BIT, 0, layer)) << "layer " << layer;
}

TEST_F(ContextCopyImageFbTest, Bc1BlocksCopyAsR32G32UintTexels) {
  // Made able to take integer views of its blocks, and to be drawn into.
  const VkFormat blockView = VK_FORMAT_R32G32_UINT;
  VexaImageCreateInfo info = imageInfo(VK_FORMAT_BC1_RGBA_UNORM_BLOCK, {16, 16, 1}, BlitUsage);
  // Viewing compressed blocks as integer texels requires the first two flags. Extended usage
  // permits attachment usage that BC1 itself does not support but the integer view format does.
  info.flags = VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_BLOCK_TEXEL_VIEW_COMPATIBLE_BIT |
               VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
  info.viewFormatCount = 1;
  // This points at a local variable, which must stay alive through both makeImage() calls.
  info.viewFormats = &blockView;
  Rc<VexaImage> blocks = makeImage(info);
  Rc<VexaImage> copy = makeImage(info);
  context().initImage(*blocks, VK_IMAGE_LAYOUT_UNDEFINED);
  context().initImage(*copy, VK_IMAGE_LAYOUT_UNDEFINED);
  Rc<VexaImage> texels = makeBlitImage(blockView, {4, 4, 1});
  Rc<VexaBuffer> pattern = patternBuffer(16 * 8, 7, 13);
  const std::vector<uint8_t> bytes = bytesOf(*pattern);
  upload(*blocks, bytes);
  flush();
  recorder().clear();

  // 16 x 16 texels of BC1 are 4 x 4 blocks of 8 bytes.
  context().copyImageFb(*texels, Colour0, {0, 0, 0}, *blocks, Colour0, {0, 0, 0}, {16, 16, 1});
  EXPECT_EQ(bytes, readBack(*texels, VK_IMAGE_ASPECT_COLOR_BIT));
  // And back into blocks at the second block row.
  context().copyImageFb(*copy, Colour0, {0, 4, 0}, *texels, Colour0, {0, 0, 0}, {4, 3, 1});
  // The extent counts source texels, so 4 x 3 integer texels become 4 x 3 blocks. The destination
  // offset counts BC1 texels, so y 4 is the second block row.
  const std::vector<uint8_t> copied = readBack(*copy, VK_IMAGE_ASPECT_COLOR_BIT);
  // A block row is 4 blocks of 8 bytes, or 32 bytes. The first three rows of the pattern (96
  // bytes) must therefore appear from byte 32 of the copy to its end.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 3 * 32),
            std::vector<uint8_t>(copied.begin() + 32, copied.end()));
  EXPECT_EQ(2u, recorder().count("vkCmdDraw")) << recorder().summary();
}

TEST_F(ContextCopyImageFbTest, A3dDestinationTakesOnly3dSources) {
  expectErrors("3D destination");
  Rc<VexaImage> volume = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 4});
  Rc<VexaImage> source = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 4});
  Rc<VexaImage> layers = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1}, 1, 4);
  // The 8 x 32 pattern holds the four 8 x 8 slices one below the other, so y runs on across slices
  // and makes each of them different.
  const std::vector<uint8_t> bytes = rgbaPattern(8, 32, [](uint32_t x, uint32_t y) {
    return std::array<uint8_t, 4>{uint8_t(x), uint8_t(y), uint8_t(x * y), 7};
  });
  upload(*source, bytes);
  flush();
  recorder().clear();

  context().copyImageFb(*volume, Colour0, {0, 0, 0}, *layers, {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 4}, {0, 0, 0},
                        {8, 8, 4});
  // A 2D source with four layers has as many texels as the volume but is still refused, before
  // anything is drawn.
  EXPECT_EQ(0u, recorder().count("vkCmdDraw"));
  EXPECT_EQ(1u, m_log.count("3D destination"));

  // Slices 1 and 2 of the source into slices 2 and 3: one draw of two
  // instances.
  context().copyImageFb(*volume, Colour0, {0, 0, 2}, *source, Colour0, {0, 0, 1}, {8, 8, 2});
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  const std::vector<uint8_t> read = readRegion(*volume, Colour0, {8, 8, 4});
  // A slice is 8 * 8 * 4 = 256 bytes. Source slices 1 and 2 are bytes 256 to 767, and destination
  // slices 2 and 3 are bytes 512 to 1023.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 256, bytes.begin() + 768),
            std::vector<uint8_t>(read.begin() + 512, read.end()));
}

TEST_F(ContextCopyImageFbTest, RegionsOutsideTheMipAreRefused) {
  expectErrors("outside mip");
  Rc<VexaImage> src = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1});
  Rc<VexaImage> dst = makeBlitImage(VK_FORMAT_R8G8B8A8_UNORM, {8, 8, 1});
  flush();
  recorder().clear();
  // Here the destination starts at x 8, just past the last column, and in the next call the source
  // starts at y 9. Both sides are checked, yet the message is expected only once for the two
  // refusals.
  context().copyImageFb(*dst, Colour0, {8, 0, 0}, *src, Colour0, {0, 0, 0}, {4, 4, 1});
  context().copyImageFb(*dst, Colour0, {0, 0, 0}, *src, Colour0, {0, 9, 0}, {4, 4, 1});
  flush();
  // Both counts are unsigned, so a sum of 0 means that neither a draw nor a render pass was
  // recorded.
  EXPECT_EQ(0u, recorder().count("vkCmdDraw") + recorder().count("vkCmdBeginRendering"));
  EXPECT_EQ(1u, m_log.count("outside mip"));
}

}  // namespace
}  // namespace vexa::test
