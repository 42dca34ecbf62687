/*
 * Checks the stream operators that write Vulkan enumerations, offsets and extents as text. Values
 * are streamed into a string and compared with the expected text, mostly through tables of
 * expected and actual strings. Known enumerators must come out by name, unknown values as signed
 * decimal numbers, and structures as tuples in parentheses.
 */
#include "vulkan/vulkan_print.h"

#include <cstring>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace {

// The static type of the value picks the stream operator, so an enumerator and a number cast to
// the same enumeration go through the same printer.
template <typename T>
std::string print(const T& value) {
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// VkColorSpaceKHR has no negative enumerator, so the compiler gives it an
// unsigned type and the sanitizer reports a negative value once C++ code
// loads it as that type. A driver's value arrives in memory, unchecked; so
// does this one, up to the printer.
__attribute__((no_sanitize("enum"))) std::string printColorSpaceBits(int32_t bits) {
  VkColorSpaceKHR value;
  // The copy below fills the value completely only if both types have the same size.
  static_assert(sizeof(value) == sizeof(bits));
  // Copies the bits without converting them. For -1 all 32 bits are set, and the printer has to
  // read them back as signed to write -1 and not 4294967295.
  std::memcpy(&value, &bits, sizeof(bits));
  std::ostringstream stream;
  stream << value;
  return stream.str();
}

// Both sides are text already, so values of different enumeration types fit in one table. The
// printing happens while the table is built, before the first comparison.
struct Case {
  std::string expected;
  std::string actual;
};

TEST(VulkanPrint, WritesEnumerationsByName) {
  // Rows that cast a number tie the name to that exact value without needing the header's
  // enumerator. Where Vulkan has two spellings for one value, the table fixes which is written:
  // -1000069000 must give the name with the KHR suffix.
  const Case cases[] = {
      {"VK_SUCCESS", print(VK_SUCCESS)},
      {"VK_INCOMPLETE", print(VK_INCOMPLETE)},
      {"VK_ERROR_OUT_OF_HOST_MEMORY", print(VK_ERROR_OUT_OF_HOST_MEMORY)},
      {"VK_ERROR_DEVICE_LOST", print(VK_ERROR_DEVICE_LOST)},
      {"VK_ERROR_FRAGMENTED_POOL", print(VK_ERROR_FRAGMENTED_POOL)},
      {"VK_SUBOPTIMAL_KHR", print(VkResult(1000001003))},
      {"VK_ERROR_SURFACE_LOST_KHR", print(VK_ERROR_SURFACE_LOST_KHR)},
      {"VK_ERROR_NATIVE_WINDOW_IN_USE_KHR", print(VK_ERROR_NATIVE_WINDOW_IN_USE_KHR)},
      {"VK_ERROR_OUT_OF_DATE_KHR", print(VK_ERROR_OUT_OF_DATE_KHR)},
      {"VK_ERROR_INCOMPATIBLE_DISPLAY_KHR", print(VK_ERROR_INCOMPATIBLE_DISPLAY_KHR)},
      {"VK_ERROR_VALIDATION_FAILED_EXT", print(VK_ERROR_VALIDATION_FAILED_EXT)},
      {"VK_ERROR_INVALID_SHADER_NV", print(VK_ERROR_INVALID_SHADER_NV)},
      {"VK_ERROR_OUT_OF_POOL_MEMORY_KHR", print(VkResult(-1000069000))},
      {"VK_ERROR_INVALID_EXTERNAL_HANDLE_KHR", print(VK_ERROR_INVALID_EXTERNAL_HANDLE_KHR)},
      {"VK_FORMAT_UNDEFINED", print(VK_FORMAT_UNDEFINED)},
      {"VK_FORMAT_R8G8B8A8_UNORM", print(VK_FORMAT_R8G8B8A8_UNORM)},
      {"VK_FORMAT_D24_UNORM_S8_UINT", print(VK_FORMAT_D24_UNORM_S8_UINT)},
      {"VK_FORMAT_BC7_SRGB_BLOCK", print(VK_FORMAT_BC7_SRGB_BLOCK)},
      {"VK_FORMAT_ASTC_12x12_SRGB_BLOCK", print(VkFormat(184))},
      {"VK_FORMAT_A8_UNORM", print(VkFormat(1000470001))},
      {"VK_IMAGE_TYPE_3D", print(VK_IMAGE_TYPE_3D)},
      {"VK_IMAGE_TILING_LINEAR", print(VK_IMAGE_TILING_LINEAR)},
      {"VK_IMAGE_LAYOUT_UNDEFINED", print(VK_IMAGE_LAYOUT_UNDEFINED)},
      {"VK_IMAGE_LAYOUT_PREINITIALIZED", print(VK_IMAGE_LAYOUT_PREINITIALIZED)},
      {"VK_IMAGE_LAYOUT_PRESENT_SRC_KHR", print(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)},
      {"VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR", print(VK_IMAGE_LAYOUT_SHARED_PRESENT_KHR)},
      {"VK_IMAGE_VIEW_TYPE_CUBE_ARRAY", print(VK_IMAGE_VIEW_TYPE_CUBE_ARRAY)},
      {"VK_PRESENT_MODE_FIFO_RELAXED_KHR", print(VK_PRESENT_MODE_FIFO_RELAXED_KHR)},
      {"VK_COLOR_SPACE_SRGB_NONLINEAR_KHR", print(VK_COLOR_SPACE_SRGB_NONLINEAR_KHR)},
      {"VK_COLOR_SPACE_DISPLAY_P3_NONLINEAR_EXT", print(VkColorSpaceKHR(1000104001))},
      {"VK_COLOR_SPACE_DOLBYVISION_EXT", print(VkColorSpaceKHR(1000104009))},
      {"VK_COLOR_SPACE_EXTENDED_SRGB_NONLINEAR_EXT", print(VkColorSpaceKHR(1000104014))},
      {"VK_COLOR_SPACE_DISPLAY_NATIVE_AMD", print(VK_COLOR_SPACE_DISPLAY_NATIVE_AMD)},
      {"VK_FRONT_FACE_CLOCKWISE", print(VK_FRONT_FACE_CLOCKWISE)},
      {"VK_POLYGON_MODE_POINT", print(VK_POLYGON_MODE_POINT)},
      {"VK_BLEND_FACTOR_SRC_ALPHA_SATURATE", print(VK_BLEND_FACTOR_SRC_ALPHA_SATURATE)},
      {"VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA", print(VK_BLEND_FACTOR_ONE_MINUS_SRC1_ALPHA)},
      {"VK_BLEND_OP_MAX", print(VK_BLEND_OP_MAX)},
      {"VK_COMPARE_OP_GREATER_OR_EQUAL", print(VK_COMPARE_OP_GREATER_OR_EQUAL)},
      {"VK_VERTEX_INPUT_RATE_INSTANCE", print(VK_VERTEX_INPUT_RATE_INSTANCE)},
      {"VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN", print(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_FAN)},
      {"VK_PRIMITIVE_TOPOLOGY_PATCH_LIST", print(VK_PRIMITIVE_TOPOLOGY_PATCH_LIST)},
      {"VK_PIPELINE_CACHE_HEADER_VERSION_ONE", print(VK_PIPELINE_CACHE_HEADER_VERSION_ONE)},
  };
  // A mismatch does not stop the loop, so one run reports each wrong row.
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(VulkanPrint, WritesValuesWithoutANameAsSignedNumbers) {
  // Several rows sit right beside a named value, where a range that is off by one would show.
  // Format 184 has a name and 185 must print as a number; 1000470001 has a name and 1000470000
  // must not borrow it; topology 11 follows the patch list at 10.
  const Case cases[] = {
      {"-13", print(VkResult(-13))},
      {"6", print(VkResult(6))},
      {"-1000161000", print(VkResult(-1000161000))},
      {"185", print(VkFormat(185))},
      {"1000470000", print(VkFormat(1000470000))},
      {"-1", printColorSpaceBits(-1)},
      {"1000104015", print(VkColorSpaceKHR(1000104015))},
      {"9", print(VkImageLayout(9))},
      {"3", print(VkImageType(3))},
      {"2", print(VkImageTiling(2))},
      {"7", print(VkImageViewType(7))},
      {"4", print(VkPresentModeKHR(4))},
      {"2", print(VkFrontFace(2))},
      {"3", print(VkPolygonMode(3))},
      {"19", print(VkBlendFactor(19))},
      {"5", print(VkBlendOp(5))},
      {"8", print(VkCompareOp(8))},
      {"2", print(VkVertexInputRate(2))},
      {"11", print(VkPrimitiveTopology(11))},
      {"0", print(VkPipelineCacheHeaderVersion(0))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(VulkanPrint, NamesEveryCoreFormatOnce) {
  std::set<std::string> names;
  // Core formats are numbered without gaps from 0 to 184, so counting reaches each of them.
  // Extension formats have far larger numbers and stay out of the loop.
  for (int32_t value = VK_FORMAT_UNDEFINED; value <= VK_FORMAT_ASTC_12x12_SRGB_BLOCK; ++value) {
    const std::string name = print(VkFormat(value));
    // Searching backwards from position 0 can match only at the start of the text, so the result
    // is 0 for a name and npos for a plain number.
    EXPECT_EQ(0u, name.rfind("VK_FORMAT_", 0)) << value << " prints " << name;
    names.insert(name);
  }
  // The values 0 to 184 make 185 names. A smaller set would mean that two formats print the same
  // text.
  EXPECT_EQ(185u, names.size());
}

TEST(VulkanPrint, WritesOffsetsAndExtentsAsTuples) {
  // Extents are unsigned and offsets signed, so the limits differ: 0xFFFFFFFF must print as
  // 4294967295, not -1. The lowest offset is written as a subtraction because the literal
  // 2147483648 does not fit an int, and the minus sign applies only after the literal has its
  // type.
  const Case cases[] = {
      {"(640,480)", print(VkExtent2D{640, 480})},
      {"(4294967295,0)", print(VkExtent2D{0xFFFFFFFF, 0})},
      {"(1,2,3)", print(VkExtent3D{1, 2, 3})},
      {"(-1,2)", print(VkOffset2D{-1, 2})},
      {"(-2147483648,0,7)", print(VkOffset3D{-2147483647 - 1, 0, 7})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.actual);
}

TEST(VulkanPrint, WritesOnlyTheValue) {
  std::ostringstream stream;
  // The brackets would expose a stray space, prefix or line break around the value, for a named
  // result and a numeric one alike.
  stream << "[" << VK_TIMEOUT << "][" << VkResult(-13) << "]";
  EXPECT_EQ("[VK_TIMEOUT][-13]", stream.str());
}

}  // namespace
