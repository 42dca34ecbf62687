// The input-attachment copy shaders over a table of keys: every stage
// spirv-val accepts, the names, push data only for layered attachments in
// the vertex stage, and the sRGB encoding only for an sRGB attachment read
// into a linear destination.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_copy_input_attachment_shader.h"
#include "irkit/spirv/spirv_test_utils.h"
#include "util/format.h"

namespace vexa {
namespace {

// Fills the read attachment's slot and slot 8; the other slots keep the key's defaults.
VexaMetaCopyInputAttachmentKey inputAttachmentKey(VkImageViewType src, VkFormat dstFormat, uint32_t index,
                                                  VkFormat attachmentFormat) {
  VexaMetaCopyInputAttachmentKey key;
  key.srcViewType = src;
  key.dstFormat = dstFormat;
  key.attachmentIndex = index;
  key.attachmentFormats[index] = attachmentFormat;
  // This comes after the indexed write, so an index of 8 would lose its attachmentFormat. The
  // tests stay within 0 to 7.
  key.attachmentFormats[8] = VK_FORMAT_D24_UNORM_S8_UINT;
  return key;
}

TEST(MetaCopyInputAttachmentShader, EveryKeyOfTheTableGivesValidStages) {
  // The encodes member is true for the rows that read an sRGB attachment into a UNORM destination.
  struct Case {
    VkImageViewType src;
    VkFormat dstFormat;
    uint32_t index;
    VkFormat attachmentFormat;
    bool encodes;
  };
  const Case cases[] = {
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_FORMAT_R8G8B8A8_SRGB, true},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 2, VK_FORMAT_R8G8B8A8_UNORM, false},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_B8G8R8A8_UNORM, 1, VK_FORMAT_B8G8R8A8_SRGB, true},
      {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R32_UINT, 7, VK_FORMAT_R32_UINT, false},
      {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R16G16_SINT, 3, VK_FORMAT_R16G16_SINT, false},
      {VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R16G16B16A16_SFLOAT, 4, VK_FORMAT_R16G16B16A16_SFLOAT, false},
  };
  for (const Case& c : cases) {
    const VexaMetaCopyInputAttachmentKey key = inputAttachmentKey(c.src, c.dstFormat, c.index, c.attachmentFormat);
    const std::string name = getInputAttachmentCopyShaderName(key, "ps");
    // The sink is set to LogLevel::Debug, but only Error lines fail the test below.
    test::RecordingShaderSink sink(LogLevel::Debug);
    const std::vector<uint32_t> vs = createInputAttachmentCopyVertexShader(key, sink);
    const std::vector<uint32_t> ps = createInputAttachmentCopyPixelShader(key, sink);
    // Either stage coming out empty ends the test, since the checks below search the words of
    // both.
    ASSERT_FALSE(vs.empty() || ps.empty()) << name;
    EXPECT_TRUE(irkit::test::passesSpirvVal(vs)) << name;
    EXPECT_TRUE(irkit::test::passesSpirvVal(ps)) << name;
    EXPECT_TRUE(sink.texts(LogLevel::Error).empty()) << name;

    // A non-layered attachment's vertex stage has no push data.
    const bool layered = c.src == VK_IMAGE_VIEW_TYPE_2D_ARRAY;
    // Counts the module's push-constant variables. The operands of OpVariable start with result
    // type and result id, so the storage class is at index 2; the size check keeps a shorter
    // operand list from being read past its end.
    const auto pushBlocks = [](const std::vector<uint32_t>& words) {
      uint32_t count = 0;
      for (const irkit::test::SpirvInstruction& variable : irkit::test::findInstructions(words, spv::Op::OpVariable))
        count += variable.operands.size() > 2 && variable.operands[2] == uint32_t(spv::StorageClass::PushConstant);
      return count;
    };
    EXPECT_EQ(layered ? 1u : 0u, pushBlocks(vs)) << name;
    // The pixel stage has one push block in each row, layered or not.
    EXPECT_EQ(1u, pushBlocks(ps)) << name;
    // Only the layered rows may write the Layer built-in, in step with the push block of the same
    // stage.
    EXPECT_EQ(layered, test::findDecorationValues(vs, uint32_t(spv::Decoration::BuiltIn))
                           .count(uint32_t(spv::BuiltIn::Layer)) == 1) << name;
    // The encoding is the one function the pixel stage calls, so the call count shows whether it
    // is there: 1 for R8G8B8A8_SRGB into R8G8B8A8_UNORM, 0 for UNORM into UNORM.
    EXPECT_EQ(c.encodes ? 1u : 0u, irkit::test::findInstructions(ps, spv::Op::OpFunctionCall).size()) << name;
  }
}

// The format in the name is the attachment's and not the destination's: a UNORM destination with
// an sRGB attachment still gives r8g8b8a8_srgb. The number after _rt is the attachment index.
TEST(MetaCopyInputAttachmentShader, NamesFollowTheReadAttachment) {
  const VexaMetaCopyInputAttachmentKey key =
      inputAttachmentKey(VK_IMAGE_VIEW_TYPE_2D, VK_FORMAT_R8G8B8A8_UNORM, 0, VK_FORMAT_R8G8B8A8_SRGB);
  EXPECT_EQ("meta_ps_copy_input_attachment_2d_to_2d_r8g8b8a8_srgb_rt0", getInputAttachmentCopyShaderName(key, "ps"));
  const VexaMetaCopyInputAttachmentKey layered =
      inputAttachmentKey(VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_R32_UINT, 5, VK_FORMAT_R32_UINT);
  EXPECT_EQ("meta_vs_copy_input_attachment_2d_array_to_2d_r32_uint_rt5",
            getInputAttachmentCopyShaderName(layered, "vs"));
}

}  // namespace
}  // namespace vexa
