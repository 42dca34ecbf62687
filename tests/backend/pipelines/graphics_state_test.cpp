/*
 * Checks the packed graphics pipeline key on the CPU alone, with no Vulkan device. Small helpers
 * build one part of the key, normalise a copy and return its bits as four words, which a table of
 * cases compares with the canonical form. Other tests cover the structural check, the limits of
 * the packers, and equality and hashing of whole keys. The tests share no state and can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <new>
#include <set>
#include <vector>

#include "backend/pipelines/graphics_state.h"
#include "backend/pipelines/instance_trie.h"

namespace vexa {
namespace {

using Key = VexaGraphicsPipelineStateInfo;

// Both numbers are pinned. A change to the hash function, to the contents of a default-constructed
// key or to the mixing in indexValue fails here, even where lookups would still work. Note that
// indexValue takes the hash, not the key.
TEST(GraphicsStateTest, ZeroKeyHashAndTrieIndex) {
  Key zero;
  EXPECT_EQ(0x127e29afu, zero.hash());
  EXPECT_EQ(0xc1a7a7c1u, (VexaInstanceTrie<Key, int>::indexValue(zero.hash())));
}

// Normalised records, as the words a case's packed output gives.
struct NormalizeCase {
  // Printed when the comparison fails, as the words alone do not tell which rule broke.
  const char* name;
  // Builds and normalises the state only when called; words that a part of the key does not use
  // come back as 0.
  std::function<std::array<uint32_t, 4>()> run;
  std::array<uint32_t, 4> expected;
};

// The two operations other than `pass` stay KEEP and the compare mask stays 0xff, so a case varies
// just what normalisation looks at.
VexaStencilOp face(VkStencilOp pass, VkCompareOp compare, uint8_t writeMask) {
  return VexaStencilOp::pack(VK_STENCIL_OP_KEEP, pass, VK_STENCIL_OP_KEEP, compare, 0xff, writeMask);
}

// The state comes by value, so normalising it leaves the caller's untouched.
std::array<uint32_t, 4> normalized(VexaDepthStencilState state) {
  state.normalize();
  return {state.flags, state.front.bits, state.back.bits, 0};
}

// The second word is the result of normalize as 0 or 1: whether the face can still change
// anything. The depth compare is passed in because it decides whether the depth-fail operation can
// run at all.
std::array<uint32_t, 4> normalized(VexaStencilOp op, VkCompareOp depthCompare) {
  bool effect = op.normalize(depthCompare);
  return {op.bits, effect, 0, 0};
}

std::array<uint32_t, 4> normalized(VexaBlendMode mode) {
  mode.normalize();
  return {mode.bits, 0, 0, 0};
}

// Writes the flag bits directly, so that contradictions such as depth writes without a depth test
// reach normalize unchanged. Test, write and LESS give 1 | 2 | 1 << 3 = 11; the stencil bit adds
// 4.
VexaDepthStencilState depthStencil(bool test, bool write, VkCompareOp compare, bool stencil, VexaStencilOp front = {},
                                   VexaStencilOp back = {}) {
  VexaDepthStencilState state;
  state.flags = uint16_t(test | (write << 1) | (stencil << 2) | (compare << 3));
  state.front = front;
  state.back = back;
  return state;
}

// Both equations use ADD. The result of pack is dereferenced unchecked, so the factors and the
// mask must fit their fields.
VexaBlendMode blend(VkBlendFactor colorSrc, VkBlendFactor colorDst, VkBlendFactor alphaSrc, VkBlendFactor alphaDst,
                    VkColorComponentFlags mask, bool enable = true) {
  return *VexaBlendMode::pack(enable, colorSrc, colorDst, VK_BLEND_OP_ADD, alphaSrc, alphaDst, VK_BLEND_OP_ADD, mask);
}

// Keys are compared and hashed by their bits, so two states that draw alike must normalise to the
// same bits or they would be compiled twice.
TEST(GraphicsStateTest, NormalizedFormsAreCanonical) {
  constexpr VkColorComponentFlags Rgba = 0xf;
  constexpr VkColorComponentFlags Rgb = 0x7;
  // A face that always passes and writes nothing: 7 << 9 | 0xff << 16 = 0xff0e00. KEEP is 0, so
  // the three operations add no bits, and the write mask is 0.
  const uint32_t alwaysFace = VK_COMPARE_OP_ALWAYS << 9 | 0xff << 16;

  // The alpha case computes source * 0 + destination * 1, which leaves alpha as it was; the mask
  // goes from 0xf to 0x7 and the alpha factors to ZERO. EQUAL drops the write bit because it could
  // only store the depth already there: 1 | 2 << 3 = 17.
  const NormalizeCase cases[] = {
      {"stencil face without writes keeps nothing",
       [] { return normalized(face(VK_STENCIL_OP_REPLACE, VK_COMPARE_OP_ALWAYS, 0), VK_COMPARE_OP_LESS); },
       {alwaysFace, 0, 0, 0}},
      {"stencil face of KEEP ops drops its write mask",
       [] { return normalized(face(VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff), VK_COMPARE_OP_LESS); },
       {alwaysFace, 0, 0, 0}},
      {"depth test off clears writes and compares ALWAYS",
       [] { return normalized(depthStencil(false, true, VK_COMPARE_OP_LESS, false)); },
       {VK_COMPARE_OP_ALWAYS << 3, 0, 0, 0}},
      {"depth ALWAYS with writes stays on",
       [] { return normalized(depthStencil(true, true, VK_COMPARE_OP_ALWAYS, false)); },
       {1 | 2 | VK_COMPARE_OP_ALWAYS << 3, 0, 0, 0}},
      {"depth EQUAL never writes",
       [] { return normalized(depthStencil(true, true, VK_COMPARE_OP_EQUAL, false)); },
       {1 | VK_COMPARE_OP_EQUAL << 3, 0, 0, 0}},
      {"stencil of ALWAYS and KEEP switches off",
       [] {
         // Full write mask, yet both faces pass always and keep the value, so the stencil test has
         // no effect. The flags go from 15 to 11 and both faces become 0.
         VexaStencilOp keep = face(VK_STENCIL_OP_KEEP, VK_COMPARE_OP_ALWAYS, 0xff);
         return normalized(depthStencil(true, true, VK_COMPARE_OP_LESS, true, keep, keep));
       },
       {1 | 2 | VK_COMPARE_OP_LESS << 3, 0, 0, 0}},
      {"blend without writes is zero",
       [] { return normalized(blend(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE,
                                    VK_BLEND_FACTOR_ONE, 0)); },
       {0, 0, 0, 0}},
      {"alpha equation that keeps the destination drops alpha writes",
       [] { return normalized(blend(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA,
                                    VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, Rgba)); },
       {blend(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA, VK_BLEND_FACTOR_ZERO,
              VK_BLEND_FACTOR_ZERO, Rgb).bits,
        0, 0, 0}},
      {"plain writes disable blending",
       [] { return normalized(blend(VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE,
                                    VK_BLEND_FACTOR_ZERO, Rgba)); },
       {Rgba << 27, 0, 0, 0}},
      {"disabled blending keeps only its mask",
       [] { return normalized(blend(VK_BLEND_FACTOR_SRC_ALPHA, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE,
                                    VK_BLEND_FACTOR_ONE, Rgb, false)); },
       {Rgb << 27, 0, 0, 0}},
  };
  for (const NormalizeCase& c : cases)
    EXPECT_EQ(c.expected, c.run()) << c.name;
}

TEST(GraphicsStateTest, StructuralTest) {
  struct Case {
    const char* name;
    // A plain integer rather than the Vulkan enum, since one case needs a value outside it.
    uint32_t topology;
    bool tessellation;
    uint32_t attributes;
    uint32_t bindings;
    bool usable;
  };
  // Topology 15 has to pack, as the loop dereferences the result; it is the structural check that
  // refuses it. The counts are tried on both sides of the limit of 32, and patch lists are valid
  // exactly when tessellation is present.
  const Case cases[] = {
      {"unsupported topology", 15, false, 0, 0, false},
      {"patch list without tessellation", VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, false, 0, 0, false},
      {"patch list with tessellation", VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, true, 0, 0, true},
      {"triangles with tessellation", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, true, 0, 0, false},
      {"33 attributes", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 33, 0, false},
      {"32 attributes", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 32, 32, true},
      {"33 bindings", VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0, 33, false},
  };
  for (const Case& c : cases) {
    Key key;
    key.ia = *VexaInputAssemblyState::pack(c.topology, false, 0);
    // Only the counts are set. The attribute and binding arrays keep their defaults, so a case
    // turns on its count alone.
    key.attributeCount = uint8_t(c.attributes);
    key.bindingCount = uint8_t(c.bindings);
    EXPECT_EQ(c.usable, key.isStructurallyValid(c.tessellation, c.tessellation)) << c.name;
  }
  // The two tessellation stages come as a pair: a patch list with just one of them is refused.
  Key onlyControl;
  onlyControl.ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, false, 3);
  EXPECT_FALSE(onlyControl.isStructurallyValid(true, false));
  // Topology 11, one past PATCH_LIST, still fits the field but reads back as the enum's MAX_ENUM
  // value instead of as some other topology.
  EXPECT_EQ(0x7fffffffu, VexaInputAssemblyState::pack(11, false, 0)->primitiveTopology());
}

TEST(GraphicsStateTest, PackersReportValuesTheirFieldCannotHold) {
  // The largest value of each field at once. The refusals below go past one limit each: offset
  // 2048 needs a twelfth bit, BC1_RGB_UNORM_BLOCK is 131 and so above 127, and location 32 needs a
  // sixth bit.
  EXPECT_TRUE(VexaVertexAttribute::pack(31, 31, VkFormat(127), 2047));
  EXPECT_FALSE(VexaVertexAttribute::pack(0, 0, VK_FORMAT_R8G8B8A8_UNORM, 2048));
  EXPECT_FALSE(VexaVertexAttribute::pack(0, 0, VK_FORMAT_BC1_RGB_UNORM_BLOCK, 0));
  EXPECT_FALSE(VexaVertexAttribute::pack(32, 0, VK_FORMAT_R8G8B8A8_UNORM, 0));
  EXPECT_TRUE(VexaVertexBinding::pack(0, 4095, VK_VERTEX_INPUT_RATE_INSTANCE, 16383));
  EXPECT_FALSE(VexaVertexBinding::pack(0, 4096, VK_VERTEX_INPUT_RATE_VERTEX, 0));
  EXPECT_FALSE(VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_PATCH_LIST, false, 64));
  // 19 is one past the last blend factor of Vulkan.
  EXPECT_FALSE(VexaBlendMode::pack(true, VkBlendFactor(19), VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD,
                                   VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD, 0xf));

  // Different values in each field, so that a getter reading a neighbour's bits would show.
  VexaVertexAttribute attribute = *VexaVertexAttribute::pack(3, 2, VK_FORMAT_R32G32_SFLOAT, 1000);
  EXPECT_EQ(3u, attribute.location());
  EXPECT_EQ(2u, attribute.binding());
  EXPECT_EQ(VK_FORMAT_R32G32_SFLOAT, attribute.format());
  EXPECT_EQ(1000u, attribute.offset());

  VexaAttachmentFormats formats;
  EXPECT_TRUE(formats.setColorFormat(7, VK_FORMAT_A8_UNORM));
  EXPECT_TRUE(formats.setDepthFormat(VK_FORMAT_D32_SFLOAT_S8_UINT));
  formats.setReadOnlyAspects(VK_IMAGE_ASPECT_STENCIL_BIT);
  // Taken after the setters that succeed. A refused format must leave every bit as it was,
  // including those of slots 0 and 1, which nothing has set yet.
  uint64_t before = formats.bits;
  EXPECT_FALSE(formats.setColorFormat(0, VK_FORMAT_BC1_RGB_UNORM_BLOCK));
  EXPECT_FALSE(formats.setColorFormat(1, VK_FORMAT_G8B8G8R8_422_UNORM));
  EXPECT_FALSE(formats.setDepthFormat(VK_FORMAT_R8_UNORM));
  EXPECT_EQ(before, formats.bits);
  EXPECT_EQ(VK_FORMAT_A8_UNORM, formats.colorFormat(7));
  EXPECT_EQ(VK_FORMAT_D32_SFLOAT_S8_UINT, formats.depthFormat());
  EXPECT_EQ(VkImageAspectFlags(VK_IMAGE_ASPECT_STENCIL_BIT), formats.readOnlyAspects());

  // Formats added by extensions have enum values far too large for a small field, so they are
  // stored as short codes that decoding maps back.
  EXPECT_EQ(VkFormat(1000470000), VexaAttachmentFormats::decodeColorFormat(126));
  EXPECT_EQ(VkFormat(1000340000), VexaAttachmentFormats::decodeColorFormat(124));
  EXPECT_EQ(VK_FORMAT_D16_UNORM, VexaAttachmentFormats::decodeDepthFormat(1));
}

// Distinct states give distinct keys and hashes; a copy anywhere, at any
// 8-byte offset, compares and hashes as the original.
TEST(GraphicsStateTest, KeysAreUniqueAndAlignmentFree) {
  // Key 0 keeps its defaults and each other key changes one field, spread from the first parts of
  // the key to its far ends.
  std::vector<Key> keys(8);
  keys[1].ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0);
  keys[2].rs = *VexaRasterizerState::pack(true, 0, 0, 0, false, 0);
  keys[3].specConstants[19] = 1;
  keys[4].colorSwizzles[0] = VexaColorSwizzle::pack(2, 1, 0, 3);
  // Binding 31 lies beyond bindingCount, which is still 0, and yet it makes the key different:
  // entries past the count take part in comparison and hash, so code that lowers a count must also
  // reset the entries it drops.
  keys[5].bindings[31] = *VexaVertexBinding::pack(1, 0, VK_VERTEX_INPUT_RATE_VERTEX, 0);
  // Reserved bytes count too, so they have to keep their default value in every key.
  keys[6].reserved1[15] = 1;
  keys[7].rtFormats.setColorFormat(0, VK_FORMAT_B8G8R8A8_UNORM);

  // A set drops duplicates, so two equal hashes would leave fewer than eight entries.
  std::set<uint32_t> hashes;
  for (size_t i = 0; i < keys.size(); i++) {
    hashes.insert(keys[i].hash());
    for (size_t j = 0; j < keys.size(); j++)
      EXPECT_EQ(i == j, keys[i].eq(keys[j])) << i << " " << j;
  }
  EXPECT_EQ(keys.size(), hashes.size());

  // A key 8 bytes past a 16-byte boundary, wherever the heap puts its
  // storage: the i686 C runtime's malloc aligns to 8 bytes only, whatever
  // alignment the compiler assumes of operator new.
  std::vector<uint8_t> storage(sizeof(Key) + 32);
  // With base 0x1008, (0x1008 + 15) / 16 * 16 + 8 = 0x1018. The key starts at most 23 bytes into
  // the storage, so the 32 extra bytes always leave room for it.
  const uintptr_t base = reinterpret_cast<uintptr_t>(storage.data());
  Key* shifted = new (reinterpret_cast<void*>((base + 15) / 16 * 16 + 8)) Key();
  ASSERT_EQ(8u, reinterpret_cast<uintptr_t>(shifted) % 16u);
  for (const Key& key : keys) {
    *shifted = key;
    // Compared from both sides, since a load that assumes 16-byte alignment could sit on either
    // operand.
    EXPECT_TRUE(shifted->eq(key));
    EXPECT_TRUE(key.eq(*shifted));
    EXPECT_EQ(key.hash(), shifted->hash());
  }
}

}  // namespace
}  // namespace vexa
