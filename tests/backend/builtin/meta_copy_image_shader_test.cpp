// The image-copy shaders over a matrix of keys: every stage spirv-val
// accepts, each pixel stage declares the bindings its aspects read, and the
// stencil goes out by export or by the bit-per-draw discard.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_copy_image_shader.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/format.h"

namespace vexa {
namespace {

// Puts the key into the failure text, since the matrix test runs 70 keys through the same checks.
std::string describe(const VexaMetaCopyImageKey& key) {
  return str::format(key.viewType, " ", key.format, " aspects ", key.aspectMask, " samples ", key.sampleCount,
                     " bit mode ", key.stencilBitMode);
}

// The bindings member is the exact set the pixel stage must declare: 0 for colour or depth, 1 for
// stencil, so a stencil-only stage has binding 1 and no binding 0.
struct AspectCase {
  VkFormat format;
  VkImageAspectFlags aspects;
  uint32_t stencilBitMode;
  std::set<uint32_t> bindings;
};

const std::vector<AspectCase>& aspectCases() {
  constexpr VkImageAspectFlags Colour = VK_IMAGE_ASPECT_COLOR_BIT;
  constexpr VkImageAspectFlags Depth = VK_IMAGE_ASPECT_DEPTH_BIT;
  constexpr VkImageAspectFlags Stencil = VK_IMAGE_ASPECT_STENCIL_BIT;
  // The matrix test counts its keys on the basis of ten rows here, so adding or removing a row
  // means changing that sum too.
  static const std::vector<AspectCase> cases = {
      // Float, UNORM (also the colour side of a D16 copy), SINT, UINT and
      // the block-per-texel format of BC1.
      {VK_FORMAT_R16G16B16A16_SFLOAT, Colour, 0, {0}},
      {VK_FORMAT_R16_UNORM, Colour, 0, {0}},
      {VK_FORMAT_R16G16_SINT, Colour, 0, {0}},
      {VK_FORMAT_R32G32B32A32_UINT, Colour, 0, {0}},
      {VK_FORMAT_R32G32_UINT, Colour, 0, {0}},
      {VK_FORMAT_D32_SFLOAT, Depth, 0, {0}},
      // Depth and stencil exported together, then the two passes without
      // export: depth alone, stencil bit by bit.
      {VK_FORMAT_D24_UNORM_S8_UINT, Depth | Stencil, 0, {0, 1}},
      {VK_FORMAT_D24_UNORM_S8_UINT, Depth, 0, {0}},
      {VK_FORMAT_D24_UNORM_S8_UINT, Stencil, 1, {1}},
      {VK_FORMAT_S8_UINT, Stencil, 0, {1}},
  };
  return cases;
}

TEST(MetaCopyImageShader, EveryKeyOfTheMatrixGivesValidStages) {
  const VkImageViewType viewTypes[] = {VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D_ARRAY, VK_IMAGE_VIEW_TYPE_2D,
                                       VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_VIEW_TYPE_3D};
  uint32_t keys = 0;
  for (VkImageViewType viewType : viewTypes) {
    for (const AspectCase& c : aspectCases()) {
      for (uint32_t samples : {1u, 4u}) {
        // Vulkan allows several samples only for 2D images, so four samples are tried with the 2D
        // and 2D array views alone.
        if (samples > 1 && viewType != VK_IMAGE_VIEW_TYPE_2D && viewType != VK_IMAGE_VIEW_TYPE_2D_ARRAY)
          continue;
        const VexaMetaCopyImageKey key = {viewType, c.format, c.aspects, samples, c.stencilBitMode};
        // A fresh sink for each key, so that the check for an empty log concerns this key only.
        test::RecordingShaderSink sink;
        const std::vector<uint32_t> vs = createCopyImageVertexShader(key, 0, sink);
        const std::vector<uint32_t> ps = createCopyImagePixelShader(key, 0, sink);
        ASSERT_FALSE(vs.empty() || ps.empty()) << describe(key) << (sink.lines.empty() ? "" : sink.lines[0].text);
        EXPECT_TRUE(irkit::test::passesSpirvVal(vs)) << describe(key);
        EXPECT_TRUE(irkit::test::passesSpirvVal(ps)) << describe(key);
        // Reading lines[0] is fine here, because gtest evaluates the streamed text only when the
        // check fails, and then a line exists.
        EXPECT_TRUE(sink.lines.empty()) << describe(key) << ": " << sink.lines[0].text;

        // Compares whole sets, so a binding declared without need fails just as a missing one
        // does.
        EXPECT_EQ(c.bindings, test::findDecorationValues(ps, uint32_t(spv::Decoration::Binding))) << describe(key);
        const std::set<uint32_t> builtIns = test::findDecorationValues(ps, uint32_t(spv::Decoration::BuiltIn));
        // Stencil is exported only when the aspect is present and the bit mode is off.
        // D24_UNORM_S8_UINT with the stencil aspect and bit mode 1 must therefore not declare
        // FragStencilRefEXT.
        const bool exported = (c.aspects & VK_IMAGE_ASPECT_STENCIL_BIT) && !c.stencilBitMode;
        EXPECT_EQ(exported, builtIns.count(uint32_t(spv::BuiltIn::FragStencilRefEXT)) == 1) << describe(key);
        EXPECT_EQ((c.aspects & VK_IMAGE_ASPECT_DEPTH_BIT) != 0, builtIns.count(uint32_t(spv::BuiltIn::FragDepth)) == 1)
            << describe(key);
        // Multisampled copies run per sample and read the fragment's own.
        EXPECT_EQ(samples > 1, builtIns.count(uint32_t(spv::BuiltIn::SampleId)) == 1) << describe(key);
        keys++;
      }
    }
  }
  // Five view types with one sample and two with four, each over ten rows, give 70. The sum would
  // expose a skip condition that drops more keys than intended.
  EXPECT_EQ(5u * 10u + 2u * 10u, keys);
}

TEST(MetaCopyImageShader, StencilBitDrawsDiscardFragmentsWithoutTheBit) {
  const VexaMetaCopyImageKey key = {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_D24_UNORM_S8_UINT, VK_IMAGE_ASPECT_STENCIL_BIT,
                                    1, 1};
  test::RecordingShaderSink sink;
  const std::vector<uint32_t> ps = createCopyImagePixelShader(key, 0, sink);
  ASSERT_FALSE(ps.empty());
  // A discard may be emitted as a demote, a kill or a terminate instruction, so the three counts
  // are added and the test does not depend on which one is used.
  const size_t discards = irkit::test::findInstructions(ps, spv::Op::OpDemoteToHelperInvocation).size() +
                          irkit::test::findInstructions(ps, spv::Op::OpKill).size() +
                          irkit::test::findInstructions(ps, spv::Op::OpTerminateInvocation).size();
  EXPECT_EQ(1u, discards) << irkit::test::describeSpirv(ps);
  // The single AND is the test of the stencil value against the bit of the draw.
  EXPECT_EQ(1u, irkit::test::findInstructions(ps, spv::Op::OpBitwiseAnd).size()) << irkit::test::describeSpirv(ps);
}

// The sample suffix appears for the key with four samples and is left out for one sample. The
// aspect does not show: the depth key's name holds only view type, format and samples.
TEST(MetaCopyImageShader, NamesFollowTheKey) {
  struct Case {
    VexaMetaCopyImageKey key;
    const char* stage;
    const char* name;
  };
  const Case cases[] = {
      {{VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D32_SFLOAT, VK_IMAGE_ASPECT_DEPTH_BIT, 4, 0}, "ps",
       "meta_ps_copy_image_2d_array_d32_sfloat_msx4"},
      {{VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0}, "vs",
       "meta_vs_copy_image_2d_r8g8b8a8_unorm"},
      {{VK_IMAGE_VIEW_TYPE_3D, VK_FORMAT_R32G32_UINT, VK_IMAGE_ASPECT_COLOR_BIT, 1, 0}, "ps",
       "meta_ps_copy_image_3d_r32g32_uint"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.name, getCopyImageShaderName(c.key, c.stage));
}

}  // namespace
}  // namespace vexa
