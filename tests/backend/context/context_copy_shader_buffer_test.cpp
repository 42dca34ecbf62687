// Depth, stencil and colour rows moved between buffers and images by the
// built-in upload draw and read-back dispatch on lavapipe, compared word by
// word with what went in and with a transfer read-back of the image.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "backend/builtin/meta_copy_objects.h"
#include "context_fixture.h"

namespace vexa::test {
namespace {

constexpr VkBufferUsageFlags TexelUsage = VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                                          VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT |
                                          VK_BUFFER_USAGE_TRANSFER_DST_BIT;
constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

class ContextShaderCopyTest : public ContextTest {
protected:
  bool supports(VkFormat format, VkFormatFeatureFlags2 features) {
    return (device().adapter()->getFormatFeatures(format).optimal & features) == features;
  }

  bool supportsDepth(VkFormat format) {
    return supports(format, VK_FORMAT_FEATURE_2_DEPTH_STENCIL_ATTACHMENT_BIT | VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_BIT);
  }

  Rc<VexaImage> image(VkFormat format, VkExtent3D extent, uint32_t layers = 1) {
    const bool depth = isDepthStencilAspect(findFormatInfo(format)->aspectMask);
    VexaImageCreateInfo info = imageInfo(format, extent,
                                         VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                             VK_IMAGE_USAGE_TRANSFER_DST_BIT |
                                             (depth ? VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT
                                                    : VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT),
                                         1, layers);
    info.debugName = "Copied image";
    Rc<VexaImage> result = makeImage(info);
    context().initImage(*result, VK_IMAGE_LAYOUT_UNDEFINED);
    return result;
  }

  Rc<VexaBuffer> texelBuffer(VkDeviceSize size, const void* data = nullptr) {
    Rc<VexaBuffer> buffer = makeBuffer(size, TexelUsage, HostMemory, "Texel buffer");
    if (data)
      std::memcpy(buffer->mapAddress(), data, size_t(size));
    else
      std::memset(buffer->mapAddress(), 0xCD, size_t(size));
    return buffer;
  }

  template <typename T>
  static std::vector<T> wordsOf(const VexaBuffer& buffer, size_t count) {
    std::vector<T> words(count);
    std::memcpy(words.data(), buffer.mapAddress(), count * sizeof(T));
    return words;
  }

  template <typename T>
  static std::vector<T> wordsOf(const std::vector<uint8_t>& bytes, size_t count) {
    std::vector<T> words(count);
    std::memcpy(words.data(), bytes.data(), count * sizeof(T));
    return words;
  }

