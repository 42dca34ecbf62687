/*
 * Checks that packed driver version numbers decode into a comparable Version. One test pins down
 * how Version packs, orders and prints its fields. The other is driven by a table: a row pairs a
 * driver id and a packed 32-bit number with the expected Version, and the same body runs for each
 * row. The driver id matters because the same 32 bits split differently per driver.
 */
#include "backend/device/driver_version.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "backend/device/fake_vulkan_driver.h"

namespace vexa {
namespace {

std::string text(const Version& version) {
  std::ostringstream out;
  out << version;
  return out.str();
}

TEST(VersionTest, FieldsAndOrder) {
  const Version version(595, 84, 3);
  EXPECT_EQ(595u, version.majorVersion());
  EXPECT_EQ(84u, version.minorVersion());
  EXPECT_EQ(3u, version.patchVersion());
  // The major number starts at bit 48 and the minor at bit 24, so each lower field has 24 bits to
  // itself.
  EXPECT_EQ((uint64_t(595) << 48) | (uint64_t(84) << 24) | 3, version.value());

  // A higher field always outweighs every lower one.
  EXPECT_LT(Version(595, 83, 0xffffff), Version(595, 84, 0));
  // 0xffffff is the largest value 24 bits hold, so a carry between fields would show up here.
  EXPECT_LT(Version(594, 0xffffff, 0xffffff), Version(595, 0, 0));
  EXPECT_EQ(Version(), Version(0, 0, 0));
  EXPECT_EQ("595.84.3", text(version));
}

struct DecodeCase {
  const char* name;
  VkDriverId driver;
  uint32_t packed;
  Version expected;
};

class DecodeDriverVersionTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeDriverVersionTest, UnpacksTheDriversLayout) {
  const DecodeCase& c = GetParam();
  EXPECT_EQ(c.expected, decodeDriverVersion(c.driver, c.packed));
}

// The rows with 0xffffffff give each field's maximum and so prove the field widths: 10, 8 and 8
// bits give 1023, 255 and 255. The last lambda names the tests, so row names must be unique and
// free of blanks.
INSTANTIATE_TEST_SUITE_P(
    Vendors, DecodeDriverVersionTest,
    testing::Values(
        // NVIDIA: 10 bits major, 8 minor, 8 patch, 6 low bits unused.
        DecodeCase{"Nvidia", VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(595, 84, 0), Version(595, 84, 0)},
        DecodeCase{"NvidiaPatch", VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(535, 154, 5) | 0x3f,
                   Version(535, 154, 5)},
        DecodeCase{"NvidiaTop", VK_DRIVER_ID_NVIDIA_PROPRIETARY, 0xffffffffu, Version(1023, 255, 255)},
        // Intel on Windows: build number split at bit 14, no patch.
        DecodeCase{"IntelWindows", VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS, test::intelWindowsVersion(101, 5333),
                   Version(101, 5333, 0)},
        DecodeCase{"IntelWindowsTop", VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS, 0xffffffffu, Version(0x3ffff, 0x3fff, 0)},
        // Everyone else: the Vulkan layout, variant bits ignored.
        DecodeCase{"Radv", VK_DRIVER_ID_MESA_RADV, VK_MAKE_VERSION(24, 1, 3), Version(24, 1, 3)},
        DecodeCase{"Llvmpipe", VK_DRIVER_ID_MESA_LLVMPIPE, VK_MAKE_VERSION(25, 2, 7), Version(25, 2, 7)},
        DecodeCase{"AmdProprietary", VK_DRIVER_ID_AMD_PROPRIETARY, VK_MAKE_API_VERSION(0, 2, 0, 302),
                   Version(2, 0, 302)},
        DecodeCase{"IntelMesa", VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, VK_MAKE_VERSION(24, 0, 9), Version(24, 0, 9)},
        DecodeCase{"QualcommWithVariant", VK_DRIVER_ID_QUALCOMM_PROPRIETARY, VK_MAKE_API_VERSION(1, 100, 615, 7),
                   Version(100, 615, 7)},
        DecodeCase{"UnknownDriver", VkDriverId(0), 0xffffffffu, Version(127, 1023, 4095)}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
