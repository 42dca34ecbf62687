/*
 * Checks the format table behind findFormatInfo from several sides: a parameterized test compares
 * sampled rows field by field, one loop walks the core formats by enum value, and a tally over the
 * list from getFormatTableRows counts flag bits. Row numbers come from subtracting the pointer
 * found for VK_FORMAT_UNDEFINED, so the tests rely on the rows lying in one contiguous array with
 * that format first. Further cases cover values without a row, the per-plane records and
 * srgbToLinearFormat.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <utility>
#include <vector>

#include "backend/memory/format_info.h"
#include "backend/memory/format_table_rows.h"

namespace vexa {
namespace {

// A field added to or widened in either struct stops the build here, before a test runs.
static_assert(sizeof(VexaFormatInfo) == 80);
static_assert(sizeof(VexaPlaneFormatInfo) == 16);

constexpr uint32_t Color = VK_IMAGE_ASPECT_COLOR_BIT;
// The enum class values become plain integers so that rows can join them with | and compare the
// result with the stored flags.
constexpr uint32_t Compressed = uint32_t(VexaFormatFlag::Compressed);
constexpr uint32_t UInt = uint32_t(VexaFormatFlag::UInt);
constexpr uint32_t SInt = uint32_t(VexaFormatFlag::SInt);
constexpr uint32_t Srgb = uint32_t(VexaFormatFlag::Srgb);
constexpr uint32_t MultiPlanar = uint32_t(VexaFormatFlag::MultiPlanar);

// Expected content of one row. elementSize counts the bytes of one block, so a BC1 row has 8 bytes
// for 4 x 4 texels. componentMask holds one bit per component with R lowest: 0x7 is RGB, and 0x8
// is alpha alone, as for VK_FORMAT_A8_UNORM.
struct RowCase {
  VkFormat format;
  uint32_t row;
  uint64_t elementSize;
  uint32_t componentMask;
  uint32_t aspectMask;
  uint32_t flags;
  VkExtent3D blockSize;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// RowCase. Without it a failing case would be shown as raw bytes.
void PrintTo(const RowCase& c, std::ostream* os) {
  *os << "format " << uint32_t(c.format);
}

class VexaFormatInfoRowTest : public ::testing::TestWithParam<RowCase> { };

TEST_P(VexaFormatInfoRowTest, LookupFindsTheRow) {
  const RowCase c = GetParam();
  const VexaFormatInfo* table = findFormatInfo(VK_FORMAT_UNDEFINED);
  const VexaFormatInfo* info = findFormatInfo(c.format);
  // Stops the case here on a null result, since the checks below dereference info.
  ASSERT_NE(nullptr, info);

  // The difference counts whole rows. It equals the enum value for core formats, but
  // VK_FORMAT_A8_UNORM has the enum value 1000470001 and sits in row 156.
  EXPECT_EQ(c.row, uint32_t(info - table));
  EXPECT_EQ(c.elementSize, info->elementSize);
  EXPECT_EQ(c.componentMask, info->componentMask);
  EXPECT_EQ(c.aspectMask, info->aspectMask);
  EXPECT_EQ(c.flags, info->flags);
  EXPECT_EQ(c.blockSize.width, info->blockSize.width);
  EXPECT_EQ(c.blockSize.height, info->blockSize.height);
  EXPECT_EQ(c.blockSize.depth, info->blockSize.depth);
}

// Rows up to 146 equal the enum value; the extension formats follow from 147 in the table's own
// order. Depth and stencil rows have an empty component mask and are told apart by the aspect
// mask: 0x2 depth, 0x4 stencil, 0x6 both.
INSTANTIATE_TEST_SUITE_P(SampleFormats, VexaFormatInfoRowTest, ::testing::Values(
  RowCase { VK_FORMAT_UNDEFINED, 0, 0, 0, 0, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R4G4_UNORM_PACK8, 1, 1, 0x3, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R5G6B5_UNORM_PACK16, 4, 2, 0x7, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R8_SRGB, 15, 1, 0x1, Color, Srgb, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R8G8B8_USCALED, 25, 3, 0x7, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R8G8B8A8_UNORM, 37, 4, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_B8G8R8A8_SRGB, 50, 4, 0xf, Color, Srgb, { 1, 1, 1 } },
  RowCase { VK_FORMAT_A2B10G10R10_UINT_PACK32, 68, 4, 0xf, Color, UInt, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R16G16B16_SINT, 89, 6, 0x7, Color, SInt, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R16G16B16A16_SFLOAT, 97, 8, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R32G32B32_SFLOAT, 106, 12, 0x7, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R64_UINT, 110, 8, 0x1, Color, UInt, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R64G64B64_SINT, 117, 24, 0x7, Color, SInt, { 1, 1, 1 } },
  RowCase { VK_FORMAT_R64G64B64A64_SFLOAT, 121, 32, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_E5B9G9R9_UFLOAT_PACK32, 123, 4, 0x7, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_D16_UNORM, 124, 2, 0, 0x2, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_X8_D24_UNORM_PACK32, 125, 4, 0, 0x2, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_S8_UINT, 127, 1, 0, 0x4, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_D16_UNORM_S8_UINT, 128, 4, 0, 0x6, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_D24_UNORM_S8_UINT, 129, 4, 0, 0x6, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_D32_SFLOAT_S8_UINT, 130, 8, 0, 0x6, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_BC1_RGB_SRGB_BLOCK, 132, 8, 0x7, Color, Compressed | Srgb, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC1_RGBA_UNORM_BLOCK, 133, 8, 0xf, Color, Compressed, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC3_SRGB_BLOCK, 138, 16, 0xf, Color, Compressed | Srgb, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC4_SNORM_BLOCK, 140, 8, 0x1, Color, Compressed, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC5_UNORM_BLOCK, 141, 16, 0x3, Color, Compressed, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC6H_SFLOAT_BLOCK, 144, 16, 0x7, Color, Compressed, { 4, 4, 1 } },
  RowCase { VK_FORMAT_BC7_SRGB_BLOCK, 146, 16, 0xf, Color, Compressed | Srgb, { 4, 4, 1 } },
  RowCase { VK_FORMAT_G8B8G8R8_422_UNORM, 147, 4, 0x7, Color, Compressed, { 2, 1, 1 } },
  RowCase { VK_FORMAT_B8G8R8G8_422_UNORM, 148, 4, 0x7, Color, Compressed, { 2, 1, 1 } },
  RowCase { VK_FORMAT_A4R4G4B4_UNORM_PACK16, 149, 2, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_A4B4G4R4_UNORM_PACK16, 150, 2, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, 151, 8, 0x7, 0x70, MultiPlanar, { 1, 1, 1 } },
  RowCase { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, 152, 6, 0x7, 0x30, MultiPlanar, { 1, 1, 1 } },
  RowCase { VK_FORMAT_G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16, 153, 12, 0x7, 0x30, MultiPlanar, { 1, 1, 1 } },
  RowCase { VK_FORMAT_G16_B16R16_2PLANE_420_UNORM, 154, 12, 0x7, 0x30, MultiPlanar, { 1, 1, 1 } },
  RowCase { VK_FORMAT_A1B5G5R5_UNORM_PACK16, 155, 2, 0xf, Color, 0, { 1, 1, 1 } },
  RowCase { VK_FORMAT_A8_UNORM, 156, 1, 0x8, Color, 0, { 1, 1, 1 } }));

TEST(VexaFormatInfoTest, FormatsOutsideTheTableGiveNull) {
  // 147 is the first core value past the BC formats and also the row number of an extension
  // format, so a lookup that took any value below 157 as an index would wrongly find a row.
  // Several of the large values are direct neighbours of extension formats that do have rows,
  // which catches a range that is one too wide.
  for (uint32_t value : { 147u, 200u, 1000156004u, 1000156012u, 1000156014u, 1000156029u, 1000156031u,
      1000340002u, 1000470002u, 999999999u, 0x7fffffffu, 0xffffffffu })
    EXPECT_EQ(nullptr, findFormatInfo(VkFormat(value))) << value;
}

TEST(VexaFormatInfoTest, CoreFormatsIndexTheTableDirectly) {
  const VexaFormatInfo* table = findFormatInfo(VK_FORMAT_UNDEFINED);
  // The bound is inclusive: values 0 to 146 give 147 rows without a gap.
  for (uint32_t value = 0; value <= VK_FORMAT_BC7_SRGB_BLOCK; value++)
    EXPECT_EQ(table + value, findFormatInfo(VkFormat(value))) << value;
}

TEST(VexaFormatInfoTest, PlanesOfMultiPlanarFormats) {
  struct PlaneCase {
    VkFormat format;
    uint64_t sizes[3];
    // The divisor is the plane's block size in texels of the full image. With 2 on both axes, a 64
    // x 32 image has a 32 x 16 chroma plane.
    uint32_t divisors[3];
  };
  // Planes a format lacks keep an element size of 0 and a 1 x 1 block, as the third entry of the
  // two-plane cases and the whole R8G8B8A8 case show. A divisor of 1 there keeps divisions by it
  // valid.
  const PlaneCase cases[] = {
    { VK_FORMAT_G8_B8_R8_3PLANE_420_UNORM, { 1, 1, 1 }, { 1, 2, 2 } },
    { VK_FORMAT_G8_B8R8_2PLANE_420_UNORM, { 1, 2, 0 }, { 1, 2, 1 } },
    { VK_FORMAT_G10X6_B10X6R10X6_2PLANE_420_UNORM_3PACK16, { 2, 4, 0 }, { 1, 2, 1 } },
    { VK_FORMAT_G16_B16R16_2PLANE_420_UNORM, { 2, 4, 0 }, { 1, 2, 1 } },
    { VK_FORMAT_R8G8B8A8_UNORM, { 0, 0, 0 }, { 1, 1, 1 } },
  };
  for (const PlaneCase& c : cases) {
    const VexaFormatInfo* info = findFormatInfo(c.format);
    ASSERT_NE(nullptr, info);
    for (uint32_t plane = 0; plane < 3; plane++) {
      EXPECT_EQ(c.sizes[plane], info->planes[plane].elementSize) << c.format << " plane " << plane;
      EXPECT_EQ(c.divisors[plane], info->planes[plane].blockSize.width) << c.format << " plane " << plane;
      EXPECT_EQ(c.divisors[plane], info->planes[plane].blockSize.height) << c.format << " plane " << plane;
    }
  }
}

// Counts over all 157 rows: each flag marks exactly the formats it names.
TEST(VexaFormatInfoTest, FlagCountsOverTheWholeTable) {
  // Indexed by bit position in the flags, so the expectations below also pin which bit stands for
  // which flag group.
  uint32_t counts[5] = { };
  auto count = [&](const VexaFormatInfo* info) {
    // A fatal assertion returns from the lambda alone. A format without a row is reported and the
    // loop goes on with the next one.
    ASSERT_NE(nullptr, info);
    for (uint32_t bit = 0; bit < 5; bit++)
      counts[bit] += (info->flags >> bit) & 1;
    EXPECT_FALSE(info->hasFlag(VexaFormatFlag::UInt) && info->hasFlag(VexaFormatFlag::SInt));
  };
  const std::vector<VkFormat> rows = test::getFormatTableRows();
  // 147 core rows plus 10 extension rows. A changed list fails here, before the totals below turn
  // misleading.
  ASSERT_EQ(157u, rows.size());
  for (VkFormat format : rows)
    count(findFormatInfo(format));

  // Compressed: 16 BC rows and two packed 4:2:2 rows. UInt and SInt: the
  // 8-bit (7 layouts), 10-bit (2), 16/32/64-bit (4 each) integer formats.
  // Srgb: seven 8-bit layouts and five BC rows.
  EXPECT_EQ(18u, counts[0]);
  // 7 + 2 + 3 * 4 = 21, and the same for SInt. VK_FORMAT_S8_UINT is not part of the sum, because
  // its row carries no flag despite the name.
  EXPECT_EQ(21u, counts[1]);
  EXPECT_EQ(21u, counts[2]);
  EXPECT_EQ(12u, counts[3]);
  // The multi-planar formats, rows 151 to 154.
  EXPECT_EQ(4u, counts[4]);
}

TEST(VexaFormatInfoTest, SrgbToLinear) {
  // Input first, expected result second. Three four-channel sRGB formats change, while R8, B8G8R8
  // and BC1 sRGB come back as they are, so a caller can't take the result to be free of sRGB.
  const std::pair<VkFormat, VkFormat> cases[] = {
    { VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_R8G8B8A8_UNORM },
    { VK_FORMAT_B8G8R8A8_SRGB, VK_FORMAT_B8G8R8A8_UNORM },
    { VK_FORMAT_A8B8G8R8_SRGB_PACK32, VK_FORMAT_A8B8G8R8_UNORM_PACK32 },
    { VK_FORMAT_R8_SRGB, VK_FORMAT_R8_SRGB },
    { VK_FORMAT_B8G8R8_SRGB, VK_FORMAT_B8G8R8_SRGB },
    { VK_FORMAT_BC1_RGB_SRGB_BLOCK, VK_FORMAT_BC1_RGB_SRGB_BLOCK },
    { VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM },
  };
  for (const auto& [format, linear] : cases)
    EXPECT_EQ(linear, srgbToLinearFormat(format)) << format;
}

}  // namespace
}  // namespace vexa