  // Uploads the buffer by drawing, reads the image back by compute into a
  // second buffer and returns that.
  Rc<VexaBuffer> roundTrip(VexaImage& target, VkImageAspectFlags aspects, VkFormat bufferFormat, VexaBuffer& source,
                           VkDeviceSize size, uint32_t layers = 1) {
    const VkExtent3D extent = target.info().extent;
    const VkImageSubresourceLayers subresource = {aspects, 0, 0, layers};
    context().copyBufferToImageFb(target, subresource, {0, 0, 0}, extent, source, 0, 0, 0, bufferFormat);
    flush();
    Rc<VexaBuffer> result = texelBuffer(size);
    context().copyImageToBufferCs(*result, 0, 0, 0, bufferFormat, target, subresource, {0, 0, 0}, extent);
    flush();
    return result;
  }
};

// Every D16 value once; ten more cycles through the transfer entry points,
// which send depth to the same shader copies, change nothing.
TEST_F(ContextShaderCopyTest, D16RoundTripsEveryValueExactly) {
  constexpr uint32_t Size = 256;
  std::vector<uint16_t> values(Size * Size);
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = uint16_t(i);
  Rc<VexaImage> depth = image(VK_FORMAT_D16_UNORM, {Size, Size, 1});
  Rc<VexaBuffer> source = texelBuffer(values.size() * 2, values.data());
  flush();
  recorder().clear();

  Rc<VexaBuffer> back = roundTrip(*depth, VK_IMAGE_ASPECT_DEPTH_BIT, VK_FORMAT_UNDEFINED, *source, values.size() * 2);
  EXPECT_EQ(1u, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(1u, recorder().count("vkCmdDispatch")) << recorder().summary();
  ASSERT_EQ(values, wordsOf<uint16_t>(*back, values.size()));
  // The image itself holds the values, not a pair of errors that cancel.
  EXPECT_EQ(values, wordsOf<uint16_t>(readBack(*depth, VK_IMAGE_ASPECT_DEPTH_BIT), values.size()));

  const VkImageSubresourceLayers subresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  for (int cycle = 0; cycle < 10; cycle++) {
    context().copyBufferToImage(*depth, subresource, {0, 0, 0}, {Size, Size, 1}, *back, 0, 0, 0, VK_FORMAT_UNDEFINED);
    context().copyImageToBuffer(*back, 0, 0, 0, VK_FORMAT_UNDEFINED, *depth, subresource, {0, 0, 0},
                                {Size, Size, 1});
    flush();
    ASSERT_EQ(values, wordsOf<uint16_t>(*back, values.size())) << "cycle " << cycle;
  }
}

// Every D24 value once, with and without stencil beside it: devices need
// not draw or sample 24-bit depth exactly (lavapipe loses the low bit of
// millions of values each way), so the depth goes both ways as words by
// transfer and only the stencil by drawing.
TEST_F(ContextShaderCopyTest, D24RoundTripsEveryValueExactly) {
  constexpr uint32_t Size = 4096;
  for (const VkFormat format : {VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D24_UNORM_S8_UINT}) {
    SCOPED_TRACE(format);
    ASSERT_TRUE(supportsDepth(format));
    const bool stencil = format == VK_FORMAT_D24_UNORM_S8_UINT;
    std::vector<uint32_t> values(Size * Size);
    for (uint32_t i = 0; i < values.size(); i++)
      values[i] = i | (stencil ? (i * 7u & 0xFFu) << 24 : 0u);
    const size_t bytes = values.size() * 4;
    Rc<VexaImage> depth = image(format, {Size, Size, 1});
    Rc<VexaBuffer> source = texelBuffer(bytes, values.data());
    flush();
    recorder().clear();

    const VkImageAspectFlags aspects = stencil ? DepthStencil : VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT);
    std::vector<uint32_t> back = wordsOf<uint32_t>(*roundTrip(*depth, aspects, format, *source, bytes), values.size());
    EXPECT_EQ(1u, recorder().count("vkCmdCopyBufferToImage2")) << recorder().summary();
    EXPECT_EQ(stencil ? 1u : 0u, recorder().count("vkCmdDraw")) << recorder().summary();
    if (!stencil) {
      // X8: the high byte carries nothing.
      for (uint32_t& word : back)
        word &= 0xFFFFFFu;
    }
    size_t wrong = 0;
    for (size_t i = 0; i < values.size(); i++)
      wrong += back[i] != values[i];
    EXPECT_EQ(0u, wrong);
    std::vector<uint32_t> stored = wordsOf<uint32_t>(readBack(*depth, VK_IMAGE_ASPECT_DEPTH_BIT), values.size());
    wrong = 0;
    for (size_t i = 0; i < values.size(); i++)
      wrong += (stored[i] & 0xFFFFFFu) != (values[i] & 0xFFFFFFu);
    EXPECT_EQ(0u, wrong) << "the image holds other depths";
  }
}

// Stencil written by export and bit by bit comes out the same; the bit
// path draws eight times per layer with write masks 1 to 128.
TEST_F(ContextShaderCopyTest, StencilBitPathMatchesExport) {
  const VkFormat format = supportsDepth(VK_FORMAT_D24_UNORM_S8_UINT) ? VK_FORMAT_D24_UNORM_S8_UINT
                                                                       : VK_FORMAT_D32_SFLOAT_S8_UINT;
  ASSERT_TRUE(supportsDepth(format));
  const VkFormat bufferFormat = VK_FORMAT_D24_UNORM_S8_UINT;
  ASSERT_TRUE(device().features().extShaderStencilExport) << "lavapipe exports stencil";
  constexpr uint32_t Size = 32, Layers = 2;
  std::vector<uint32_t> values(Size * Size * Layers);
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = (i * 977u & 0xFFFFFFu) | (i & 0xFFu) << 24;
  values[5] = 0x81000000u | 12345u;
  const size_t bytes = values.size() * 4;
  Rc<VexaBuffer> source = texelBuffer(bytes, values.data());

  Rc<VexaImage> exported = image(format, {Size, Size, 1}, Layers);
  Rc<VexaBuffer> viaExport = roundTrip(*exported, DepthStencil, bufferFormat, *source, bytes, Layers);
  EXPECT_EQ(values, wordsOf<uint32_t>(*viaExport, values.size()));

  device().getMetaCopyObjects().ignoreStencilExportForTests();
  Rc<VexaImage> bitwise = image(format, {Size, Size, 1}, Layers);
  flush();
  recorder().clear();
  Rc<VexaBuffer> viaBits = roundTrip(*bitwise, DepthStencil, bufferFormat, *source, bytes, Layers);
  EXPECT_EQ(wordsOf<uint32_t>(*viaExport, values.size()), wordsOf<uint32_t>(*viaBits, values.size()));
  EXPECT_EQ(0x81u, wordsOf<uint32_t>(*viaBits, values.size())[5] >> 24);

  // The depth goes in by transfer, the stencil by eight draws per layer.
  std::vector<uint64_t> masks;
  for (const RecordedCommand& command : recorder().named("vkCmdSetStencilWriteMask"))
    masks.push_back(command.count);
  const std::vector<uint64_t> expected = {1, 2, 4, 8, 16, 32, 64, 128, 1, 2, 4, 8, 16, 32, 64, 128};
  EXPECT_EQ(expected, masks);
  EXPECT_EQ(8 * Layers, recorder().count("vkCmdDraw")) << recorder().summary();
  EXPECT_EQ(1u, recorder().count("vkCmdCopyBufferToImage2")) << recorder().summary();
  const std::vector<RecordedCommand> passes = recorder().named("vkCmdBeginRendering");
  ASSERT_EQ(1u, passes.size());
  ASSERT_EQ(1u, passes[0].stencil.size());
  EXPECT_EQ(VK_ATTACHMENT_LOAD_OP_CLEAR, passes[0].stencil[0].loadOp);
}

TEST_F(ContextShaderCopyTest, StencilOnlyImagesRoundTripWhereOffered) {
  if (!supportsDepth(VK_FORMAT_S8_UINT))
    GTEST_SKIP() << "lavapipe offers no S8_UINT attachment";
  constexpr uint32_t Size = 16;
  std::vector<uint8_t> values(Size * Size);
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = uint8_t(i);
  values[7] = 0x81;
  Rc<VexaBuffer> source = texelBuffer(values.size(), values.data());
  for (const bool exportStencil : {true, false}) {
    if (!exportStencil)
      device().getMetaCopyObjects().ignoreStencilExportForTests();
    Rc<VexaImage> stencil = image(VK_FORMAT_S8_UINT, {Size, Size, 1});
    flush();
    recorder().clear();
    Rc<VexaBuffer> back = roundTrip(*stencil, VK_IMAGE_ASPECT_STENCIL_BIT, VK_FORMAT_UNDEFINED, *source,
                                    values.size());
    EXPECT_EQ(values, wordsOf<uint8_t>(*back, values.size())) << "export " << exportStencil;
    // Stencil alone needs no first pass.
    EXPECT_EQ(exportStencil ? 1u : 8u, recorder().count("vkCmdDraw"));
  }
}

// Colour data converted on the way: 16-bit words decoded into RGBA8 and
// floats encoded into 16-bit words, with 0.5 rounding to nearest even.
TEST_F(ContextShaderCopyTest, PackedColourRowsDecodeAndEncode) {
  const uint16_t words565[3] = {0xF800, 0x07E0, 0x001F};
  const uint16_t word1555 = 0x8000;
  Rc<VexaBuffer> words = texelBuffer(sizeof(words565), words565);
  Rc<VexaBuffer> alphaWord = texelBuffer(sizeof(word1555), &word1555);
  Rc<VexaImage> rgba = image(VK_FORMAT_R8G8B8A8_UNORM, {4, 1, 1});
  const VkImageSubresourceLayers colour = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  context().copyBufferToImageFb(*rgba, colour, {0, 0, 0}, {3, 1, 1}, *words, 0, 0, 0,
                                VK_FORMAT_R5G6B5_UNORM_PACK16);
  context().copyBufferToImageFb(*rgba, colour, {3, 0, 0}, {1, 1, 1}, *alphaWord, 0, 0, 0,
                                VK_FORMAT_A1R5G5B5_UNORM_PACK16);
  const std::vector<uint8_t> decoded = readBack(*rgba, VK_IMAGE_ASPECT_COLOR_BIT);
  const std::vector<uint8_t> expectedDecoded = {255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255};
  EXPECT_EQ(expectedDecoded, decoded);

  const float texels[5][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5f, 0.5f, 0.5f, 0}, {0, 0, 0, 1}};
  Rc<VexaBuffer> floats = texelBuffer(sizeof(texels), texels);
  Rc<VexaImage> source = image(VK_FORMAT_R32G32B32A32_SFLOAT, {5, 1, 1});
  context().copyBufferToImage(*source, colour, {0, 0, 0}, {5, 1, 1}, *floats, 0, 0, 0, VK_FORMAT_UNDEFINED);
  Rc<VexaBuffer> packed565 = texelBuffer(10);
  Rc<VexaBuffer> packed1555 = texelBuffer(10);
  context().copyImageToBufferCs(*packed565, 0, 0, 0, VK_FORMAT_R5G6B5_UNORM_PACK16, *source, colour, {0, 0, 0},
                                {5, 1, 1});
  context().copyImageToBufferCs(*packed1555, 0, 0, 0, VK_FORMAT_A1R5G5B5_UNORM_PACK16, *source, colour, {0, 0, 0},
                                {5, 1, 1});
  flush();
  // 0.5 scales to 15.5 and 31.5, which round to the even 16 and 32.
  const std::vector<uint16_t> expected565 = {0xF800, 0x07E0, 0x001F, 16u << 11 | 32u << 5 | 16u, 0};
  EXPECT_EQ(expected565, wordsOf<uint16_t>(*packed565, 5));
  const std::vector<uint16_t> expected1555 = {0xFC00, 0x83E0, 0x801F, 16u << 10 | 16u << 5 | 16u, 0x8000};
  EXPECT_EQ(expected1555, wordsOf<uint16_t>(*packed1555, 5));
}

// B8G8R8A8 data keeps its byte order into and out of a B8G8R8A8 image, and
// lands as red r, green g, blue b in an RGBA image.
TEST_F(ContextShaderCopyTest, BgraDataKeepsItsByteOrder) {
  const uint8_t bgra[8] = {1, 2, 3, 4, 200, 150, 100, 50};
  Rc<VexaBuffer> source = texelBuffer(sizeof(bgra), bgra);
  const VkImageSubresourceLayers colour = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  Rc<VexaImage> sameOrder = image(VK_FORMAT_B8G8R8A8_UNORM, {2, 1, 1});
  Rc<VexaImage> rgba = image(VK_FORMAT_R8G8B8A8_UNORM, {2, 1, 1});
  context().copyBufferToImageFb(*sameOrder, colour, {0, 0, 0}, {2, 1, 1}, *source, 0, 0, 0,
                                VK_FORMAT_B8G8R8A8_UNORM);
  context().copyBufferToImageFb(*rgba, colour, {0, 0, 0}, {2, 1, 1}, *source, 0, 0, 0, VK_FORMAT_B8G8R8A8_UNORM);
  Rc<VexaBuffer> back = texelBuffer(sizeof(bgra));
  context().copyImageToBufferCs(*back, 0, 0, 0, VK_FORMAT_B8G8R8A8_UNORM, *sameOrder, colour, {0, 0, 0}, {2, 1, 1});
  flush();
  const std::vector<uint8_t> expected(bgra, bgra + 8);
  EXPECT_EQ(expected, readBack(*sameOrder, VK_IMAGE_ASPECT_COLOR_BIT));
  EXPECT_EQ(expected, bytesOf(*back, 0, 8));
  const std::vector<uint8_t> swapped = {3, 2, 1, 4, 100, 150, 200, 50};
  EXPECT_EQ(swapped, readBack(*rgba, VK_IMAGE_ASPECT_COLOR_BIT));
}

// The shaders have no bounds tests: regions outside the mip and buffer
// views past the buffer's end are refused before anything is recorded.
TEST_F(ContextShaderCopyTest, RegionsOutsideTheMipOrBufferAreRefused) {
  expectErrors("lies outside mip");
  expectErrors("runs past the end");
  expectErrors("has no mip");
  Rc<VexaImage> depth = image(VK_FORMAT_D16_UNORM, {16, 16, 1});
  Rc<VexaBuffer> buffer = texelBuffer(16 * 16 * 2);
  flush();
  recorder().clear();
  const VkImageSubresourceLayers subresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  context().copyBufferToImageFb(*depth, subresource, {8, 0, 0}, {16, 16, 1}, *buffer, 0, 0, 0, VK_FORMAT_UNDEFINED);
  context().copyImageToBufferCs(*buffer, 0, 0, 0, VK_FORMAT_UNDEFINED, *depth, subresource, {0, 4, 0}, {16, 16, 1});
  context().copyBufferToImageFb(*depth, subresource, {0, 0, 0}, {16, 16, 1}, *buffer, 2, 0, 0, VK_FORMAT_UNDEFINED);
  context().copyImageToBufferCs(*buffer, 64, 0, 0, VK_FORMAT_UNDEFINED, *depth, subresource, {0, 0, 0},
                                {16, 16, 1});
  context().copyImageToBufferCs(*buffer, 0, 0, 0, VK_FORMAT_UNDEFINED, *depth,
                                {VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0, 1}, {0, 0, 0}, {1, 1, 1});
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdDraw") + recorder().count("vkCmdDispatch")) << recorder().summary();
  EXPECT_EQ(5u, m_log.count("err:"));
}

// A device that wants texel views at multiples of 256 bytes, as far as the
// context knows: a copy at an odd place in its buffer reads and writes
// through a view that starts at the multiple before it, and one that no
// allowed start lines up with is refused.
class ContextShaderCopyAlignedViews : public ContextShaderCopyTest {
protected:
  static constexpr VkDeviceSize Alignment = 256;

