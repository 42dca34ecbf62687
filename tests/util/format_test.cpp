#include "util/format.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

enum Plain { PlainValue = 42 };

struct Case {
  const char* what;
  std::string expected;
  std::string actual;
};

TEST(Format, ConcatenatesTheStreamTextsOfItsArguments) {
  const char* nullText = nullptr;
  char buffer[] = "buffer";
  const std::string text = "string";
  const VkExtent3D extent = {640, 480, 1};

  const Case cases[] = {
      {"no arguments", "", str::format()},
      {"largest 64-bit value", "18446744073709551615", str::format(std::numeric_limits<uint64_t>::max())},
      {"signed -1", "-1", str::format(int32_t(-1))},
      {"the same bits unsigned", "4294967295", str::format(uint32_t(-1))},
      {"smallest 32-bit value", "-2147483648", str::format(std::numeric_limits<int32_t>::min())},
      {"hexadecimal", "0xff", str::format("0x", std::hex, 255)},
      {"back to decimal", "0xff10", str::format("0x", std::hex, 255, std::dec, 10)},
      {"no separators", "a1b2c", str::format("a", 1, "b", 2u, "c")},
      {"text kinds", "literal buffer string x", str::format("literal ", buffer, " ", text, " ", 'x')},
      {"null text ends the message", "a1", str::format("a", 1, nullText, "b", 2)},
      {"null text first", "", str::format(nullText, "b")},
      {"enumeration without a printer", "42", str::format(PlainValue)},
      {"lines stay as given", "Failed to create image: VK_ERROR_OUT_OF_DEVICE_MEMORY\n  Extent: (640,480,1)",
       str::format("Failed to create image: ", VK_ERROR_OUT_OF_DEVICE_MEMORY, "\n  Extent: ", extent)},
      {"Vulkan enumerations by name", "VK_FORMAT_B8G8R8A8_UNORM VK_IMAGE_TYPE_2D VK_IMAGE_VIEW_TYPE_CUBE",
       str::format(VK_FORMAT_B8G8R8A8_UNORM, " ", VK_IMAGE_TYPE_2D, " ", VK_IMAGE_VIEW_TYPE_CUBE)},
      {"layout", "VK_IMAGE_LAYOUT_PRESENT_SRC_KHR", str::format(VK_IMAGE_LAYOUT_PRESENT_SRC_KHR)},
      {"unknown Vulkan value", "VkResult -13", str::format("VkResult ", VkResult(-13))},
      {"unknown format", "185", str::format(VkFormat(185))},
      {"flag words are numbers", "usage 0x86", str::format("usage 0x", std::hex, VkFlags(0x86))},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, c.actual) << c.what;
}

TEST(Format, LeavesNoStateBehindForTheNextCall) {
  EXPECT_EQ("ff", str::format(std::hex, 255));
  EXPECT_EQ("255", str::format(255));
  const char* nullText = nullptr;
  EXPECT_EQ("", str::format(nullText));
  EXPECT_EQ("ok", str::format("ok"));
}

}  // namespace

namespace vexa {

// Code of the backend formats from its own namespace; the Vulkan printers
// must still be found.
TEST(FormatInBackend, FindsVulkanPrintersFromOtherNamespaces) {
  EXPECT_EQ("VK_ERROR_DEVICE_LOST (1,2)", str::format(VK_ERROR_DEVICE_LOST, " ", VkOffset2D{1, 2}));
}

}  // namespace vexa
