/*
 * Checks the SPIR-V that the buffer-to-image and image-to-buffer copy builders generate from a
 * key. Each module test fills a key, derives the buffer's view format with
 * selectCopyBufferViewFormat, builds the shader with a recording sink and hands the words to
 * spirv-val. An empty word vector counts as a failed build, so the test stops there and prints the
 * sink's first line. The last test pins the shader names and the workgroup size of each view type,
 * along with the error logged for a cube view.
 */
#include <gtest/gtest.h>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_copy_buffer_image_shaders.h"
#include "backend/builtin/meta_copy_formats.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

constexpr VkImageAspectFlags DepthStencil = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;

// Gives an empty string when nothing was logged, so a failure message can be built without calling
// front() on an empty container.
std::string firstLine(const test::RecordingShaderSink& sink) {
  return sink.lines.empty() ? std::string() : sink.lines.front().text;
}

// Every decoding row, every view kind and both stencil paths lower into
// modules spirv-val accepts.
TEST(MetaCopyBufferImageShaders, UploadStagesFinishIntoValidModules) {
  // The buffer format is missing from the rows because the loop derives it from imageFormat.
  struct Case {
    VkImageViewType viewType;
    VkFormat imageFormat;
    VkFormat renderTargetFormat;
    VkImageAspectFlags aspects;
    uint32_t samples;
    uint32_t stencilBitMode;
  };
  // The stencil-only rows set stencilBitMode to 1 and the rows with depth and stencil leave it at
  // 0, so stencil is built both ways. Four samples occur once with a depth-stencil format and once
  // with a colour format.
  const Case cases[] = {
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D16_UNORM, VK_FORMAT_D16_UNORM, VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_X8_D24_UNORM_PACK32,
       VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT, DepthStencil, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D24_UNORM_S8_UINT, VK_FORMAT_D24_UNORM_S8_UINT,
       VK_IMAGE_ASPECT_STENCIL_BIT, 1, 1},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D32_SFLOAT_S8_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT, DepthStencil, 4, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D16_UNORM_S8_UINT, VK_FORMAT_D16_UNORM_S8_UINT, DepthStencil, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_S8_UINT, VK_FORMAT_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT, 1, 1},
      {VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_D32_SFLOAT, VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R5G6B5_UNORM_PACK16, VK_FORMAT_R5G6B5_UNORM_PACK16,
       VK_IMAGE_ASPECT_COLOR_BIT, 4, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_A1R5G5B5_UNORM_PACK16, VK_FORMAT_A1R5G5B5_UNORM_PACK16,
       VK_IMAGE_ASPECT_COLOR_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_1D_ARRAY, VK_FORMAT_A8_UNORM, VK_FORMAT_A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0},
      {VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0},
  };
  for (const Case& c : cases) {
    VexaMetaCopyBufferToImageKey key;
    key.viewType = c.viewType;
    key.imageFormat = c.imageFormat;
    key.renderTargetFormat = c.renderTargetFormat;
    // D24_UNORM_S8_UINT, for example, gives R32_UINT here.
    key.bufferFormat = selectCopyBufferViewFormat(c.imageFormat);
    key.aspectMask = c.aspects;
    key.sampleCount = c.samples;
    key.stencilBitMode = c.stencilBitMode;
    // The name only labels failures, and those of the vertex stage carry the "ps" name too.
    const std::string name = getCopyBufferToImageShaderName(key, "ps");
    test::RecordingShaderSink sink;
    const std::vector<uint32_t> vertex = createCopyBufferToImageVertexShader(key, 0, sink);
    // The assertion ends the whole test, as there are no words to validate; a spirv-val failure
    // below lets the remaining rows run.
    ASSERT_FALSE(vertex.empty()) << name << ": " << firstLine(sink);
    EXPECT_TRUE(irkit::test::passesSpirvVal(vertex, true)) << name;
    // Both stages log into one sink, so the line printed for a failed pixel stage is the first
    // line of either stage.
    const std::vector<uint32_t> pixel = createCopyBufferToImagePixelShader(key, 0, sink);
    ASSERT_FALSE(pixel.empty()) << name << ": " << firstLine(sink);
    EXPECT_TRUE(irkit::test::passesSpirvVal(pixel, true)) << name;
  }
}

