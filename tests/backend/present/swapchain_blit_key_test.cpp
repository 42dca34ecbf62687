/*
 * Pins down how the swap-chain blit and cursor keys turn into hashes, shader specialization
 * constants and, for the blit, a variant. A table checks all three results for whole keys, and
 * further tests cover the remaining variant and the part each word plays in the hash. The expected
 * hashes are literals, so changing the order, number or defaults of the key's words breaks them.
 */
#include "backend/present/swapchain_blit_key.h"

#include <array>
#include <cstdint>
#include <iterator>
#include <unordered_set>

#include <gtest/gtest.h>

namespace vexa {
namespace {

constexpr uint32_t SrgbCode = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
constexpr uint32_t ScRgbCode = VK_COLOR_SPACE_EXTENDED_SRGB_LINEAR_EXT;
constexpr uint32_t Hdr10Code = VK_COLOR_SPACE_HDR10_ST2084_EXT;
// Expected in both colour space slots when the spaces are equal and neither composition nor
// multisampling needs a real conversion.
constexpr uint32_t PassThrough = VK_COLOR_SPACE_PASS_THROUGH_EXT;
// What a Glide buffer carries before the present gives it a colour space.
constexpr uint32_t Unset = 0x7FFFFFFF;

struct BlitKeyCase {
  const char* name;
  // Fields a row leaves out keep the key's defaults, among them one sample and sRGB as the
  // destination space.
  VexaSwapchainBlitKey key;
  uint32_t hash;
  // In order: samples, gamma, source space, source is sRGB, destination space, destination format
  // is sRGB, HUD, cursor. The last row gives {1, 0, SrgbCode, 1, SrgbCode, 1, 1, 0}.
  std::array<uint32_t, 8> constants;
  VexaSwapchainBlitVariant variant;
};

// Hashes are FNV-1a over the nine words, worked out apart from the code.
const BlitKeyCase BlitKeyCases[] = {
    {"equal spaces copy through",
     {.srcColorSpace = SrgbCode, .dstFormat = VK_FORMAT_R8G8B8A8_UNORM},
     0xa1b1820d, {1, 0, PassThrough, 0, PassThrough, 0, 0, 0}, VexaSwapchainBlitVariant::Copy},
    {"gamma keeps the copy constants",
     {.srcColorSpace = SrgbCode, .dstFormat = VK_FORMAT_R8G8B8A8_UNORM, .needsGamma = 1},
     0x62cacec2, {1, 1, PassThrough, 0, PassThrough, 0, 0, 0}, VexaSwapchainBlitVariant::Copy},
    {"composition converts",
     {.srcColorSpace = SrgbCode, .dstFormat = VK_FORMAT_R8G8B8A8_UNORM, .compositeHud = 1, .compositeCursor = 1},
     0x7caf0937, {1, 0, SrgbCode, 0, SrgbCode, 0, 1, 1}, VexaSwapchainBlitVariant::Copy},
    {"multisampled source converts",
     {.srcColorSpace = SrgbCode, .srcSamples = 4, .dstFormat = VK_FORMAT_R8G8B8A8_UNORM, .needsScaling = 1},
     0xa2992375, {4, 0, SrgbCode, 0, SrgbCode, 0, 0, 0}, VexaSwapchainBlitVariant::ResolveScaled},
    {"unset source space meets sRGB",
     {.srcColorSpace = Unset, .dstFormat = VK_FORMAT_R8G8B8A8_UNORM},
     0xbd05bd00, {1, 0, Unset, 0, SrgbCode, 0, 0, 0}, VexaSwapchainBlitVariant::Copy},
    {"gamma only for sRGB sources",
     {.srcColorSpace = Hdr10Code, .dstColorSpace = Hdr10Code, .dstFormat = VK_FORMAT_A2B10G10R10_UNORM_PACK32,
      .needsGamma = 1},
     0x206e31c9, {1, 0, PassThrough, 0, PassThrough, 0, 0, 0}, VexaSwapchainBlitVariant::Copy},
    {"sRGB formats on both sides",
     {.srcColorSpace = SrgbCode, .srcIsSrgb = 1, .dstFormat = VK_FORMAT_R8G8B8A8_SRGB, .needsScaling = 1,
      .compositeHud = 1},
     0x565eb2f0, {1, 0, SrgbCode, 1, SrgbCode, 1, 1, 0}, VexaSwapchainBlitVariant::Scaled},
};

TEST(SwapchainBlitKey, WordsHashConstantsAndVariant) {
  for (const BlitKeyCase& c : BlitKeyCases) {
    // All rows share one test, so the trace tells which one failed.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.hash, c.key.hash());
    EXPECT_EQ(c.constants, getBlitSpecConstants(c.key));
    EXPECT_EQ(c.variant, getBlitVariant(c.key));
  }
}

// Completes the table, whose rows reach Copy, Scaled and ResolveScaled but not a resolve without
// scaling.
TEST(SwapchainBlitKey, UnscaledMultisampledSourceResolves) {
  VexaSwapchainBlitKey key = {.srcSamples = 2};
  EXPECT_EQ(VexaSwapchainBlitVariant::Resolve, getBlitVariant(key));
}

TEST(SwapchainBlitKey, EveryWordTellsKeysApart) {
  std::unordered_set<uint32_t> hashes;
  const VexaSwapchainBlitKey base;
  hashes.insert(base.hash());
  using Word = uint32_t VexaSwapchainBlitKey::*;
  const Word words[] = {&VexaSwapchainBlitKey::srcColorSpace, &VexaSwapchainBlitKey::srcSamples,
                        &VexaSwapchainBlitKey::srcIsSrgb,     &VexaSwapchainBlitKey::dstColorSpace,
                        &VexaSwapchainBlitKey::dstFormat,     &VexaSwapchainBlitKey::needsScaling,
                        &VexaSwapchainBlitKey::needsGamma,    &VexaSwapchainBlitKey::compositeHud,
                        &VexaSwapchainBlitKey::compositeCursor};
  // Nine words of four bytes: a field added to the key but not to this list stops the build
  // instead of going untested.
  static_assert(sizeof(words) / sizeof(words[0]) * 4 == sizeof(VexaSwapchainBlitKey));
  for (size_t i = 0; i < std::size(words); ++i) {
    VexaSwapchainBlitKey key = base;
    // Flipping the lowest bit changes the word whatever its default, 0 to 1 or 1 to 0.
    key.*words[i] ^= 1;
    EXPECT_NE(base, key) << i;
    // The set already holds the base hash, so each insert fails on a clash with the base or with
    // an earlier word's key.
    EXPECT_TRUE(hashes.insert(key.hash()).second) << i;
  }
  // A copy at another address must hash alike, as the hash depends on the words alone.
  EXPECT_EQ(VexaSwapchainBlitKey(base).hash(), base.hash());
}

TEST(SwapchainCursorKey, HashAndConstants) {
  const VexaSwapchainCursorKey srgbView = {.dstColorSpace = SrgbCode, .dstFormat = VK_FORMAT_R8G8B8A8_SRGB};
  const VexaSwapchainCursorKey scRgb = {.dstColorSpace = ScRgbCode, .dstFormat = VK_FORMAT_R16G16B16A16_SFLOAT};
  // The u suffix keeps the literal unsigned like the hash; this value would otherwise be an int.
  EXPECT_EQ(0x2676b8dcu, srgbView.hash());
  EXPECT_EQ(0x5bc8e7ecu, scRgb.hash());
  // The outer parentheses keep the macro from splitting its arguments at the commas inside the
  // braces. The second constant is 1 for an sRGB format and 0 for the float one below.
  EXPECT_EQ((std::array<uint32_t, 2>{SrgbCode, 1}), getCursorSpecConstants(srgbView));
  EXPECT_EQ((std::array<uint32_t, 2>{ScRgbCode, 0}), getCursorSpecConstants(scRgb));
}

}  // namespace
}  // namespace vexa
