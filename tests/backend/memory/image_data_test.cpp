/*
 * Exercises the helpers of image_data.h that turn plain values and memory into other values:
 * packing copies, byte sizes, component mappings, blend factors and sample positions. The copy
 * tests read from buffers filled by sequence and mostly write into zeroed ones, so an output byte
 * tells which source offset it came from and an untouched byte stays 0. Region copies get their
 * format record from findFormatInfo. The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "backend/memory/image_data.h"

namespace vexa::util {
namespace {

constexpr VkComponentSwizzle I = VK_COMPONENT_SWIZZLE_IDENTITY;
constexpr VkComponentSwizzle Z = VK_COMPONENT_SWIZZLE_ZERO;
constexpr VkComponentSwizzle O = VK_COMPONENT_SWIZZLE_ONE;
constexpr VkComponentSwizzle R = VK_COMPONENT_SWIZZLE_R;
constexpr VkComponentSwizzle G = VK_COMPONENT_SWIZZLE_G;
constexpr VkComponentSwizzle B = VK_COMPONENT_SWIZZLE_B;
constexpr VkComponentSwizzle A = VK_COMPONENT_SWIZZLE_A;

// VkComponentMapping is a C struct without operator==, so mappings are compared as arrays in r, g,
// b, a order.
std::array<VkComponentSwizzle, 4> toArray(const VkComponentMapping& m) {
  return { m.r, m.g, m.b, m.a };
}

// Byte i holds i + 1, so a copied 11 came from offset 10. The uint8_t start value makes the count
// wrap: in a 256-byte buffer the last byte is 0.
std::vector<uint8_t> sequence(size_t size) {
  std::vector<uint8_t> data(size);
  std::iota(data.begin(), data.end(), uint8_t(1));
  return data;
}

TEST(ImageDataTest, MipLevelCount) {
  struct Case { uint32_t w, h, d, levels; };
  // The expected count is the bit length of the largest extent: 256 gives 9, 255 gives 8 and 5
  // gives 3. A zero extent adds nothing, so three zeros give no level at all, and the largest
  // 32-bit extent gives 32 without overflowing.
  const Case cases[] = {
    { 0, 0, 0, 0 }, { 1, 1, 1, 1 }, { 256, 64, 1, 9 }, { 255, 1, 1, 8 },
    { 1, 1, 1024, 11 }, { 0, 5, 0, 3 }, { 0xffffffffu, 1, 1, 32 },
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.levels, computeMipLevelCount(c.w, c.h, c.d)) << c.w << "x" << c.h << "x" << c.d;
}

TEST(ImageDataTest, CopyPackedImageDataDropsRowPadding) {
  const std::vector<uint8_t> src = sequence(4 * 64);
  std::vector<uint8_t> dst(64, 0);
  // 4 x 4 elements of 4 bytes, so 16 of each 64 source bytes are kept: row 1 is read at offset 64
  // and written at 16. The layer pitch may be 0 because there is a single layer.
  copyPackedImageData(dst.data(), src.data(), 4, 4, 1, 4, 64, 0);

  for (uint32_t row = 0; row < 4; row++) {
    EXPECT_TRUE(std::equal(src.begin() + row * 64, src.begin() + row * 64 + 16, dst.begin() + row * 16)) << row;
  }
}

TEST(ImageDataTest, CopyPackedImageDataOfPackedSource) {
  const std::vector<uint8_t> src = sequence(64);
  std::vector<uint8_t> dst(64, 0);
  // Here the source pitch equals the row size of 16 bytes, so the output must match the source
  // byte for byte.
  copyPackedImageData(dst.data(), src.data(), 4, 4, 1, 4, 16, 0);
  EXPECT_EQ(src, dst);
}

TEST(ImageDataTest, CopyPackedImageDataSkipsLayerPadding) {
  // Two layers of 2 rows x 3 bytes, rows 4 bytes apart, layers 10 bytes apart.
  const std::vector<uint8_t> src = sequence(20);
  std::vector<uint8_t> dst(12, 0);
  copyPackedImageData(dst.data(), src.data(), 3, 2, 2, 1, 4, 10);
  // The second layer starts at offset 10, so its first byte is 11, and its second row at 10 + 4 =
  // 14, so that one starts with 15. The values 4, 8, 9, 10 and 14 are padding and must not appear.
  EXPECT_EQ((std::vector<uint8_t> { 1, 2, 3, 5, 6, 7, 11, 12, 13, 15, 16, 17 }), dst);
}

TEST(ImageDataTest, CopyPackedImageDataWithNothingToCopy) {
  const std::vector<uint8_t> src = sequence(16);
  std::vector<uint8_t> dst(16, 0);
  // No rows in the first call and no layers in the second. Either zero must leave the destination
  // untouched, although the pitches are non-zero.
  copyPackedImageData(dst.data(), src.data(), 4, 0, 1, 4, 16, 16);
  copyPackedImageData(dst.data(), src.data(), 4, 1, 0, 4, 16, 16);
  EXPECT_EQ(std::vector<uint8_t>(16, 0), dst);
}

// An extent in texels, the aspects to count and the size expected when the data is stored without
// padding.
struct ByteSizeCase {
  VkFormat format;
  VkExtent3D extent;
  VkImageAspectFlags aspects;
  uint64_t bytes;
};

class ImageByteSizeTest : public ::testing::TestWithParam<ByteSizeCase> { };

TEST_P(ImageByteSizeTest, PackedSize) {
  const ByteSizeCase c = GetParam();
  EXPECT_EQ(c.bytes, imageByteSize(c.format, c.extent, c.aspects));
}

// Extents round up to whole blocks: 5 x 9 x 2 in BC3 takes 2 x 3 blocks in each of 2 slices, or
// 192 bytes. The stencil or depth aspect alone still counts the whole element, 8 bytes for
// D32_SFLOAT_S8_UINT. On a two-plane format a chroma-only mask gives 32 * 16 * 2 = 1024, and the
// colour aspect gives the size of the first plane. An empty mask or a format without a table row
// gives 0.
INSTANTIATE_TEST_SUITE_P(Formats, ImageByteSizeTest, ::testing::Values(
  ByteSizeCase { VK_FORMAT_R8G8B8A8_UNORM, { 100, 50, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 20000 },
  ByteSizeCase { VK_FORMAT_R8G8B8A8_UNORM, { 100, 50, 1 }, 0, 0 },
  // 25 x 13 blocks of 8 bytes.
  ByteSizeCase { VK_FORMAT_BC1_RGB_UNORM_BLOCK, { 100, 50, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 2600 },
  ByteSizeCase { VK_FORMAT_BC7_UNORM_BLOCK, { 1, 1, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 16 },
  ByteSizeCase { VK_FORMAT_BC3_UNORM_BLOCK, { 5, 9, 2 }, VK_IMAGE_ASPECT_COLOR_BIT, 2 * 3 * 2 * 16 },
  ByteSizeCase { VK_FORMAT_G8B8G8R8_422_UNORM, { 5, 2, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 3 * 2 * 4 },
  // Depth and stencil together count the element once.
  ByteSizeCase { VK_FORMAT_D24_UNORM_S8_UINT, { 10, 10, 1 }, VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT, 400 },
  ByteSizeCase { VK_FORMAT_D32_SFLOAT_S8_UINT, { 10, 10, 1 }, VK_IMAGE_ASPECT_DEPTH_BIT, 800 },
  // Planes: full-size luma plus subsampled chroma.
  ByteSizeCase { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, { 64, 32, 1 }, 0x70, 2048 + 512 + 512 },
  ByteSizeCase { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, { 64, 32, 1 }, 0x30, 2048 + 1024 },
  ByteSizeCase { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, { 64, 32, 1 }, 0x20, 1024 },
  ByteSizeCase { VK_FORMAT_G16_B16R16_2PLANE_420_UNORM, { 64, 32, 1 }, 0x10, 4096 },
  ByteSizeCase { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, { 64, 32, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 2048 },
  // No plane record beyond the third: such a mask counts nothing.
  ByteSizeCase { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, { 64, 32, 1 }, 0x71, 0 },
  ByteSizeCase { VK_FORMAT_ETC2_R8G8B8_UNORM_BLOCK, { 64, 64, 1 }, VK_IMAGE_ASPECT_COLOR_BIT, 0 }));

TEST(ImageDataTest, ImageByteSizeForFormatUsesAllAspects) {
  EXPECT_EQ(800u, imageByteSizeForFormat(VK_FORMAT_D32_SFLOAT_S8_UINT, { 10, 10, 1 }));
  // The three planes add up: 2048 + 512 + 512.
  EXPECT_EQ(3072u, imageByteSizeForFormat(VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, { 64, 32, 1 }));
  // VK_FORMAT_UNDEFINED has a table row, but one with no aspects and an element size of 0, so the
  // extent does not matter.
  EXPECT_EQ(0u, imageByteSizeForFormat(VK_FORMAT_UNDEFINED, { 64, 32, 1 }));
}

TEST(ImageDataTest, CopyImageRegion2DLayersToPacked) {
  // 2 x 2 texels of 4 bytes, rows 12 bytes apart, layers 32 bytes apart.
  const std::vector<uint8_t> src = sequence(64);
  std::vector<uint8_t> dst(32, 0);
  // The four numbers are the source row and layer pitch, then the destination row and layer pitch.
  // A destination pitch of 0 means tightly packed, so rows land 8 bytes apart and layers 16.
  copyImageRegionData(dst.data(), src.data(), 12, 32, 0, 0, VK_IMAGE_TYPE_2D, { 2, 2, 1 }, 2,
    *findFormatInfo(VK_FORMAT_R8G8B8A8_UNORM), VK_IMAGE_ASPECT_COLOR_BIT);

  std::vector<uint8_t> expected;
  for (uint32_t layer = 0; layer < 2; layer++) {
    for (uint32_t row = 0; row < 2; row++) {
      // Layer 1, row 1 starts at 32 + 12 = 44. Of the 12 bytes of a row, the first 8 are its two
      // texels.
      auto first = src.begin() + layer * 32 + row * 12;
      expected.insert(expected.end(), first, first + 8);
    }
  }
  EXPECT_EQ(expected, dst);
}

TEST(ImageDataTest, CopyImageRegion3DSlicesToPitchedDestination) {
  // 4 x 1 x 2 texels of 1 byte from a packed source into slices 6 bytes apart.
  const std::vector<uint8_t> src = sequence(8);
  std::vector<uint8_t> dst(12, 0);
  // For a 3D image the slices of the extent step by the layer pitch while the layer count stays 1.
  // The second slice starts at byte 6, and bytes 4 and 5 keep their 0.
  copyImageRegionData(dst.data(), src.data(), 4, 4, 4, 6, VK_IMAGE_TYPE_3D, { 4, 1, 2 }, 1,
    *findFormatInfo(VK_FORMAT_R8_UNORM), VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ((std::vector<uint8_t> { 1, 2, 3, 4, 0, 0, 5, 6, 7, 8, 0, 0 }), dst);
}

TEST(ImageDataTest, CopyImageRegion1DLayersAdvanceByRows) {
  const std::vector<uint8_t> src = sequence(12);
  std::vector<uint8_t> dst(6, 0);
  // The layers of a 1D image are one row each, so the row pitch of 4 separates them. The layer
  // pitch is 0 here; stepping by it would copy the first layer twice.
  copyImageRegionData(dst.data(), src.data(), 4, 0, 0, 0, VK_IMAGE_TYPE_1D, { 3, 1, 1 }, 2,
    *findFormatInfo(VK_FORMAT_R8_UNORM), VK_IMAGE_ASPECT_COLOR_BIT);
  EXPECT_EQ((std::vector<uint8_t> { 1, 2, 3, 5, 6, 7 }), dst);
}

TEST(ImageDataTest, CopyImageRegionPlanesOneAfterTheOther) {
  // 4 x 2 luma bytes, then 2 x 1 chroma pairs, each plane 8 bytes apart in the source.
  const std::vector<uint8_t> src = sequence(16);
  std::vector<uint8_t> dst(12, 0);
  // The source layer pitch of 8 also leads from one plane to the next. Plane 0 fills 8 destination
  // bytes, then the chroma row of 2 pairs adds 4, which makes the 12 bytes checked below.
  copyImageRegionData(dst.data(), src.data(), 4, 8, 0, 0, VK_IMAGE_TYPE_2D, { 4, 2, 1 }, 1,
    *findFormatInfo(VK_FORMAT_G8_B8R8_2PLANE_420_UNORM), VK_IMAGE_ASPECT_PLANE_0_BIT | VK_IMAGE_ASPECT_PLANE_1_BIT);
  EXPECT_EQ(std::vector<uint8_t>(src.begin(), src.begin() + 12), dst);
}

TEST(ImageDataTest, IdentityMapping) {
  EXPECT_TRUE(isIdentityMapping({ I, I, I, I }));
  EXPECT_TRUE(isIdentityMapping({ R, G, B, A }));
  // IDENTITY and a slot's own channel mean the same, and a mapping may mix the two.
  EXPECT_TRUE(isIdentityMapping({ I, G, I, A }));
  EXPECT_FALSE(isIdentityMapping({ G, R, B, A }));
  EXPECT_FALSE(isIdentityMapping({ I, I, I, O }));
  EXPECT_FALSE(isIdentityMapping({ Z, G, B, A }));
}

TEST(ImageDataTest, ComponentIndex) {
  // R to A map to 0 to 3 and ignore the second argument. The 7 is no valid index, so it would show
  // if it were used.
  EXPECT_EQ(0u, getComponentIndex(R, 7));
  EXPECT_EQ(3u, getComponentIndex(A, 7));
  // Swizzles that name no channel fall back to the second argument, the caller's own slot.
  for (VkComponentSwizzle s : { I, Z, O })
    EXPECT_EQ(2u, getComponentIndex(s, 2)) << s;
}

TEST(ImageDataTest, SwizzleComponents) {
  const ComponentValues values = { 10, 20, 30, 40 };
  EXPECT_EQ((ComponentValues { 40, 30, 20, 10 }), swizzleComponents(values, { A, B, G, R }));
  // ZERO and ONE don't write 0 or 1 here: their slots keep their own values, 20 and 30.
  EXPECT_EQ((ComponentValues { 10, 20, 30, 10 }), swizzleComponents(values, { I, Z, O, R }));
}

TEST(ImageDataTest, SwizzleComponentMask) {
  // Result bit i is set when the channel that slot i reads is set in the mask. Slot 1 reads R, so
  // bit 0 moves to bit 1.
  EXPECT_EQ(0b0010u, swizzleComponentMask(0b0001, { G, R, B, A }));
  EXPECT_EQ(0b1111u, swizzleComponentMask(0b1111, { I, I, I, I }));
  // Unlike in swizzleComponents, ZERO and ONE drop their slot, since they read no channel.
  EXPECT_EQ(0b0000u, swizzleComponentMask(0b1111, { Z, O, Z, O }));
  // A is read twice, by the first slot by name and by the last through IDENTITY, so one mask bit
  // becomes two.
  EXPECT_EQ(0b1001u, swizzleComponentMask(0b1000, { A, G, B, I }));
}

struct ReverseCase {
  VkComponentMapping mapping;
  VkComponentMapping reversed;
};

TEST(ImageDataTest, ReverseComponentMapping) {
  // For each channel the reversed mapping names the first slot that reads it, or ZERO when none
  // does. With { I, I, A, A } alpha is read by the third and fourth slots, so the third wins and
  // gives B, while blue is read by none. A slot that reads itself through IDENTITY stays IDENTITY.
  const ReverseCase cases[] = {
    { { Z, Z, Z, R }, { A, Z, Z, Z } },
    { { I, I, A, A }, { I, I, Z, B } },
    { { R, R, R, R }, { R, Z, Z, Z } },
    { { I, I, I, I }, { I, I, I, I } },
    { { B, G, R, A }, { B, G, R, A } },
  };
  for (const ReverseCase& c : cases)
    EXPECT_EQ(toArray(c.reversed), toArray(reverseComponentMapping(c.mapping)));
}

// For a permutation, the reversed mapping undoes the original exactly.
TEST(ImageDataTest, ReversedPermutationRestoresValues) {
  // The order must be ascending by enum value, because next_permutation stops after the last
  // arrangement and would miss earlier ones. From here the loop visits all 24.
  std::array<VkComponentSwizzle, 4> perm = { R, G, B, A };
  const ComponentValues values = { 1, 2, 3, 4 };
  do {
    const VkComponentMapping mapping = { perm[0], perm[1], perm[2], perm[3] };
    EXPECT_EQ(values, swizzleComponents(swizzleComponents(values, mapping), reverseComponentMapping(mapping)));
  } while (std::next_permutation(perm.begin(), perm.end()));
}

TEST(ImageDataTest, SwizzleClearValue) {
  const ComponentValues values = { 11, 22, 33, 44 };
  // Values travel the other way than in swizzleComponents: slot i stores its value into the
  // channel it names. The last slot overwrites the 11 in R with 44, and A, which no slot names,
  // stays 0.
  EXPECT_EQ((ComponentValues { 44, 22, 33, 0 }), swizzleClearValue({ I, I, I, R }, values));
  EXPECT_EQ((ComponentValues { 0, 0, 0, 0 }), swizzleClearValue({ Z, O, Z, O }, values));
  // 11 goes to G and 22 to R, while the slot with ZERO discards its 33.
  EXPECT_EQ((ComponentValues { 22, 11, 0, 44 }), swizzleClearValue({ G, R, Z, A }, values));
}

TEST(ImageDataTest, BlendFactors) {
  // alpha is the factor expected from normalizeAlphaBlendFactor. In the alpha equation a colour
  // factor and its alpha twin have the same effect, so each pair folds into one.
  struct Case { VkBlendFactor alpha; bool constant; bool dualSource; };
  // The position in the array is the input factor, so the order must follow VkBlendFactor. Source
  // and destination alpha factors fold into their colour forms, constant colour folds into
  // constant alpha, and entry 14, SRC_ALPHA_SATURATE, becomes ONE because its alpha part is 1.
  const Case cases[] = {
    { VK_BLEND_FACTOR_ZERO, false, false },
    { VK_BLEND_FACTOR_ONE, false, false },
    { VK_BLEND_FACTOR_SRC_COLOR, false, false },
    { VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, false, false },
    { VK_BLEND_FACTOR_DST_COLOR, false, false },
    { VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, false, false },
    { VK_BLEND_FACTOR_SRC_COLOR, false, false },
    { VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, false, false },
    { VK_BLEND_FACTOR_DST_COLOR, false, false },
    { VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, false, false },
    { VK_BLEND_FACTOR_CONSTANT_ALPHA, true, false },
    { VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, true, false },
    { VK_BLEND_FACTOR_CONSTANT_ALPHA, true, false },
    { VK_BLEND_FACTOR_ONE_MINUS_CONSTANT_ALPHA, true, false },
    { VK_BLEND_FACTOR_ONE, false, false },
    { VK_BLEND_FACTOR_SRC1_COLOR, false, true },
    { VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, false, true },
    { VK_BLEND_FACTOR_SRC1_COLOR, false, true },
    { VK_BLEND_FACTOR_ONE_MINUS_SRC1_COLOR, false, true },
  };
  // Ties the array to the enum values 0 to 18, so a dropped entry breaks the build.
  static_assert(std::size(cases) == VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA + 1);

  for (uint32_t i = 0; i < std::size(cases); i++) {
    const VkBlendFactor factor = VkBlendFactor(i);
    EXPECT_EQ(cases[i].alpha, normalizeAlphaBlendFactor(factor)) << i;
    EXPECT_EQ(cases[i].constant, isBlendConstantFactor(factor)) << i;
    EXPECT_EQ(cases[i].dualSource, isDualSourceBlendFactor(factor)) << i;
  }
}

TEST(ImageDataTest, SampleLocations) {
  // Sixteenths of a pixel are exact in float, which is why the tests can compare with EXPECT_EQ.
  const VkSampleLocationEXT four[] = { { 0.375f, 0.125f }, { 0.875f, 0.375f }, { 0.125f, 0.625f }, { 0.625f, 0.875f } };

  VkSampleLocationsInfoEXT info = makeSampleLocationsInfo(VK_SAMPLE_COUNT_4_BIT, false);
  EXPECT_EQ(VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT, info.sType);
  EXPECT_EQ(nullptr, info.pNext);
  EXPECT_EQ(VK_SAMPLE_COUNT_4_BIT, info.sampleLocationsPerPixel);
  EXPECT_EQ(1u, info.sampleLocationGridSize.width);
  EXPECT_EQ(1u, info.sampleLocationGridSize.height);
  // Fatal, because the loop below reads four entries through the pointer.
  ASSERT_EQ(4u, info.sampleLocationsCount);
  for (uint32_t i = 0; i < 4; i++) {
    EXPECT_EQ(four[i].x, info.pSampleLocations[i].x) << i;
    EXPECT_EQ(four[i].y, info.pSampleLocations[i].y) << i;
  }

  EXPECT_EQ(0.75f, makeSampleLocationsInfo(VK_SAMPLE_COUNT_2_BIT, false).pSampleLocations[0].x);
  EXPECT_EQ(0.5625f, makeSampleLocationsInfo(VK_SAMPLE_COUNT_8_BIT, false).pSampleLocations[0].x);
  EXPECT_EQ(0.0625f, makeSampleLocationsInfo(VK_SAMPLE_COUNT_16_BIT, false).pSampleLocations[15].x);
}

TEST(ImageDataTest, SampleLocationsAtTheCentre) {
  for (VkSampleCountFlagBits count : { VK_SAMPLE_COUNT_1_BIT, VK_SAMPLE_COUNT_2_BIT, VK_SAMPLE_COUNT_4_BIT,
      VK_SAMPLE_COUNT_8_BIT, VK_SAMPLE_COUNT_16_BIT }) {
    VkSampleLocationsInfoEXT info = makeSampleLocationsInfo(count, true);
    // The sample count bits have the count as their value, so VK_SAMPLE_COUNT_8_BIT compares equal
    // to 8. Centring must keep the number of samples.
    ASSERT_EQ(uint32_t(count), info.sampleLocationsCount);
    for (uint32_t i = 0; i < info.sampleLocationsCount; i++) {
      EXPECT_EQ(0.5f, info.pSampleLocations[i].x) << count << " " << i;
      EXPECT_EQ(0.5f, info.pSampleLocations[i].y) << count << " " << i;
    }
  }
}

// Every sample count has its own distinct positions inside the pixel.
TEST(ImageDataTest, StandardPositionsAreDistinct) {
  // One sample is left out, having no second position to differ from.
  for (VkSampleCountFlagBits count : { VK_SAMPLE_COUNT_2_BIT, VK_SAMPLE_COUNT_4_BIT, VK_SAMPLE_COUNT_8_BIT,
      VK_SAMPLE_COUNT_16_BIT }) {
    VkSampleLocationsInfoEXT info = makeSampleLocationsInfo(count, false);
    for (uint32_t i = 0; i < info.sampleLocationsCount; i++) {
      const VkSampleLocationEXT& p = info.pSampleLocations[i];
      // The range excludes 1, which would already be the edge of the next pixel.
      EXPECT_TRUE(p.x >= 0.0f && p.x < 1.0f && p.y >= 0.0f && p.y < 1.0f) << count << " " << i;
      // Comparing with earlier samples alone tests each pair once, 120 pairs for 16 samples.
      for (uint32_t j = 0; j < i; j++) {
        const VkSampleLocationEXT& q = info.pSampleLocations[j];
        EXPECT_FALSE(p.x == q.x && p.y == q.y) << count << " " << i << " " << j;
      }
    }
  }
}

}  // namespace
}  // namespace vexa::util
