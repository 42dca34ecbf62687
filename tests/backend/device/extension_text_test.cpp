/*
 * Checks how a blank-separated text of extension names becomes a list of Vulkan extension records.
 * The table feeds texts through parseExtensionText and compares the names with a literal list,
 * order and duplicates included. The remaining tests look at a single record: its version, its
 * length limit and its padding.
 */
#include "backend/device/extension_text.h"
#include "extension_lists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vexa {
namespace {

using test::names;

struct ParseCase {
  const char* label;
  // A std::string keeps embedded zeros. Rows that contain one pass an explicit length, because
  // construction from a plain literal would stop at the first zero.
  std::string text;
  std::vector<std::string> expected;
};

class ParseExtensionText : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseExtensionText, GivesOneRecordPerNonEmptyName) {
  EXPECT_EQ(GetParam().expected, names(parseExtensionText(GetParam().text)));
}

// Runtimes count the terminating zero into the text; a stray blank must not
// turn into an empty name, which would fail instance or device creation.
INSTANTIATE_TEST_SUITE_P(
    Texts, ParseExtensionText,
    testing::Values(ParseCase{"Empty", std::string(), {}},
                    ParseCase{"LoneTerminator", std::string("\0", 1), {}},
                    ParseCase{"TwoNamesCountedZero", std::string("VK_A VK_B\0", 10), {"VK_A", "VK_B"}},
                    ParseCase{"DoubleBlank", std::string("VK_A  VK_B\0", 11), {"VK_A", "VK_B"}},
                    ParseCase{"BlankThenZero", std::string("VK_A \0", 6), {"VK_A"}},
                    ParseCase{"TrailingBlank", "VK_A ", {"VK_A"}},
                    ParseCase{"LeadingBlank", " VK_A", {"VK_A"}},
                    ParseCase{"NoTerminator", "VK_A VK_B", {"VK_A", "VK_B"}},
                    ParseCase{"ZeroInsidePieceEndsIt", std::string("VK_A\0junk VK_B", 14), {"VK_A", "VK_B"}},
                    ParseCase{"DuplicatesKept", "VK_A VK_A", {"VK_A", "VK_A"}}),
    [](const testing::TestParamInfo<ParseCase>& info) { return info.param.label; });

TEST(ParseExtensionText, RecordsHaveNoVersion) {
  const VexaExtensionList list = parseExtensionText("VK_KHR_swapchain");
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ(0u, list[0].specVersion);
}

TEST(MakeExtensionRecord, CutsLongNamesTo255Characters) {
  // The name field has 256 bytes, so 255 characters and the terminating zero fit; 45 of these 300
  // are dropped.
  const std::string name(300, 'x');
  const VkExtensionProperties record = makeExtensionRecord(name);
  EXPECT_EQ(name.substr(0, 255), std::string(record.extensionName));
}

TEST(MakeExtensionRecord, ZeroFillsTheField) {
  VkExtensionProperties record = makeExtensionRecord("VK_A");
  // Index 4 is the first byte behind "VK_A", so the loop covers the terminator and all padding up
  // to the end of the field.
  for (size_t i = 4; i < sizeof(record.extensionName); i++)
    ASSERT_EQ(0, record.extensionName[i]) << "at " << i;
}

}  // namespace
}  // namespace vexa