  void adjustDevice() override {
    auto& limits = const_cast<VexaDeviceProperties&>(device().properties()).core.properties.limits;
    ASSERT_EQ(0u, Alignment % std::max<VkDeviceSize>(1, limits.minTexelBufferOffsetAlignment));
    limits.minTexelBufferOffsetAlignment = Alignment;
    spy().onCall<&F::vkCreateBufferView>(
        [this](VkDevice, const VkBufferViewCreateInfo* info, const VkAllocationCallbacks*, VkBufferView*) {
          m_viewOffsets.push_back(info->offset);
        });
  }

  void TearDown() override {
    spy().onCall<&F::vkCreateBufferView>(
        [](VkDevice, const VkBufferViewCreateInfo*, const VkAllocationCallbacks*, VkBufferView*) {});
    ContextShaderCopyTest::TearDown();
  }

  std::vector<VkDeviceSize> m_viewOffsets;
};

TEST_F(ContextShaderCopyAlignedViews, CopiesAtOddPlacesReadAndWriteTheRightElements) {
  constexpr uint32_t Size = 16;
  std::vector<uint16_t> values(Size * Size);
  for (uint32_t i = 0; i < values.size(); i++)
    values[i] = uint16_t(i * 251 + 7);
  const size_t bytes = values.size() * 2;
  Rc<VexaImage> depth = image(VK_FORMAT_D16_UNORM, {Size, Size, 1});
  Rc<VexaBuffer> source = texelBuffer(2 * Alignment + bytes);
  Rc<VexaBuffer> result = texelBuffer(2 * Alignment + bytes);
  // Ten and six bytes past a multiple of 256 in the Vulkan buffer, wherever
  // the buffers were placed in it.
  const auto oddPlace = [](const VexaBuffer& buffer, VkDeviceSize past) {
    return Alignment + (past + Alignment - buffer.bufferOffset() % Alignment) % Alignment;
  };
  const VkDeviceSize sourceAt = oddPlace(*source, 10);
  const VkDeviceSize resultAt = oddPlace(*result, 6);
  std::memcpy(static_cast<uint8_t*>(source->mapAddress()) + sourceAt, values.data(), bytes);
  const VkImageSubresourceLayers subresource = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1};
  context().copyBufferToImageFb(*depth, subresource, {0, 0, 0}, {Size, Size, 1}, *source, sourceAt, 0, 0,
                                VK_FORMAT_UNDEFINED);
  context().copyImageToBufferCs(*result, resultAt, 0, 0, VK_FORMAT_UNDEFINED, *depth, subresource, {0, 0, 0},
                                {Size, Size, 1});
  flush();

