/*
 * Checks which adapters an instance accepts and what it logs about the others. A fake Vulkan
 * driver offers a GPU and a software device, while scoped environment variables supply the name
 * filter, the UUID filter and the configuration. Building an instance runs the filter, so the
 * environment, the devices and the log watch have to be in place before that. Two further tests
 * call the UUID text helpers directly.
 */
#include "backend/device/adapter_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "backend/device/adapter.h"
#include "backend/device/instance.h"
#include "fake_vulkan_driver.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::FakePhysicalDevice;
using test::FakeVulkanDriver;
using test::LogWatch;
using test::ScopedEnv;

// The uuid argument is the first of the 16 bytes and the others count up from it, which gives the
// two devices UUIDs without a common digit pair.
FakePhysicalDevice namedDevice(const char* name, VkPhysicalDeviceType type, uint8_t uuid) {
  FakePhysicalDevice device;
  device.setName(name);
  device.properties.deviceType = type;
  device.setUuid(uuid);
  return device;
}

// The filter runs while an instance lists its adapters: each case builds an
// instance on canned devices and reads what was accepted and logged.
class AdapterFilterTest : public testing::Test {
protected:
  // Null unsets each variable, so the settings of the shell that runs the tests cannot change a
  // result.
  AdapterFilterTest()
      : m_debug("VEXA_DEBUG", nullptr),
        m_config("VEXA_CONFIG", nullptr),
        m_nameFilter("VEXA_FILTER_DEVICE_NAME", nullptr),
        m_uuidFilter("VEXA_FILTER_DEVICE_UUID", nullptr) {
    // The order matters: the filter's lines are expected with the GPU first and the software
    // device second.
    m_driver.devices = {namedDevice("Radeon RX 6900 XT", VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU, 0x10),
                        namedDevice("llvmpipe (LLVM 19.1.7, 256 bits)", VK_PHYSICAL_DEVICE_TYPE_CPU, 0xa0)};
  }

  // The accepted adapters' names, or the failure.
  std::vector<std::string> accepted() {
    VexaInstanceImportInfo info;
    info.getInstanceProcAddr = FakeVulkanDriver::getInstanceProcAddr();
    try {
      // Each call builds a new instance and so runs the filter again under the environment of that
      // moment.
      Rc<VexaInstance> instance = new VexaInstance(info, 0);
      std::vector<std::string> names;
      // The loop ends at the first index without an adapter. The names are copied into strings and
      // so outlive the instance.
      for (uint32_t i = 0; Rc<VexaAdapter> adapter = instance->getAdapter(i); i++)
        names.emplace_back(adapter->getAdapterInfo().deviceName);
      return names;
    } catch (const VexaError& error) {
      // A failure comes back as a list with the message as its one entry, so a test can compare
      // either outcome with the same kind of value.
      return {error.message()};
    }
  }

  // The filter's lines: each device found and each reason to skip one.
  static std::vector<std::string> filterLines(const LogWatch& log) {
    std::vector<std::string> result;
    for (const std::string& line : log.lines()) {
      if (line.find("Found device: ") != std::string::npos || line.find("  Skipping: ") != std::string::npos)
        result.push_back(line);
    }
    return result;
  }

  ScopedEnv m_debug;
  ScopedEnv m_config;
  ScopedEnv m_nameFilter;
  ScopedEnv m_uuidFilter;
  FakeVulkanDriver m_driver;
};

// The name comes from the fixture, while the driver name and version in brackets are what the fake
// driver reports when a test sets nothing else.
const std::string FoundGpu = "info:  Found device: Radeon RX 6900 XT (radv 24.1.3)";
const std::string FoundCpu = "info:  Found device: llvmpipe (LLVM 19.1.7, 256 bits) (radv 24.1.3)";

TEST_F(AdapterFilterTest, SkipsTheSoftwareDriverBesideAGpu) {
  LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";

  // No filter is set here; the software device is dropped because an accepted GPU stands beside
  // it.
  EXPECT_EQ((std::vector<std::string>{"Radeon RX 6900 XT"}), accepted());
  EXPECT_EQ((std::vector<std::string>{FoundGpu, FoundCpu, "info:    Skipping: Software driver"}), filterLines(log));
}

TEST_F(AdapterFilterTest, WritesTheDriverVersionAsTheDriverPacksIt) {
  // The GPU alone is left, so one line is expected.
  m_driver.devices.resize(1);
  // This driver packs its version into other bit fields than Vulkan's own version macros do;
  // decoding it the usual way would not print 595.84.3.
  m_driver.devices[0].setDriver(VK_DRIVER_ID_NVIDIA_PROPRIETARY, test::nvidiaVersion(595, 84, 3), "NVIDIA");
  LogWatch log;
  ASSERT_TRUE(log.available());

  // The call is made for its log lines, so the returned names are not used.
  accepted();
  EXPECT_EQ((std::vector<std::string>{"info:  Found device: Radeon RX 6900 XT (NVIDIA 595.84.3)"}), filterLines(log));
}

TEST_F(AdapterFilterTest, DeviceBelowTheMinimumIsSkippedBeforeAnyFilter) {
  // Device 0 offers Vulkan 1.2 and also fails the name filter below. Both reasons apply, so the
  // one logged shows which test runs first.
  m_driver.devices[0].properties.apiVersion = VK_MAKE_API_VERSION(0, 1, 2, 0);
  // Hides the fixture's unset variable until the end of this test.
  ScopedEnv filter("VEXA_FILTER_DEVICE_NAME", "no such device");
  LogWatch log;
  ASSERT_TRUE(log.available());

  accepted();
  const std::vector<std::string> lines = filterLines(log);
  // A found line and a skip line for each of the two devices. The fatal check also keeps lines[1]
  // within the vector.
  ASSERT_EQ(4u, lines.size());
  EXPECT_EQ("info:    Skipping: Device does not support Vulkan 1.3", lines[1]);
}

