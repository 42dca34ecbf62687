/*
 * Pins the packed form of the sampler key: the default words, the fixed-point LOD fields, and
 * which bits take part in equality and hashing. Equality and hash are checked together, since a
 * hashed lookup needs equal keys to hash alike.
 */
#include "backend/memory/sampler_key.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using K = VexaSamplerKey;

TEST(SamplerKeyTest, DefaultKeyIsLinearClampToEdgeWithFullLodRange) {
  const K key = K::defaultKey();
  EXPECT_EQ(0x00009207u, key.words[0]);
  EXPECT_EQ(0x00FFF000u, key.words[1]);
  EXPECT_EQ(1u, key.get<K::MinFilter>(0));
  EXPECT_EQ(1u, key.get<K::MagFilter>(0));
  EXPECT_EQ(1u, key.get<K::MipmapMode>(0));
  EXPECT_EQ(uint32_t(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE), key.get<K::AddressModeU>(0));
  EXPECT_EQ(uint32_t(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE), key.get<K::AddressModeV>(0));
  EXPECT_EQ(uint32_t(VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE), key.get<K::AddressModeW>(0));
  EXPECT_EQ(0.0f, key.minLod());
  // The largest 12-bit value in steps of 1/256: 4095 / 256 = 15.99609375.
  EXPECT_EQ(15.99609375f, key.maxLod());
}

TEST(SamplerKeyTest, LodBiasIsSignedFourteenBitsOf1_256) {
  struct Case {
    uint32_t bits;
    float bias;
  };
  // Bit 13 is the sign: 0x2000 is -8192 / 256 = -32, and 0x1FFF is 8191 / 256, the largest bias.
  for (const Case& c : {Case{0x2000, -32.0f}, Case{0x1FFF, 31.99609375f}, Case{0x3FFF, -1.0f / 256.0f},
                        Case{0x0100, 1.0f}, Case{0, 0.0f}}) {
    K key;
    key.set<K::MipLodBias>(0, c.bits);
    EXPECT_EQ(c.bias, key.mipLodBias()) << std::hex << c.bits;
  }
}

TEST(SamplerKeyTest, BorderWordsCountOnlyWhenTheBorderIsUsed) {
  K a = K::defaultKey();
  K b = a;
  // The bits of 1.0f, placed in the first border word of one key only.
  b.words[4] = 0x3F800000u;
  EXPECT_EQ(a, b);
  EXPECT_EQ(a.hash(), b.hash());

  a.set<K::BorderColorUsed>(0, 1);
  b.set<K::BorderColorUsed>(0, 1);
  EXPECT_NE(a, b);
  EXPECT_NE(a.hash(), b.hash());
}

TEST(SamplerKeyTest, EveryBitOfTheFirstFourWordsCounts) {
  for (uint32_t word = 0; word < 4; word++) {
    for (uint32_t bit = 0; bit < 32; bit++) {
      K key = K::defaultKey();
      // One flipped bit must change the hash too, not just the comparison.
      key.words[word] ^= 1u << bit;
      EXPECT_NE(K::defaultKey(), key) << word << ":" << bit;
      EXPECT_NE(K::defaultKey().hash(), key.hash()) << word << ":" << bit;
    }
  }
}

}  // namespace
}  // namespace vexa
