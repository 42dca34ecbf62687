/*
 * Builds the vertex and fragment shader of the fixed-function pipeline, with no device or window,
 * and compares the interface each one reports with literal values. Push data offsets, binding
 * slots and specialisation keys are written out as numbers, so a change to a shader's interface
 * has to be made here too.
 */
#include <gtest/gtest.h>

#include <vulkan/vulkan.h>

#include "glide/glide_push_data.h"
#include "glide/glide_shaders.h"

namespace vexa {
namespace {

TEST(GlideShaders, VertexShaderInterface) {
  const Rc<VexaShader> vs = GlideCreateFixedFunctionVS();
  EXPECT_EQ("FF VS", vs->debugName());
  const VexaBindingLayout layout = vs->getLayout();
  EXPECT_TRUE(layout.getBindings().empty());
  EXPECT_EQ(24u, layout.getPushData(0).size);
  EXPECT_EQ(0u, layout.getPushData(0).offset);
  // Fatal, unlike the checks around it, because the next line reads element 0.
  ASSERT_EQ(1u, layout.getSpecDataKeys().size());
  EXPECT_EQ((VexaBindingKey{.stage = VexaStageVertex, .set = 3, .binding = 0}), layout.getSpecDataKeys()[0]);
  EXPECT_TRUE(vs->metadata().flags.test(VexaShaderFlag::WritesPosition));
}

TEST(GlideShaders, FragmentShaderInterface) {
  const Rc<VexaShader> fs = GlideCreateFixedFunctionFS();
  EXPECT_EQ("FF FS", fs->debugName());
  const VexaBindingLayout layout = fs->getLayout();

  // The pixel-stage range holds both words of sampler indices, so TMU 2's
  // index at 76 lies inside it, and no more than the 48 bytes a fragment
  // library may push.
  const VexaPushDataBlock& local = layout.getPushData(VexaBindingLayout::getPushDataBlockIndex(VexaStageFragment));
  EXPECT_EQ(32u, local.offset);
  EXPECT_EQ(48u, local.size);
  // Bits count dwords from the block's own start: bits 10 and 11 are bytes 40 to 47, which with
  // the offset of 32 are 72 to 79, the two words holding the sampler indices below.
  EXPECT_EQ(0x3ull << 10, local.dwordMask);
  EXPECT_EQ(24u, layout.getPushData(0).size);

  struct Expected {
    uint32_t type, set, binding, resourceIndex, arraySize, pushOffset;
  };
  // The three samplers share set 0, binding 0 and differ in resource index and push offset;
  // offsets two bytes apart put the indices at 72 and 74 in one word.
  const Expected expected[] = {
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, 2, 2, 2, 1, 0}, {VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, 1, 0, 0, 3, 0},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 0, 0, 0, 1, 72},       {VK_DESCRIPTOR_TYPE_SAMPLER, 0, 0, 1, 1, 74},
      {VK_DESCRIPTOR_TYPE_SAMPLER, 0, 0, 2, 1, 76},
  };
  const auto& bindings = layout.getBindings();
  // With the counts equal and the expected rows all distinct, finding each row also rules out an
  // extra binding; order is not compared.
  ASSERT_EQ(std::size(expected), bindings.size());
  for (const Expected& e : expected) {
    bool found = false;
    for (const VexaShaderBinding& b : bindings) {
      found |= b.descriptorType == e.type && b.set == e.set && b.binding == e.binding &&
               b.resourceIndex == e.resourceIndex && b.arraySize == e.arraySize && b.pushOffset == e.pushOffset &&
               b.stages == VexaStageFragment;
    }
    EXPECT_TRUE(found) << "type " << e.type << " slot " << e.resourceIndex;
  }
  ASSERT_EQ(1u, layout.getSamplerHeapKeys().size());
  EXPECT_EQ((VexaBindingKey{.stage = VexaStageFragment, .set = 0, .binding = 0}), layout.getSamplerHeapKeys()[0]);
  ASSERT_EQ(1u, layout.getSpecDataKeys().size());
  EXPECT_EQ((VexaBindingKey{.stage = VexaStageFragment, .set = 3, .binding = 0}), layout.getSpecDataKeys()[0]);
  // Both specialisation values are read.
  EXPECT_EQ(0x3u, fs->metadata().specIdMask);
}

}  // namespace
}  // namespace vexa
