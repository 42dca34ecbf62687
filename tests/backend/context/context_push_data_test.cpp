#include "backend/context/context_push_data.h"

#include <gtest/gtest.h>

#include <cstring>

#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_flag_sets.h"
#include "backend/context/context_sample_mask.h"
#include "backend/pipelines/pipeline_layout.h"

namespace vexa {
namespace {

TEST(StagePushDataTest, SlotsMatchWhereLayoutsReadThem) {
  // Layout block 0 is the shared block, block 1 + k the slot of stage bit k.
  EXPECT_EQ(VexaPipelineLayout::stagePushDataDword(0) * 4, VexaStagePushData::offsetOf(0));
  for (uint32_t k = 0; k < VexaStagePushData::StageCount - 1; k++)
    EXPECT_EQ(VexaPipelineLayout::stagePushDataDword(k + 1) * 4, VexaStagePushData::offsetOf(1u << k)) << k;
}

TEST(StagePushDataTest, FragmentBlockPastByte256IsKeptWholeAndOverrunsAreRefused) {
  VexaStagePushData stage;
  VexaResourcePushData resources;
  std::memset(resources.words, 0xab, sizeof(resources.words));

  unsigned char ffps[68];
  for (uint32_t i = 0; i < sizeof(ffps); i++)
    ffps[i] = uint8_t(i + 1);
  ASSERT_TRUE(stage.write(VK_SHADER_STAGE_FRAGMENT_BIT, ffps, sizeof(ffps)));
  EXPECT_EQ(0, std::memcmp(reinterpret_cast<const unsigned char*>(stage.words) + 192, ffps, sizeof(ffps)));
  EXPECT_EQ(0xababababu, resources.words[0]);

  // A whole block of the last stage bit ends exactly at the end.
  unsigned char block[40] = {};
  EXPECT_TRUE(stage.write(VK_SHADER_STAGE_COMPUTE_BIT, block, sizeof(block)));
  EXPECT_FALSE(stage.write(VK_SHADER_STAGE_COMPUTE_BIT, ffps, 41));
  EXPECT_FALSE(stage.write(1u << 6, block, 4));
}

TEST(SampleMaskTest, MaskCoversExactlyTheSamples) {
  struct Case {
    uint32_t samples;
    uint64_t mask;
    uint32_t low;
    uint32_t high;
  };
  const Case cases[] = {
      {1, 0xffff, 0x1, 0},
      {4, 0xfff5, 0x5, 0},
      {16, 0xffff, 0xffff, 0},
      {32, ~uint64_t(0), 0xffffffffu, 0},
      {64, ~uint64_t(0), 0xffffffffu, 0xffffffffu},
  };
  for (const Case& c : cases) {
    const VexaSampleMaskWords words = vexaSampleMaskWords(c.samples, c.mask);
    EXPECT_EQ(c.low, words.words[0]) << c.samples;
    EXPECT_EQ(c.high, words.words[1]) << c.samples;
  }
}

TEST(ContextFlagsTest, RangesAndLanesCoverTheirBits) {
  EXPECT_EQ(0xffc000u, VexaDynamicStateDirtyMask);
  EXPECT_EQ(uint64_t(1) << 45, contextFlag(VexaContextFlag::ForceBarrierSync));
  EXPECT_EQ(0x1f80u, contextFlagRange(VexaContextFlag::DirtyRenderTargets, VexaContextFlag::DirtyXfbBuffers));

  const uint32_t fragment = VK_SHADER_STAGE_FRAGMENT_BIT;
  EXPECT_EQ(0x10000010u, vexaUniformBufferDirty(fragment));
  EXPECT_EQ(0x10001000u, vexaViewDirty(fragment));
  EXPECT_EQ(0x00100000u, vexaSamplerDirty(fragment));
  EXPECT_EQ(0x00200000u, vexaSamplerDirty(VK_SHADER_STAGE_COMPUTE_BIT));

  // Set 0 holds the fragment stage's views, set 1 its uniform buffer.
  const uint32_t usage[2] = {fragment << 8, fragment};
  EXPECT_EQ(1u, vexaDirtySetMask(vexaViewDirty(fragment), usage));
  EXPECT_EQ(2u, vexaDirtySetMask(vexaUniformBufferDirty(fragment), usage));
  EXPECT_EQ(0u, vexaDirtySetMask(vexaSamplerDirty(fragment), usage));
  EXPECT_EQ(3u, vexaDirtySetMask(VexaDescriptorDirtyGraphics, usage));
}

}  // namespace
}  // namespace vexa
