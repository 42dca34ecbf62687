/*
 * Builds pipeline state parts straight from a state description and shaders that are only
 * metadata, then checks the Vulkan create-info fields, equality and hashes that come out. Tests
 * that need a whole state start from triangles() and overwrite just the fields they are about;
 * vertexAndFragment() supplies the shader side. The last two tests compare text: the dump of a
 * state, and one letter per compiler thread. No test leaves anything behind for another, so their
 * order does not matter.
 */
#include <gtest/gtest.h>

#include "backend/pipelines/pipeline_state_parts.h"
#include "backend/pipelines/pipeline_state_dump.h"
#include "backend/pipelines/pipeline_worker_classes.h"
#include "stub_shader.h"

namespace vexa {
namespace {

using test::StubShader;

// Bit n of a mask declares location n, so the defaults give a vertex shader reading locations 0
// and 1 and a fragment shader writing target 0. The stubs hold no code: asking them for it throws.
VexaGraphicsShaders vertexAndFragment(uint32_t vsInputs = 0x3, uint32_t fsOutputs = 0x1) {
  VexaGraphicsShaders shaders;
  shaders.vs = new StubShader("vs_main", VK_SHADER_STAGE_VERTEX_BIT, vsInputs);
  shaders.fs = new StubShader("fs_main", VK_SHADER_STAGE_FRAGMENT_BIT, 0, fsOutputs);
  return shaders;
}

// Sample count, sample mask and rasterizer state keep their defaults here, so a test that depends
// on them sets them itself.
VexaGraphicsPipelineStateInfo triangles() {
  VexaGraphicsPipelineStateInfo state;
  state.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0);
  state.rtFormats.setColorFormat(0, VK_FORMAT_R8G8B8A8_UNORM);
  state.colorSwizzles[0] = {VexaColorSwizzle::Identity};
  state.blendModes[0] = *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                             VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0xf);
  return state;
}

// With one sample only bit 0 can matter: 0xffff and 0x1 both reduce to 0x1. The two parts must
// then compare equal and also hash equal, or a hash lookup would miss the match.
TEST(PipelineStatePartsTest, SampleMaskBitsBeyondTheSampleCountDoNotCount) {
  const VexaGraphicsShaders shaders = vertexAndFragment();
  VexaGraphicsPipelineStateInfo full = triangles();
  full.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_1_BIT, false);
  full.sampleMask = 0xffff;
  VexaGraphicsPipelineStateInfo one = full;
  one.sampleMask = 0x1;

  const VexaGraphicsPipelineFragmentOutputState a({}, full, shaders);
  const VexaGraphicsPipelineFragmentOutputState b({}, one, shaders);
  EXPECT_TRUE(a.eq(b));
  EXPECT_EQ(a.hash(), b.hash());

  // Four samples keep the low four bits: 0xffff becomes 0xf.
  VexaGraphicsPipelineStateInfo four = full;
  four.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_4_BIT, false);
  EXPECT_EQ(0xfu, VexaGraphicsPipelineFragmentOutputState({}, four, shaders).msSampleMask);
}

TEST(PipelineStatePartsTest, RasterizationAlwaysClampsDepthAndWidensLinesOnlyWhereAllowed) {
  struct Case {
    uint32_t lineMode;
    bool alphaToCoverage;
    bool wideLines;
    VkLineRasterizationMode mode;
    float width;
  };
  // Width 1.4 needs both the wideLines feature and a rectangular request; Vulkan demands 1.0
  // without the feature. Vulkan also forbids Bresenham lines together with alpha to coverage, so
  // the third row falls back to rectangular, yet its width stays 1.0: the width follows the
  // requested mode, not the resulting one.
  const Case cases[] = {
      {VK_LINE_RASTERIZATION_MODE_RECTANGULAR, false, false, VK_LINE_RASTERIZATION_MODE_RECTANGULAR, 1.0f},
      {VK_LINE_RASTERIZATION_MODE_RECTANGULAR, false, true, VK_LINE_RASTERIZATION_MODE_RECTANGULAR, 1.4f},
      {VK_LINE_RASTERIZATION_MODE_BRESENHAM, true, true, VK_LINE_RASTERIZATION_MODE_RECTANGULAR, 1.0f},
      {VK_LINE_RASTERIZATION_MODE_BRESENHAM, false, true, VK_LINE_RASTERIZATION_MODE_BRESENHAM, 1.0f},
  };
  const VexaGraphicsShaders shaders = vertexAndFragment();
  for (const Case& c : cases) {
    VexaGraphicsPipelineStateInfo state = triangles();
    state.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_LINE_LIST, false, 0);
    state.rs = *VexaRasterizerState::pack(true, VK_POLYGON_MODE_FILL, 0, 0, false, c.lineMode);
    state.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_1_BIT, c.alphaToCoverage);
    VexaStatePartDeviceInfo device;
    device.wideLines = c.wideLines;
    const VexaGraphicsPipelinePreRasterizationState part(device, state, shaders);
    EXPECT_EQ(VK_TRUE, part.rsInfo.depthClampEnable);
    EXPECT_EQ(c.mode, part.rsLineInfo.lineRasterizationMode) << c.lineMode;
    // The float comparison is exact, so the part has to store these very constants and not a
    // computed width.
    EXPECT_EQ(c.width, part.rsInfo.lineWidth) << c.lineMode << c.wideLines;
  }
}

