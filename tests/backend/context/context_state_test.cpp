/*
 * Calls the setters of VexaContextState on a freshly constructed state, with no device involved,
 * and checks both what the state stores afterwards and which dirty flags were raised. The flags
 * are a separate word that the caller passes in, so tests reset it between steps to see the marks
 * of the last call alone. Comparing flags.raw() with an exact set also catches surplus marks,
 * while flags.test() asks about one flag.
 */
#include "backend/context/context_state.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace vexa {
namespace {

using Flag = VexaContextFlag;

VexaViewportRecord viewportRecord(float x, float y, float w, float h, VkRect2D scissor) {
  return {.viewport = {.x = x, .y = y, .width = w, .height = h, .minDepth = 0.0f, .maxDepth = 1.0f},
          .scissor = scissor};
}

// unit tells whether setViewports is expected to swap the size for a 1 x 1 viewport with an empty
// scissor or to store it as given.
struct DegenerateCase {
  float width;
  float height;
  bool unit;
};

class ViewportStoreTest : public testing::TestWithParam<DegenerateCase> {};

TEST_P(ViewportStoreTest, DegenerateViewportsBecomeUnitWithEmptyScissor) {
  const DegenerateCase c = GetParam();
  VexaContextState state;
  VexaContextFlags flags;
  const VexaViewportRecord record = viewportRecord(10.0f, 20.0f, c.width, c.height, {{5, 6}, {70, 80}});
  ASSERT_EQ(VexaSetterResult::Stored, state.setViewports(flags, 1, &record));
  EXPECT_TRUE(flags.test(Flag::DirtyViewports));
  EXPECT_EQ(1u, state.viewportCount);
  if (c.unit) {
    EXPECT_EQ(0.0f, state.viewports[0].x);
    EXPECT_EQ(1.0f, state.viewports[0].width);
    EXPECT_EQ(1.0f, state.viewports[0].height);
    EXPECT_EQ(0u, state.scissors[0].extent.width);
    EXPECT_EQ(0, state.scissors[0].offset.x);
  } else {
    EXPECT_EQ(10.0f, state.viewports[0].x);
    // NaN is unequal even to itself, so the case with a NaN height can only pass through the
    // second operand.
    EXPECT_TRUE(state.viewports[0].height == c.height || std::isnan(c.height));
    EXPECT_EQ(70u, state.scissors[0].extent.width);
  }
}

// -0.0f compares equal to zero and is replaced like it. A negative height is kept, since Vulkan
// uses it to flip the viewport vertically. NaN is kept too: a comparison such as width <= 0 is
// false for it.
INSTANTIATE_TEST_SUITE_P(Sizes, ViewportStoreTest,
                         testing::Values(DegenerateCase{0.0f, 480.0f, true}, DegenerateCase{-5.0f, 480.0f, true},
                                         DegenerateCase{640.0f, 0.0f, true}, DegenerateCase{640.0f, -0.0f, true},
                                         DegenerateCase{640.0f, -480.0f, false},
                                         DegenerateCase{std::nanf(""), 480.0f, false},
                                         DegenerateCase{640.0f, std::nanf(""), false}));

TEST(ContextStateTest, ViewportCountsOutsideOneToSixteenChangeNothing) {
  VexaContextState state;
  VexaContextFlags flags;
  VexaViewportRecord records[17] = {};
  EXPECT_EQ(VexaSetterResult::CountOutOfRange, state.setViewports(flags, 17, records));
  EXPECT_EQ(VexaSetterResult::CountOutOfRange, state.setViewports(flags, 0, records));
  EXPECT_EQ(0u, flags.raw());
  EXPECT_EQ(0u, state.viewportCount);
}

TEST(ContextStateTest, DynamicSettersMarkOnlyOnChangeAndAlwaysOnNaN) {
  VexaContextState state;
  VexaContextFlags flags;
  state.setDepthBias(flags, {.constantFactor = 2.0f, .slopeFactor = 1.0f, .clamp = 0.0f});
  EXPECT_TRUE(flags.test(Flag::DirtyDepthBias));
  flags = {};
  state.setDepthBias(flags, {.constantFactor = 2.0f, .slopeFactor = 1.0f, .clamp = 0.0f});
  EXPECT_FALSE(flags.test(Flag::DirtyDepthBias));
  // Stores the same NaN twice. As NaN never equals the stored value, the second call has to mark
  // the state again, unlike the repeated 2.0f above.
  for (int i = 0; i < 2; i++) {
    flags = {};
    state.setDepthBias(flags, {.constantFactor = std::nanf(""), .slopeFactor = 1.0f, .clamp = 0.0f});
    EXPECT_TRUE(flags.test(Flag::DirtyDepthBias)) << "call " << i;
  }
  flags = {};
  state.setDepthBounds(flags, {});
  state.setStencilReference(flags, 0);
  state.setDepthBiasRepresentation(flags, {});
  EXPECT_EQ(0u, flags.raw());
}

TEST(ContextStateTest, InputLayoutShrinkClearsTailAndUnchangedLayoutMarksNothing) {
  VexaContextState state;
  VexaContextFlags flags;
  const uint32_t bindings[3] = {VexaVertexBinding::pack(0, 32, VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits,
                                VexaVertexBinding::pack(1, 16, VK_VERTEX_INPUT_RATE_INSTANCE, 1)->bits,
                                VexaVertexBinding::pack(2, 8, VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits};
  const uint32_t attributes[3] = {VexaVertexAttribute::pack(0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0)->bits,
                                  VexaVertexAttribute::pack(1, 1, VK_FORMAT_R8G8B8A8_UNORM, 0)->bits,
                                  VexaVertexAttribute::pack(2, 2, VK_FORMAT_R32G32_SFLOAT, 0)->bits};
  ASSERT_EQ(VexaSetterResult::Stored, state.setInputLayout(flags, 3, attributes, 3, bindings));
  EXPECT_EQ(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyVertexBuffers), flags.raw());
  // The key never holds strides; they are dynamic state until a draw
  // says otherwise.
  EXPECT_EQ(0u, state.graphicsState.bindings[0].stride());
  EXPECT_EQ(16u, state.vertexStrides[1]);

  flags = {};
  state.setInputLayout(flags, 3, attributes, 3, bindings);
  EXPECT_EQ(0u, flags.raw());

  // Going from three entries to one has to zero slots 1 and 2. Bits left there would make the key
  // differ from that of a state that only ever had this one binding and attribute.
  state.setInputLayout(flags, 1, attributes, 1, bindings);
  EXPECT_EQ(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyVertexBuffers), flags.raw());
  for (uint32_t i = 1; i < 3; i++) {
    EXPECT_EQ(0u, state.graphicsState.bindings[i].bits) << i;
    EXPECT_EQ(0u, state.graphicsState.attributes[i].bits) << i;
    EXPECT_EQ(0u, state.vertexStrides[i]) << i;
  }
  EXPECT_EQ(32u, state.vertexStrides[0]);

  // Only a stride change is still a change.
  flags = {};
  const uint32_t wider = VexaVertexBinding::pack(0, 36, VK_VERTEX_INPUT_RATE_VERTEX, 0)->bits;
  state.setInputLayout(flags, 1, attributes, 1, &wider);
  EXPECT_TRUE(flags.test(Flag::DirtyVertexBuffers));
  EXPECT_EQ(36u, state.vertexStrides[0]);

  // Only three attributes exist here, so the count of 33 has to be refused before the entries are
  // read; the stored layout keeps its count of 1.
  EXPECT_EQ(VexaSetterResult::CountOutOfRange, state.setInputLayout(flags, 33, attributes, 1, bindings));
  EXPECT_EQ(1u, state.graphicsState.attributeCount);
}

struct RasterizerCase {
  const char* name;
  VexaRasterizerInfo info;
  uint64_t expected;
};

TEST(ContextStateTest, RasterizerChangesMarkTheirOwnGroups) {
  // Start: polygon fill, back culling, clockwise, 1 sample.
  const VexaRasterizerInfo base = {{0x18, 0x01}};
  const RasterizerCase cases[] = {
      {"cull mode alone", {{0x1c, 0x01}}, contextFlag(Flag::DirtyCullMode)},
      {"front face alone", {{0x08, 0x01}}, contextFlag(Flag::DirtyCullMode)},
      {"polygon mode", {{0x19, 0x01}}, contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyDepthClip)},
      {"sample count", {{0x18, 0x04}},
       contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyDepthClip, Flag::DirtySampleLocations,
                 Flag::DirtyMultisampleState, Flag::RenderPassRestart)},
      {"same", base, 0},
  };
  for (const RasterizerCase& c : cases) {
    VexaContextState state;
    VexaContextFlags flags;
    // The base goes into a new state first and its marks are dropped, so the second call is
    // compared with the base and not with the defaults or an earlier case.
    state.setRasterizerState(flags, base, false);
    flags = {};
    state.setRasterizerState(flags, c.info, false);
    EXPECT_EQ(c.expected, flags.raw()) << c.name;
  }
}