TEST(MetaCopyBufferImageShaders, ReadBackShadersFinishIntoValidModules) {
  const VkFormat formats[] = {VK_FORMAT_D16_UNORM,           VK_FORMAT_X8_D24_UNORM_PACK32,
                              VK_FORMAT_D24_UNORM_S8_UINT,   VK_FORMAT_D32_SFLOAT,
                              VK_FORMAT_D32_SFLOAT_S8_UINT,  VK_FORMAT_D16_UNORM_S8_UINT,
                              VK_FORMAT_S8_UINT,             VK_FORMAT_R5G6B5_UNORM_PACK16,
                              VK_FORMAT_A1B5G5R5_UNORM_PACK16, VK_FORMAT_B8G8R8A8_SRGB,
                              VK_FORMAT_A8_UNORM,            VK_FORMAT_R16G16_SFLOAT};
  const VkImageViewType viewTypes[] = {VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_VIEW_TYPE_3D,
                                       VK_IMAGE_VIEW_TYPE_1D_ARRAY};
  // Depth as words serves D24 images, whatever the data's format.
  const VkFormat depthWordFormats[] = {VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D24_UNORM_S8_UINT,
                                       VK_FORMAT_D16_UNORM, VK_FORMAT_D32_SFLOAT};
  // Twelve formats by four view types give 48 keys, and the four word formats add 16 more, 64 in
  // all.
  std::vector<VexaMetaCopyImageToBufferKey> keys;
  for (const VkFormat format : formats) {
    for (const VkImageViewType viewType : viewTypes)
      keys.push_back({viewType, format, selectCopyBufferViewFormat(format)});
  }
  // The loop above leaves out the key's fourth member, which then takes its default. Here it is 1,
  // the value that adds _d24_words to the shader's name.
  for (const VkFormat format : depthWordFormats) {
    for (const VkImageViewType viewType : viewTypes)
      keys.push_back({viewType, format, selectCopyBufferViewFormat(format), 1});
  }
  for (const VexaMetaCopyImageToBufferKey& key : keys) {
    const std::string name = getCopyImageToBufferShaderName(key, "cs");
    test::RecordingShaderSink sink;
    const std::vector<uint32_t> words = createCopyImageToBufferShader(key, 0, sink);
    ASSERT_FALSE(words.empty()) << name << ": " << firstLine(sink);
    EXPECT_TRUE(irkit::test::passesSpirvVal(words, true)) << name;
    // Checked on its own, because words that validate do not rule out a logged error.
    EXPECT_TRUE(sink.texts(LogLevel::Error).empty()) << name;
  }
}

TEST(MetaCopyBufferImageShaders, NamesAndWorkgroupSizesFollowTheKey) {
  // Members not set here keep the key's defaults, which give a name without a sample suffix.
  // Setting sampleCount to 4 appends _msx4.
  VexaMetaCopyBufferToImageKey upload;
  upload.viewType = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
  upload.imageFormat = VK_FORMAT_D24_UNORM_S8_UINT;
  EXPECT_EQ("meta_ps_copy_buffer_to_image_2d_array_d24_unorm_s8_uint", getCopyBufferToImageShaderName(upload, "ps"));
  upload.viewType = VK_IMAGE_VIEW_TYPE_2D;
  upload.imageFormat = VK_FORMAT_R5G6B5_UNORM_PACK16;
  upload.sampleCount = 4;
  EXPECT_EQ("meta_vs_copy_buffer_to_image_2d_r5g6b5_unorm_pack16_msx4", getCopyBufferToImageShaderName(upload, "vs"));

  const VexaMetaCopyImageToBufferKey readBack = {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D32_SFLOAT_S8_UINT,
                                                 VK_FORMAT_R32G32_UINT};
  EXPECT_EQ("meta_cs_copy_image_to_buffer_2d_array_d32_sfloat_s8_uint", getCopyImageToBufferShaderName(readBack, "cs"));
  // The name keeps the key's own image format, D16_UNORM, and the fourth member only adds the
  // suffix.
  const VexaMetaCopyImageToBufferKey words = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UINT, 1};
  EXPECT_EQ("meta_cs_copy_image_to_buffer_2d_d16_unorm_d24_words", getCopyImageToBufferShaderName(words, "cs"));

  // The errors member is the exact number of Error lines the size query must log.
  struct SizeCase {
    VkImageViewType viewType;
    uint32_t x, y, z;
    size_t errors;
  };
  // Each size multiplies to 64 invocations: 64x1x1, 8x8x1 or 4x4x4. A cube view falls back to
  // 64x1x1 and logs one error that names the view type.
  for (const SizeCase& c : {SizeCase{VK_IMAGE_VIEW_TYPE_1D, 64, 1, 1, 0}, SizeCase{VK_IMAGE_VIEW_TYPE_2D, 8, 8, 1, 0},
                            SizeCase{VK_IMAGE_VIEW_TYPE_2D_ARRAY, 8, 8, 1, 0},
                            SizeCase{VK_IMAGE_VIEW_TYPE_3D, 4, 4, 4, 0},
                            SizeCase{VK_IMAGE_VIEW_TYPE_CUBE, 64, 1, 1, 1}}) {
    test::RecordingShaderSink sink;
    // Starts at zero so that an element the call leaves unwritten fails its check, since each
    // expected size is at least 1.
    uint32_t size[3] = {};
    getCopyImageToBufferWorkgroupSize({c.viewType, VK_FORMAT_D16_UNORM, VK_FORMAT_R16_UINT}, sink, size);
    EXPECT_EQ(c.x, size[0]);
    EXPECT_EQ(c.y, size[1]);
    EXPECT_EQ(c.z, size[2]);
    // Has to be an assertion, because the check below reads element 0 of the error list.
    ASSERT_EQ(c.errors, sink.texts(LogLevel::Error).size());
    if (c.errors) {
      EXPECT_NE(std::string::npos, sink.texts(LogLevel::Error)[0].find("VK_IMAGE_VIEW_TYPE_CUBE"));
    }
  }
}

}  // namespace
}  // namespace vexa