// A null filter leaves its variable unset. The option is the value of vexa.deviceFilter in the
// configuration, and lines lists the expected log in full and in order.
struct FilterCase {
  const char* label;
  const char* nameFilter;
  const char* uuidFilter;
  const char* option;
  std::vector<std::string> accepted;
  std::vector<std::string> lines;
};

class AdapterFilterCase : public AdapterFilterTest, public testing::WithParamInterface<FilterCase> {};

TEST_P(AdapterFilterCase, AcceptsWhatMatches) {
  const FilterCase& c = GetParam();
  ScopedEnv name("VEXA_FILTER_DEVICE_NAME", c.nameFilter);
  ScopedEnv uuid("VEXA_FILTER_DEVICE_UUID", c.uuidFilter);
  // An option "llvmpipe" becomes the configuration text "vexa.deviceFilter = llvmpipe".
  ScopedEnv config("VEXA_CONFIG", c.option ? std::string("vexa.deviceFilter = ") + c.option : std::string());
  LogWatch log;
  ASSERT_TRUE(log.available());

  // This has to come before the next check, because building the instance writes the lines
  // compared there.
  EXPECT_EQ(c.accepted, accepted());
  EXPECT_EQ(c.lines, filterLines(log));
}

const std::string SkipName = "info:    Skipping: Device filter";
const std::string SkipUuid = "info:    Skipping: UUID filter";
// With every device filtered out the instance cannot be created, and accepted() returns the
// message of that error.
const std::vector<std::string> NoAdapters = {"Failed to initialize VEXA."};

// The GPU's UUID reads 101112131415161718191a1b1c1d1e1f, the CPU device's
// a0a1a2a3a4a5a6a7a8a9aaabacadaeaf.
INSTANTIATE_TEST_SUITE_P(
    Filters, AdapterFilterCase,
    testing::Values(
        FilterCase{"NamePart", "RX 6900", nullptr, nullptr, {"Radeon RX 6900 XT"}, {FoundGpu, FoundCpu, SkipName}},
        FilterCase{"NameIsCaseSensitive", "rx 6900", nullptr, nullptr, NoAdapters, {FoundGpu, SkipName, FoundCpu, SkipName}},
        // Naming a software device selects it even beside a GPU.
        FilterCase{"NameSelectsSoftware", "llvmpipe", nullptr, nullptr, {"llvmpipe (LLVM 19.1.7, 256 bits)"},
                   {FoundGpu, SkipName, FoundCpu}},
        FilterCase{"OptionWhenVariableUnset", nullptr, nullptr, "llvmpipe", {"llvmpipe (LLVM 19.1.7, 256 bits)"},
                   {FoundGpu, SkipName, FoundCpu}},
        FilterCase{"VariableBeatsOption", "Radeon", nullptr, "llvmpipe", {"Radeon RX 6900 XT"},
                   {FoundGpu, FoundCpu, SkipName}},
        FilterCase{"UuidDigits", nullptr, "1a1b1c", nullptr, {"Radeon RX 6900 XT"}, {FoundGpu, FoundCpu, SkipUuid}},
        // Tools print UUIDs in capitals and with dashes.
        FilterCase{"UuidUpperCase", nullptr, "A5A6A7", nullptr, {"llvmpipe (LLVM 19.1.7, 256 bits)"},
                   {FoundGpu, SkipUuid, FoundCpu}},
        FilterCase{"UuidWithDashes", nullptr, "10111213-1415-1617-1819-1A1B1C1D1E1F", nullptr, {"Radeon RX 6900 XT"},
                   {FoundGpu, FoundCpu, SkipUuid}},
        FilterCase{"UuidMismatch", nullptr, "ffff", nullptr, NoAdapters, {FoundGpu, SkipUuid, FoundCpu, SkipUuid}},
        // The name is tested first, so a device failing both names only that.
        FilterCase{"BothMustMatch", "Radeon", "a0a1", nullptr, NoAdapters, {FoundGpu, SkipUuid, FoundCpu, SkipName}},
        FilterCase{"FailingBothNamesTheName", "nothing", "ffff", nullptr, NoAdapters,
                   {FoundGpu, SkipName, FoundCpu, SkipName}}),
    [](const testing::TestParamInfo<FilterCase>& info) { return info.param.label; });

TEST(DeviceFilterUuid, WritesSixteenBytesAsLowerCaseHex) {
  // Bytes below 0x10 show that the leading zero is kept: 0x0f becomes "0f". Without it the digits
  // after it would shift and a filter could match in the wrong place.
  const uint8_t uuid[VK_UUID_SIZE] = {0x00, 0x0f, 0xa0, 0xff, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xbc};
  EXPECT_EQ("000fa0ff0102030405060708090a0bbc", VexaDeviceFilter::uuidText(uuid));
}

TEST(DeviceFilterUuid, NormalisesTheFilterToThatForm) {
  // The filter is compared with the text form above, so its letters are lowered and its dashes
  // dropped first. A part of a UUID is enough and need not be a multiple of some length.
  EXPECT_EQ("0a1b2c3d", VexaDeviceFilter::normalizeUuidFilter("0A1B-2C3D"));
  EXPECT_EQ("", VexaDeviceFilter::normalizeUuidFilter("--"));
}

}  // namespace
}  // namespace vexa