TEST(ContextStateTest, PipelineSettersStoreCanonicalWords) {
  VexaContextState state;
  VexaContextFlags flags;
  // Topologies above 10, the patch list, collapse into one value: 11 goes in as 0xf81b, 14 as
  // 0xf81e, and both are stored as 0x1f. The low four bits become 0xf, bit 4 is kept and the bits
  // from 11 up are dropped.
  for (uint32_t topology : {11u, 14u}) {
    state.setInputAssemblyState(flags, VexaInputAssemblyState{uint16_t(topology | 0x10u | 0xf800u)});
    EXPECT_EQ(0x1fu, state.graphicsState.ia.bits) << topology;
  }
  state.setInputAssemblyState(flags, VexaInputAssemblyState{10});
  EXPECT_EQ(10u, state.graphicsState.ia.bits);

  // The feedback loop shares the om word with the logic op. Its value 2 sits there as 0x40, and
  // setting the logic op 0x07 has to keep it: 0x40 | 0x07 = 0x47.
  state.setFeedbackLoop(flags, 2);
  flags = {};
  state.setLogicOpState(flags, VexaLogicOpState{0x07});
  EXPECT_EQ(0x47u, state.graphicsState.om.bits);
  EXPECT_TRUE(flags.test(Flag::DirtyGraphicsPipeline));

  flags = {};
  EXPECT_EQ(VexaSetterResult::IndexOutOfRange, state.setBlendMode(flags, 8, VexaBlendMode{1}));
  EXPECT_EQ(0u, flags.raw());
  state.setBlendMode(flags, 7, VexaBlendMode{0xffffffffu});
  EXPECT_EQ(0x7fffffffu, state.graphicsState.blendModes[7].bits);

  // The setter changes just part of this word: the 4 already there survives and alpha to coverage
  // adds 0x20, giving 0x24. The sample mask is stored apart from it.
  state.graphicsState.ms.bits = 4;
  state.setMultisampleState(flags, {.sampleMask = 0x00f0, .alphaToCoverage = true});
  EXPECT_EQ(0x24u, state.graphicsState.ms.bits);
  EXPECT_EQ(0x00f0u, state.graphicsState.sampleMask);
}