TEST(PipelineStatePartsTest, UsedBindingsAreRenumberedByPosition) {
  VexaGraphicsPipelineStateInfo state = triangles();
  // The API bindings 5, 7 and 2 sit at positions 0, 1 and 2. Attributes name the API number, so
  // location 0 on binding 2 ends up at position 2 and location 1 on binding 5 at position 0.
  // Leaving out binding 7 does not close the gap: the emitted numbers are 0 and 2.
  state.bindingCount = 3;
  state.bindings[0] = *VexaVertexBinding::pack(5, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
  state.bindings[1] = *VexaVertexBinding::pack(7, 0, VK_VERTEX_INPUT_RATE_INSTANCE, 1);
  state.bindings[2] = *VexaVertexBinding::pack(2, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
  state.attributeCount = 3;
  state.attributes[0] = *VexaVertexAttribute::pack(0, 2, VK_FORMAT_R32G32_SFLOAT, 0);
  state.attributes[1] = *VexaVertexAttribute::pack(1, 5, VK_FORMAT_R32G32_SFLOAT, 8);
  // Location 4 is not read: its binding 7 stays out.
  state.attributes[2] = *VexaVertexAttribute::pack(4, 7, VK_FORMAT_R32G32_SFLOAT, 0);

  const VexaGraphicsPipelineVertexInputState part({}, state, vertexAndFragment(0x3));
  ASSERT_EQ(2u, part.viInfo.vertexBindingDescriptionCount);
  EXPECT_EQ(0u, part.viBindings[0].binding);
  EXPECT_EQ(2u, part.viBindings[1].binding);
  ASSERT_EQ(2u, part.viInfo.vertexAttributeDescriptionCount);
  EXPECT_EQ(2u, part.viAttributes[0].binding);
  EXPECT_EQ(0u, part.viAttributes[1].binding);
  EXPECT_EQ(1u, part.dynamicStride);

  // Only the format and offset of the unread attribute differ. Equality must ignore them, or
  // states that give the same vertex input would count as different.
  VexaGraphicsPipelineStateInfo unread = state;
  unread.attributes[2] = *VexaVertexAttribute::pack(4, 7, VK_FORMAT_R8G8B8A8_UNORM, 4);
  EXPECT_TRUE(part.eq(VexaGraphicsPipelineVertexInputState({}, unread, vertexAndFragment(0x3))));
}

TEST(PipelineStatePartsTest, SpecConstantsPackInIdOrderWithoutZeros) {
  uint32_t values[20] = {};
  values[7] = 5;
  values[3] = 9;
  values[5] = 0;
  VexaGraphicsPipelineSpecConstantState part;
  // Ids 3, 5 and 7 are selected, but the value of id 5 is zero and gets no entry, which in Vulkan
  // leaves the shader's own default in force. The rest packs tightly at four bytes each: id 3 at
  // offset 0, id 7 at offset 4, eight bytes in total.
  part.fromMask((1u << 3) | (1u << 5) | (1u << 7), values);
  ASSERT_EQ(2u, part.scInfo.mapEntryCount);
  EXPECT_EQ(3u, part.scConstantMap[0].constantID);
  EXPECT_EQ(0u, part.scConstantMap[0].offset);
  EXPECT_EQ(7u, part.scConstantMap[1].constantID);
  EXPECT_EQ(4u, part.scConstantMap[1].offset);
  EXPECT_EQ(9u, part.scConstantData[0]);
  EXPECT_EQ(5u, part.scConstantData[1]);
  EXPECT_EQ(8u, part.scInfo.dataSize);
}

TEST(PipelineStateDumpTest, DescribesEveryFieldThatReachesThePipeline) {
  VexaGraphicsPipelineStateInfo state = triangles();
  state.bindingCount = 1;
  state.bindings[0] = *VexaVertexBinding::pack(0, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
  state.attributeCount = 1;
  state.attributes[0] = *VexaVertexAttribute::pack(1, 0, VK_FORMAT_R32G32B32_SFLOAT, 12);
  state.ms = *VexaMultisampleState::pack(VK_SAMPLE_COUNT_4_BIT, false);
  state.sampleMask = 0xffff;
  state.rtFormats.setDepthFormat(VK_FORMAT_D24_UNORM_S8_UINT);
  state.rtFormats.setReadOnlyAspects(VK_IMAGE_ASPECT_STENCIL_BIT);
  state.rtFormats.setColorFormat(2, VK_FORMAT_B8G8R8A8_UNORM);
  // Swizzle 2, 1, 0, 3 prints as "bgr", and the write mask 0x7 blanks the fourth letter.
  state.colorSwizzles[2] = VexaColorSwizzle::pack(2, 1, 0, 3);
  state.blendModes[0] = *VexaBlendMode::pack(true, VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                             VK_BLEND_OP_ADD, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO,
                                             VK_BLEND_OP_ADD, 0x7);
  state.blendModes[2] = *VexaBlendMode::pack(false, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD,
                                             VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_OP_ADD, 0x7);
  state.specConstants[3] = 0x1f;

  // The dump shows the state as recorded: the sample mask stays 0xffff although four samples use
  // only 0xf, and target 2 is listed although the fragment shader writes only target 0. Target 1
  // has no format and is skipped, as are specialization constants that are zero. Read-only stencil
  // leaves a blank in "[d ]".
  const std::string expected =
      "Shader stages:\n"
      "  vs  : vs_main\n"
      "  fs  : fs_main\n"
      "Primitive topology: VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST [restart: no]\n"
      "Vertex binding 0 [0]\n"
      "  1 [12]: VK_FORMAT_R32G32B32_SFLOAT\n"
      "Rasterizer state:\n"
      "  depth clip:      no\n"
      "  polygon mode:    VK_POLYGON_MODE_FILL\n"
      "  conservative:    no\n"
      "Sample count: 4 [0xffff]\n"
      "  alphaToCoverage: no\n"
      "Logic op:          no\n"
      "Depth attachment: VK_FORMAT_D24_UNORM_S8_UINT [d ]\n"
      "Color attachments:\n"
      "  0: VK_FORMAT_R8G8B8A8_UNORM [rgb ] blend: yes (c:VK_BLEND_FACTOR_SRC_ALPHA,"
      "VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,VK_BLEND_OP_ADD;a:VK_BLEND_FACTOR_ONE,VK_BLEND_FACTOR_ZERO,VK_BLEND_OP_ADD)\n"
      "  2: VK_FORMAT_B8G8R8A8_UNORM [bgr ] blend: no\n"
      "Specialization constants:\n"
      "  3: 0x0000001f\n";
  EXPECT_EQ(expected, formatPipelineState(vertexAndFragment(), state));
}

TEST(PipelineWorkerClassesTest, ThreadCountAndClassesFollowTheRequest) {
  struct Case {
    int32_t option;
    uint32_t processors;
    const char* letters;
  };
  // A positive option sets the thread count; zero or less takes the processor count instead, so -4
  // with 3 processors matches option 3. The count stays between one and eight. Requests above
  // eight add no threads but shift the mix towards "l", until 100 gives eight of them.
  const Case cases[] = {
      {1, 8, "l"},        {3, 8, "lhh"},      {8, 1, "llnnnhhh"}, {12, 1, "lllnnnnh"},
      {16, 1, "llllnnnn"}, {28, 1, "llllllln"}, {100, 1, "llllllll"}, {0, 8, "llnnnhhh"},
      {-4, 3, "lhh"},     {0, 0, "l"},        {0, 1000, "llllllll"},
  };
  for (const Case& c : cases) {
    std::string letters;
    // Index 12 is where the class letter stands in the thread name, so changing the text before it
    // breaks every row.
    for (uint32_t workerClass : getCompilerThreadClasses(c.option, c.processors))
      letters += getCompilerThreadName(workerClass)[12];
    EXPECT_EQ(c.letters, letters) << c.option << " " << c.processors;
  }
}

}  // namespace
}  // namespace vexa
