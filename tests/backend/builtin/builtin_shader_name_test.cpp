#include <gtest/gtest.h>

#include <string>

#include "backend/builtin/builtin_shader_name.h"
#include "backend/memory/format_table_rows.h"
#include "util/format.h"

namespace vexa {
namespace {

// Lower case and no Vulkan prefix, the piece the printer's name ends with.
void expectNamePart(const std::string& printed, const std::string& prefix, const std::string& part) {
  ASSERT_FALSE(part.empty()) << printed;
  for (char c : part)
    EXPECT_FALSE(c >= 'A' && c <= 'Z') << part;
  if (printed.starts_with(prefix)) {
    ASSERT_EQ(printed.size() - prefix.size(), part.size()) << printed;
    for (size_t i = 0; i < part.size(); i++)
      EXPECT_EQ(std::tolower(uint8_t(printed[prefix.size() + i])), part[i]) << printed;
  } else {
    EXPECT_EQ(printed, part);
  }
}

TEST(BuiltInShaderName, EveryFormatRow) {
  for (VkFormat format : test::getFormatTableRows())
    expectNamePart(str::format(format), "VK_FORMAT_", getShaderNamePart(format));
  EXPECT_EQ("r8g8b8a8_unorm", getShaderNamePart(VK_FORMAT_R8G8B8A8_UNORM));
  EXPECT_EQ("d32_sfloat_s8_uint", getShaderNamePart(VK_FORMAT_D32_SFLOAT_S8_UINT));
}

// Values the printers know no name for print as short decimal numbers: a
// fixed-length cut of the prefix would throw on them.
TEST(BuiltInShaderName, UnnamedValuesKeepTheirNumber) {
  EXPECT_EQ("2147483647", getShaderNamePart(VkFormat(0x7fffffff)));
  EXPECT_EQ("2147483647", getShaderNamePart(VkImageViewType(0x7fffffff)));
  EXPECT_EQ("7", getShaderNamePart(VkImageViewType(7)));
}

TEST(BuiltInShaderName, ViewTypes) {
  const char* const expected[] = { "1d", "2d", "3d", "cube", "1d_array", "2d_array", "cube_array" };
  for (uint32_t value = 0; value < 7; value++) {
    EXPECT_EQ(expected[value], getShaderNamePart(VkImageViewType(value)));
    expectNamePart(str::format(VkImageViewType(value)), "VK_IMAGE_VIEW_TYPE_",
      getShaderNamePart(VkImageViewType(value)));
  }
}

}  // namespace
}  // namespace vexa