TEST(ContextStateTest, FeedbackLoopMarksOnlyOnChange) {
  VexaContextState state;
  VexaContextFlags flags;
  state.setFeedbackLoop(flags, 1);
  EXPECT_EQ(contextFlags(Flag::DirtyRenderTargets, Flag::DirtyGraphicsPipeline), flags.raw());
  flags = {};
  state.setFeedbackLoop(flags, 1);
  EXPECT_EQ(0u, flags.raw());
}

TEST(ContextStateTest, DepthStencilWriteMaskMarksStencilOnly) {
  VexaContextState state;
  VexaContextFlags flags;
  VexaDepthStencilState ds;
  ds.flags = VexaDepthStencilState::StencilTest::set(0, 1);
  ds.front = VexaStencilOp::pack(VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP,
                                 VK_COMPARE_OP_ALWAYS, 0xff, 0xff);
  state.setDepthStencilState(flags, ds);
  flags = {};
  // Only the last argument, the write mask, goes from 0xff to 0x0f. The exact comparison below
  // shows that this marks neither the pipeline nor another group.
  ds.front = VexaStencilOp::pack(VK_STENCIL_OP_KEEP, VK_STENCIL_OP_REPLACE, VK_STENCIL_OP_KEEP,
                                 VK_COMPARE_OP_ALWAYS, 0xff, 0x0f);
  state.setDepthStencilState(flags, ds);
  EXPECT_EQ(contextFlag(Flag::DirtyStencilTest), flags.raw());
}

TEST(ContextStateTest, SpecConstantMarksOnlyUsedChangedConstants) {
  VexaContextState state;
  VexaContextFlags flags;
  // No bit of specConstantMask is set yet, so constant 3 is stored without a mark. Once the mask
  // names it, storing 7 again still marks nothing, and only the change to 8 does.
  state.setSpecConstant(flags, 3, 7);
  EXPECT_EQ(0u, flags.raw());
  EXPECT_EQ(7u, state.specConstants[3]);
  state.specConstantMask = 1u << 3;
  state.setSpecConstant(flags, 3, 7);
  EXPECT_EQ(0u, flags.raw());
  state.setSpecConstant(flags, 3, 8);
  EXPECT_TRUE(flags.test(Flag::DirtyGraphicsSpecConstants));
  EXPECT_EQ(VexaSetterResult::IndexOutOfRange, state.setSpecConstant(flags, 20, 1));
}

}  // namespace
}  // namespace vexa
