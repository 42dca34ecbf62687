/*
 * Checks how a binding layout gathers what shaders declare: push data goes into blocks chosen by
 * stage mask, while bindings, sampler heap entries and spec data entries go into lists kept in
 * order. Adding to a layout merges with what is there, and merge does the same with a whole second
 * layout, so merging into an empty one must reproduce the source.
 */
#include <gtest/gtest.h>

#include "backend/pipelines/binding_layout.h"

namespace vexa {
namespace {

VexaShaderBinding binding(uint8_t stages, uint8_t set, uint16_t number) {
  VexaShaderBinding result;
  result.descriptorType = 6;
  result.stages = stages;
  result.set = set;
  result.binding = number;
  result.arraySize = 1;
  return result;
}

TEST(BindingLayoutTest, PushDataBlockByStages) {
  struct Case {
    uint32_t stages;
    uint32_t block;
  };
  // A mask with one of the lower stage bits, bit n, selects block n + 1: 0x10 is bit 4 and gives
  // block 5. The mixed mask 0x11 and 0x20 alone share block 0.
  for (Case c : {Case{0x11, 0}, Case{0x10, 5}, Case{0x20, 0}, Case{0x1, 1}, Case{0x8, 4}}) {
    VexaBindingLayout layout(c.stages);
    layout.addPushData({.stages = uint16_t(c.stages), .alignment = 4, .offset = 0, .size = 16});
    EXPECT_EQ(1u << c.block, layout.getPushDataMask()) << c.stages;
    EXPECT_EQ(16u, layout.getPushData(c.block).size) << c.stages;
  }

  VexaBindingLayout empty(0x1);
  // A range of size 0 is dropped even though its dword mask is not empty, so block 1 stays at its
  // default.
  empty.addPushData({.stages = 0x1, .alignment = 4, .offset = 8, .size = 0, .dwordMask = 1});
  EXPECT_EQ(0u, empty.getPushDataMask());
  EXPECT_EQ(VexaPushDataBlock(), empty.getPushData(1));
}

TEST(BindingLayoutTest, MergedRangesRebaseTheirDwordMasks) {
  VexaBindingLayout layout(0x1);
  layout.addPushData({.stages = 0x1, .alignment = 4, .offset = 16, .size = 8, .dwordMask = 0x3});
  // The block now starts at 0 instead of 16, so the earlier mask moves up by 16 / 4 = 4 dwords:
  // 0x3 becomes 0x30, and with the new 0x1 it is 0x31. The end stays at 16 + 8 = 24.
  layout.addPushData({.stages = 0x1, .alignment = 4, .offset = 0, .size = 4, .dwordMask = 0x1});
  const VexaPushDataBlock& block = layout.getPushData(1);
  EXPECT_EQ(0u, block.offset);
  EXPECT_EQ(24u, block.size);
  EXPECT_EQ((0x3u << 4) | 0x1u, block.dwordMask);

  VexaBindingLayout aligned(0x10);
  aligned.addPushData({.stages = 0x10, .alignment = 16, .offset = 0, .size = 8});
  aligned.addPushData({.stages = 0x10, .alignment = 4, .offset = 16, .size = 4});
  // The ranges end at 20, which is rounded up to 32 by the larger of the two alignments, 16.
  EXPECT_EQ(32u, aligned.getPushData(5).size);
  EXPECT_EQ(16u, aligned.getPushData(5).alignment);
}

TEST(BindingLayoutTest, BindingsSortStageFirst) {
  VexaBindingLayout layout(0x11);
  const VexaShaderBinding added[] = {binding(0x10, 0, 3), binding(0x1, 0, 1), binding(0x10, 0, 1)};
  // Stage 0x1 comes first although it is added second; within stage 0x10, binding 1 goes before
  // binding 3.
  layout.addBindings(3, added);
  ASSERT_EQ(3u, layout.getBindings().size());
  EXPECT_EQ(added[1], layout.getBindings()[0]);
  EXPECT_EQ(added[2], layout.getBindings()[1]);
  EXPECT_EQ(added[0], layout.getBindings()[2]);
}

TEST(BindingLayoutTest, MergeIntoEmptyReproducesAndLongListsKeepOrder) {
  VexaBindingLayout source(0x10);
  for (uint16_t i = 0; i < 40; i++) {
    // Added from 39 down to 0, so the ascending order checked below cannot come from the order of
    // insertion.
    VexaShaderBinding entry = binding(0x10, 1, uint16_t(39 - i));
    source.addBindings(1, &entry);
  }
  for (uint8_t i = 0; i < 6; i++) {
    source.addSamplerHeapEntry({.stage = 0x10, .set = i, .binding = 0});
    source.addSpecDataEntry({.stage = 0x10, .set = 0, .binding = i});
  }
  source.addPushData({.stages = 0x10, .alignment = 4, .offset = 32, .size = 8, .dwordMask = 2});

  VexaBindingLayout merged;
  // Merge adds to what the layout holds, so it has to be put into the empty state first.
  merged.initEmpty();
  merged.merge(source);
  EXPECT_EQ(source.getStageMask(), merged.getStageMask());
  EXPECT_EQ(source.getPushDataMask(), merged.getPushDataMask());
  EXPECT_EQ(source.getPushData(5), merged.getPushData(5));
  ASSERT_EQ(40u, merged.getBindings().size());
  for (uint16_t i = 0; i < 40; i++)
    EXPECT_EQ(i, merged.getBindings()[i].binding);
  ASSERT_EQ(6u, merged.getSamplerHeapKeys().size());
  EXPECT_EQ(5u, merged.getSamplerHeapKeys()[5].set);
  EXPECT_EQ(5u, merged.getSpecDataKeys()[5].binding);

  VexaBindingLayout copy = merged;
  EXPECT_EQ(40u, copy.getBindings().size());
}

}  // namespace
}  // namespace vexa
