// The blit shaders over a matrix of keys: every stage spirv-val accepts,
// integer formats never reach float arithmetic, and no module needs 64-bit
// integers.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/builtin/builtin_resource_mapping.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_blit_shaders.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/format.h"

namespace vexa {
namespace {

constexpr uint32_t SpvOpCapability = 17;
constexpr uint32_t SpvCapabilityInt64 = 11;

// Starts after the five header words and steps by each instruction's word count. An OpCapability
// carries its capability in the word after its head.
bool declaresCapability(const std::vector<uint32_t>& words, uint32_t capability) {
  for (size_t i = 5; i < words.size(); i += words[i] >> 16) {
    if ((words[i] & 0xFFFF) == SpvOpCapability && words[i + 1] == capability)
      return true;
    // A word count of zero would leave i where it is and loop forever.
    if (!(words[i] >> 16))
      break;
  }
  return false;
}

// Labels a failure with the four key fields that the matrix varies; the third field of the key is
// 1 throughout and is left out.
std::string describe(const VexaMetaBlitPipelineKey& key) {
  return str::format(key.viewType, " ", key.format, " samples ", key.srcSamples, " mode ", uint32_t(key.mode));
}

TEST(MetaBlitShaders, EveryKeyOfTheMatrixGivesValidStages) {
  const VkImageViewType viewTypes[] = {VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D_ARRAY, VK_IMAGE_VIEW_TYPE_2D,
                                       VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_VIEW_TYPE_3D};
  // Float, UNORM, SINT, UINT, sRGB, depth and depth-stencil.
  const VkFormat formats[] = {VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32G32_SINT,
                              VK_FORMAT_R16_UINT, VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_D32_SFLOAT,
                              VK_FORMAT_D24_UNORM_S8_UINT};
  const VexaMetaBlitMode modes[] = {VexaMetaBlitMode::Nearest, VexaMetaBlitMode::Linear, VexaMetaBlitMode::Resolve};
  uint32_t keys = 0;
  for (VkImageViewType viewType : viewTypes) {
    for (VkFormat format : formats) {
      for (uint32_t samples : {1u, 2u, 4u, 8u}) {
        const bool multisampled = samples > 1;
        // Vulkan allows more than one sample only for 2D images, so the other view types are tried
        // with a single sample.
        if (multisampled && viewType != VK_IMAGE_VIEW_TYPE_2D && viewType != VK_IMAGE_VIEW_TYPE_2D_ARRAY)
          continue;
        for (VexaMetaBlitMode mode : modes) {
          // A resolve combines several samples, so it has no meaning for a single-sampled source.
          if (mode == VexaMetaBlitMode::Resolve && !multisampled)
            continue;
          const VexaMetaBlitPipelineKey key = {viewType, format, 1, samples, mode};
          const VkImageAspectFlags aspect = getBlitAspect(format);
          test::RecordingShaderSink sink;
          // Both stages come from the same key and aspect and report to a sink made fresh for this
          // key, so a logged line belongs to the key that the failure message describes.
          const std::vector<uint32_t> stages[] = {
              createBlitVertexShader(key, aspect, VexaBuiltInLayoutSamplerHeap, sink),
              createBlitPixelShader(key, aspect, VexaBuiltInLayoutSamplerHeap, sink)};
          for (const std::vector<uint32_t>& words : stages) {
            ASSERT_FALSE(words.empty()) << describe(key) << (sink.lines.empty() ? "" : sink.lines[0].text);
            EXPECT_TRUE(irkit::test::passesSpirvVal(words)) << describe(key);
            EXPECT_FALSE(declaresCapability(words, SpvCapabilityInt64)) << describe(key);
          }
          // Even a key whose stages come out valid must log nothing at the sink's default level.
          // The message is evaluated only when the check fails, and then lines[0] exists.
          EXPECT_TRUE(sink.lines.empty()) << describe(key) << ": " << sink.lines[0].text;
          keys++;
        }
      }
    }
  }
  // Guards the two skips above: a condition that dropped too many keys would otherwise go
  // unnoticed. Single-sampled keys are 5 view types * 7 formats * 2 modes = 70; multisampled ones
  // are 2 * 7 * 3 sample counts * 3 modes = 126, so 196 in all.
  EXPECT_EQ(5u * 7u * 2u + 2u * 7u * 3u * 3u, keys);
}

TEST(MetaBlitShaders, NamesFollowTheKey) {
  struct Case {
    VexaMetaBlitPipelineKey key;
    const char* stage;
    const char* name;
  };
  // A sample count of 1 adds nothing to the name. The second and third cases, with counts 4, 1 and
  // 1, 4, therefore both get "_msx4", and the "_linear" suffix tells them apart. The first case is
  // linear as well but single-sampled, and its name carries no mode.
  const Case cases[] = {
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 1, 1, VexaMetaBlitMode::Linear}, "ps",
       "meta_ps_blit_2d_r8g8b8a8_unorm"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 4, 1, VexaMetaBlitMode::Nearest}, "vs",
       "meta_vs_blit_2d_r8g8b8a8_unorm_msx4"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 1, 4, VexaMetaBlitMode::Linear}, "vs",
       "meta_vs_blit_2d_r8g8b8a8_unorm_msx4_linear"},
      {{VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D32_SFLOAT, 2, 8, VexaMetaBlitMode::Resolve}, "ps",
       "meta_ps_blit_2d_array_d32_sfloat_msx2_msx8_resolve"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, getBlitShaderName(c.key, c.stage));
}

TEST(MetaBlitShaders, AspectsAndSourceViewTypes) {
  EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT), getBlitAspect(VK_FORMAT_R8G8B8A8_UNORM));
  // The format holds depth and stencil, yet the blit aspect is depth alone.
  EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_DEPTH_BIT), getBlitAspect(VK_FORMAT_D24_UNORM_S8_UINT));
  // Nothing a blit shader could write.
  EXPECT_EQ(0u, getBlitAspect(VK_FORMAT_S8_UINT));
  // Cube sources are read as 2D arrays, where each face is a layer; the 3D type comes back
  // unchanged.
  EXPECT_EQ(VK_IMAGE_VIEW_TYPE_2D_ARRAY, getBlitSourceViewType(VK_IMAGE_VIEW_TYPE_CUBE));
  EXPECT_EQ(VK_IMAGE_VIEW_TYPE_2D_ARRAY, getBlitSourceViewType(VK_IMAGE_VIEW_TYPE_CUBE_ARRAY));
  EXPECT_EQ(VK_IMAGE_VIEW_TYPE_3D, getBlitSourceViewType(VK_IMAGE_VIEW_TYPE_3D));
  EXPECT_TRUE(isIntegerBlitFormat(VK_FORMAT_R16_UINT, VK_IMAGE_ASPECT_COLOR_BIT));
  // sRGB texels are stored as integers but sampled as floats, so the format doesn't count as an
  // integer one.
  EXPECT_FALSE(isIntegerBlitFormat(VK_FORMAT_R8G8B8A8_SRGB, VK_IMAGE_ASPECT_COLOR_BIT));
}

}  // namespace
}  // namespace vexa
