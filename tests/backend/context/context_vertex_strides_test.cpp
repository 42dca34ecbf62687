/*
 * Checks how vexaChooseVertexStrides picks between strides set while drawing, strides baked into
 * the pipeline key and no draw at all. The function compares the bound strides with those the
 * vertex layout needs and updates the flags and the key in place. Calls within one test therefore
 * build on each other, and the tests read the flags and the key after a call to see what it
 * changed.
 */
#include "backend/context/context_vertex_strides.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

class VertexStridesTest : public testing::Test {
protected:
  // Both bindings start with stride 0 in the key and with dynamic strides on, the state to which
  // the key returns after baking.
  VertexStridesTest() {
    state.bindingCount = 2;
    state.bindings[0] = *VexaVertexBinding::pack(0, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
    state.bindings[1] = *VexaVertexBinding::pack(1, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
    flags.set(VexaContextFlag::DynamicVertexStrides);
  }

  // The function gets plain arrays, so they need an entry for each of the state's two bindings.
  VexaVertexStrideMode choose(uint32_t stride0, uint32_t stride1) {
    const uint32_t bound[2] = {stride0, stride1};
    return vexaChooseVertexStrides(flags, state, layoutStrides, bound);
  }

  VexaGraphicsPipelineStateInfo state;
  VexaContextFlags flags;
  // The least stride each binding needs: for binding 0, 24 is too short, while 32, 64 and the
  // special case 0 are accepted.
  const uint32_t layoutStrides[2] = {32, 16};
};

TEST_F(VertexStridesTest, AcceptableStridesStayDynamicWithoutTouchingTheKey) {
  // Stride 0 (nothing bound, or a buffer read at one element) is fine.
  EXPECT_EQ(VexaVertexStrideMode::Dynamic, choose(32, 0));
  EXPECT_EQ(VexaVertexStrideMode::Dynamic, choose(64, 16));
  EXPECT_FALSE(flags.test(VexaContextFlag::DirtyGraphicsPipeline));
  EXPECT_TRUE(flags.test(VexaContextFlag::DynamicVertexStrides));
}

TEST_F(VertexStridesTest, ShortStrideBakesIntoTheKeyAndBack) {
  // A copy of the key from before the baking, to prove that it changes and later comes back
  // exactly.
  const VexaGraphicsPipelineStateInfo dynamicKey = state;
  EXPECT_EQ(VexaVertexStrideMode::Baked, choose(24, 16));
  EXPECT_TRUE(flags.test(VexaContextFlag::DirtyGraphicsPipeline));
  EXPECT_FALSE(flags.test(VexaContextFlag::DynamicVertexStrides));
  EXPECT_EQ(24u, state.bindings[0].stride());
  EXPECT_EQ(16u, state.bindings[1].stride());
  EXPECT_FALSE(state.eq(dynamicKey));

  // Same strides again: the key is unchanged, so the pipeline stays.
  flags.clr(VexaContextFlag::DirtyGraphicsPipeline);
  EXPECT_EQ(VexaVertexStrideMode::Baked, choose(24, 16));
  EXPECT_FALSE(flags.test(VexaContextFlag::DirtyGraphicsPipeline));

  // Going back to dynamic must take the baked strides out of the key again; otherwise equal
  // pipelines would be looked up under different keys.
  EXPECT_EQ(VexaVertexStrideMode::Dynamic, choose(32, 16));
  EXPECT_TRUE(flags.test(VexaContextFlag::DirtyGraphicsPipeline));
  EXPECT_TRUE(flags.test(VexaContextFlag::DynamicVertexStrides));
  EXPECT_TRUE(state.eq(dynamicKey));
}

TEST_F(VertexStridesTest, StrideTheKeyCannotHoldSkipsTheDraw) {
  // With one binding the test passes its own arrays. 5000 is below the 8000 needed, so it cannot
  // stay dynamic, and above 4095, the most that 12 bits hold, so it cannot be baked.
  state.bindingCount = 1;
  const uint32_t wide[1] = {5000};
  const uint32_t layout[1] = {8000};
  const VexaGraphicsPipelineStateInfo before = state;
  EXPECT_EQ(VexaVertexStrideMode::Unencodable, vexaChooseVertexStrides(flags, state, layout, wide));
  // Cut to 12 bits it would select the pipeline of another stride.
  EXPECT_TRUE(state.eq(before));
}

}  // namespace
}  // namespace vexa