  EXPECT_EQ(values, wordsOf<uint16_t>(readBack(*depth, VK_IMAGE_ASPECT_DEPTH_BIT), values.size()));
  EXPECT_EQ(values, wordsOf<uint16_t>(bytesOf(*result, resultAt, bytes), values.size()));
  // The bytes the view reaches before the result are left alone.
  EXPECT_EQ(std::vector<uint8_t>(resultAt, 0xCD), bytesOf(*result, 0, resultAt));
  ASSERT_FALSE(m_viewOffsets.empty());
  for (const VkDeviceSize offset : m_viewOffsets)
    EXPECT_EQ(0u, offset % Alignment) << offset;
}

TEST_F(ContextShaderCopyAlignedViews, CopyNoAllowedViewStartLinesUpWithIsRefused) {
  expectErrors("needs a texel view the device cannot start there");
  Rc<VexaImage> depth = image(VK_FORMAT_D16_UNORM, {4, 4, 1});
  Rc<VexaBuffer> buffer = texelBuffer(64);
  flush();
  recorder().clear();
  // Two-byte elements one byte past a multiple of 256.
  context().copyImageToBufferCs(*buffer, 1, 0, 0, VK_FORMAT_UNDEFINED, *depth, {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 0, 1},
                                {0, 0, 0}, {4, 4, 1});
  flush();
  EXPECT_EQ(0u, recorder().count("vkCmdDispatch"));
  EXPECT_EQ(1u, m_log.count("err:   VexaContext: Shader-based image to buffer copy of 32 bytes at 1 in buffer "));
}

}  // namespace
}  // namespace vexa::test
