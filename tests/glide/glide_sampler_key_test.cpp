/*
 * Checks the sampler key that GlideSamplerKey packs from a texture unit's state, a format and a
 * view mapping. The tests set raw Glide numbers in a GlideTMUState, build the key through KeyOf
 * and read the fields back as Vulkan values. Out-of-range input must still give a valid key.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "glide/glide_sampler_key.h"

namespace vexa {
namespace {

// The format and mapping are the same for all tests; FixedFields finds them again in words 3 and
// 2.
VexaSamplerKey KeyOf(const GlideTMUState& state) {
  return GlideSamplerKey(state, VK_FORMAT_R8G8B8A8_UNORM, 0x4321);
}

// Glide blends between levels only with mip-mapping on and LOD blending
// asked for; what mip-mapping off samples is shown by the pictures drawn
// through the library.
TEST(GlideSamplerKey, FiltersAndMipMode) {
  struct Case {
    FxI32 minFilter, magFilter, mipMapMode, lodBlend;
    uint32_t min, mag, mip;
  };
  // The fourth row asks for blending without mip-mapping and the last for mip-mapping without
  // blending; both stay at nearest. Only the fifth has both, and gets linear.
  const Case cases[] = {
      {0, 0, 0, 0, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {1, 0, 0, 0, VK_FILTER_LINEAR, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {0, 1, 2, 0, VK_FILTER_NEAREST, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {1, 1, 0, 1, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_NEAREST},
      {1, 1, 1, 1, VK_FILTER_LINEAR, VK_FILTER_LINEAR, VK_SAMPLER_MIPMAP_MODE_LINEAR},
      {0, 0, 1, 0, VK_FILTER_NEAREST, VK_FILTER_NEAREST, VK_SAMPLER_MIPMAP_MODE_NEAREST},
  };
  for (const Case& c : cases) {
    GlideTMUState state;
    state.minFilter = c.minFilter;
    state.magFilter = c.magFilter;
    state.mipMapMode = c.mipMapMode;
    state.lodBlend = c.lodBlend;
    const VexaSamplerKey key = KeyOf(state);
    EXPECT_EQ(c.min, key.get<VexaSamplerKey::MinFilter>(0));
    EXPECT_EQ(c.mag, key.get<VexaSamplerKey::MagFilter>(0));
    EXPECT_EQ(c.mip, key.get<VexaSamplerKey::MipmapMode>(0)) << c.mipMapMode << " " << c.lodBlend;
  }
}

TEST(GlideSamplerKey, ClampModes) {
  struct Case {
    FxI32 clampS, clampT;
    uint32_t u, v;
  };
  // The first two rows mirror each other, so swapped S and T would fail. The last holds numbers
  // outside 0 to 2, which fall back to repeat.
  const Case cases[] = {
      {0, 1, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE},
      {1, 0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE, VK_SAMPLER_ADDRESS_MODE_REPEAT},
      {2, 2, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT, VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT},
      {9, -1, VK_SAMPLER_ADDRESS_MODE_REPEAT, VK_SAMPLER_ADDRESS_MODE_REPEAT},
  };
  for (const Case& c : cases) {
    GlideTMUState state;
    state.clampS = c.clampS;
    state.clampT = c.clampT;
    const VexaSamplerKey key = KeyOf(state);
    EXPECT_EQ(c.u, key.get<VexaSamplerKey::AddressModeU>(0)) << c.clampS;
    EXPECT_EQ(c.v, key.get<VexaSamplerKey::AddressModeV>(0)) << c.clampT;
    EXPECT_EQ(uint32_t(VK_SAMPLER_ADDRESS_MODE_REPEAT), key.get<VexaSamplerKey::AddressModeW>(0));
    // None of the modes clamps to a border, so the key needs no border colour.
    EXPECT_FALSE(key.borderColorUsed());
  }
}

TEST(GlideSamplerKey, LodBiasInSteps) {
  // The bias is kept in steps of 1/256, from -8192 to 8191 of them. So 0.9/512 is 0.45 of a step
  // and becomes 0, while 40 would be 10240 steps and stops at 8191. NaN has no nearest step and
  // gives 0.
  const std::pair<float, float> cases[] = {
      {0.0f, 0.0f},
      {1.5f, 1.5f},
      {-2.25f, -2.25f},
      {1.0f / 512, 1.0f / 256},    // half a step rounds away from zero
      {-1.0f / 512, -1.0f / 256},
      {0.9f / 512, 0.0f},
      {31.99609375f, 31.99609375f},  // 8191 steps
      {40.0f, 31.99609375f},
      {-32.0f, -32.0f},
      {-1e30f, -32.0f},
      {std::numeric_limits<float>::infinity(), 31.99609375f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
  };
  for (const auto& [bias, expected] : cases) {
    GlideTMUState state;
    state.lodBias = bias;
    // Exact comparison works because a float holds these multiples of 1/256 without rounding.
    EXPECT_EQ(expected, KeyOf(state).mipLodBias()) << bias;
  }
}

// The LOD range with mip-mapping on, no anisotropy and no depth comparison;
// the view's format and mapping ride along.
TEST(GlideSamplerKey, FixedFields) {
  GlideTMUState state;
  state.minFilter = state.magFilter = state.mipMapMode = state.lodBlend = 1;
  const VexaSamplerKey key = KeyOf(state);
  EXPECT_EQ(0.0f, key.minLod());
  // 4095 steps of 1/256, just under level 16.
  EXPECT_EQ(4095.0f / 256.0f, key.maxLod());
  EXPECT_EQ(0u, key.get<VexaSamplerKey::MaxAnisotropy>(0));
  EXPECT_EQ(0u, key.get<VexaSamplerKey::CompareEnable>(1));
  EXPECT_EQ(0x4321u, key.words[2]);
  EXPECT_EQ(uint32_t(VK_FORMAT_R8G8B8A8_UNORM), key.words[3]);
  EXPECT_EQ(4u, key.wordCount());
}

}  // namespace
}  // namespace vexa
