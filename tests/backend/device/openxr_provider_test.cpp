#include "backend/device/openxr_provider.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "fake_openxr_bridge.h"
#include "support/log_watch.h"
#include "util/env.h"
#include "util/utf.h"
#include "extension_lists.h"
#include "runtime_files.h"

namespace vexa {
namespace {

using test::names;
using test::besideTest;
using test::isLoaded;

// The stand-in bridge beside the test program, held loaded by the test so
// its answers can be set before the provider opens it.
class OpenXrProviderTest : public testing::Test {
protected:
  void SetUp() override {
    m_module = LoadLibraryW(str::tows(bridgePath().c_str()).c_str());
    ASSERT_NE(nullptr, m_module);
    m_setup = reinterpret_cast<test::FakeOpenXrSetupFn>(
        reinterpret_cast<void*>(GetProcAddress(m_module, "fakeOpenXrSetup")));
    ASSERT_NE(nullptr, m_setup);
  }

  void TearDown() override {
    if (m_module)
      FreeLibrary(m_module);
  }

  static std::string bridgePath() { return besideTest("wineopenxr.dll"); }

  void answer(const test::FakeOpenXrSetup& setup) { m_setup(&setup); }

  // Drops the test's own reference: afterwards the bridge is loaded only
  // when the provider still holds it.
  void dropTestReference() {
    FreeLibrary(m_module);
    m_module = nullptr;
  }

  HMODULE m_module = nullptr;
  test::FakeOpenXrSetupFn m_setup = nullptr;
};

const std::vector<std::string> BridgeInstanceExtensions = {"VK_KHR_external_memory_capabilities",
                                                           "VK_KHR_get_physical_device_properties2"};
const std::vector<std::string> BridgeDeviceExtensions = {"VK_KHR_external_memory", "VK_KHR_external_memory_win32",
                                                         "VK_KHR_dedicated_allocation"};

TEST_F(OpenXrProviderTest, GathersTheBridgeListsAndReleasesTheBridge) {
  answer({.instanceText = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2",
          .deviceText = "VK_KHR_external_memory VK_KHR_external_memory_win32 VK_KHR_dedicated_allocation"});

  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_EQ(BridgeInstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(0)));
  // One list serves every adapter.
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(5)));

  dropTestReference();
  EXPECT_FALSE(isLoaded(bridgePath()));
}

TEST_F(OpenXrProviderTest, StrayBlanksGiveNoEmptyNames) {
  answer({.instanceText = " VK_KHR_external_memory_capabilities  VK_KHR_get_physical_device_properties2 ",
          .deviceText = "VK_KHR_external_memory  VK_KHR_external_memory_win32 VK_KHR_dedicated_allocation "});

  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_EQ(BridgeInstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(0)));
}

TEST_F(OpenXrProviderTest, ReadsNoMoreThanItAllocatedWhenTheBridgeOverstatesItsCount) {
  answer({.instanceText = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2",
          .deviceText = "VK_KHR_external_memory VK_KHR_external_memory_win32 VK_KHR_dedicated_allocation",
          .overclaim = 4096});

  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_EQ(BridgeInstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(0)));
}

struct FailureCase {
  const char* label;
  int32_t sizeResult;
  int32_t textResult;
  const char* instanceMessage;
  const char* deviceMessage;
};

class OpenXrProviderFailure : public OpenXrProviderTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(OpenXrProviderFailure, LogsAndLeavesTheListEmpty) {
  const FailureCase& c = GetParam();
  answer({.sizeResult = c.sizeResult,
          .textResult = c.textResult,
          .instanceText = "VK_KHR_external_memory_capabilities",
          .deviceText = "VK_KHR_external_memory"});

  test::LogWatch log;
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  EXPECT_TRUE(provider.getDeviceExtensions(0).empty());
  EXPECT_EQ((std::vector<std::string>{std::string("warn:  ") + c.instanceMessage, std::string("warn:  ") + c.deviceMessage}),
            log.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Calls, OpenXrProviderFailure,
    testing::Values(FailureCase{"SizeCall", -1, 0, "OpenXR: Unable to get required Vulkan instance extensions size",
                                "OpenXR: Unable to get required Vulkan Device extensions size"},
                    FailureCase{"TextCall", 0, -2, "OpenXR: Unable to get required Vulkan instance extensions",
                                "OpenXR: Unable to get required Vulkan Device extensions"}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST_F(OpenXrProviderTest, MissingBridgeIsSilent) {
  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VexaXrProvider provider(besideTest("no_such_bridge.dll"));
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  EXPECT_TRUE(provider.getDeviceExtensions(0).empty());
  EXPECT_EQ("", log.text());
}

TEST_F(OpenXrProviderTest, LibraryWithoutTheBridgeExportsIsReleasedSilently) {
  // The stand-in OpenVR runtime is a library, but not a bridge.
  const std::string notABridge = besideTest("openvr_api_vexa.dll");
  test::LogWatch log;
  ASSERT_TRUE(log.available());
  VexaXrProvider provider(notABridge);
  provider.initInstanceExtensions();

  EXPECT_TRUE(provider.getInstanceExtensions().empty());
  EXPECT_FALSE(isLoaded(notABridge));
  EXPECT_EQ("", log.text());
}

TEST_F(OpenXrProviderTest, LaterInstancesGetTheFirstLists) {
  answer({.instanceText = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2",
          .deviceText = "VK_KHR_external_memory VK_KHR_external_memory_win32 VK_KHR_dedicated_allocation"});
  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  answer({.instanceText = "VK_TESK_other", .deviceText = "VK_TESK_other"});
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_EQ(BridgeInstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(0)));
  // The second instance's load of the bridge is let go as well.
  dropTestReference();
  EXPECT_FALSE(isLoaded(bridgePath()));
}

TEST_F(OpenXrProviderTest, FailedInstanceReleasesTheBridgeAndTheNextOneAsksAgain) {
  answer({.instanceText = "VK_TESK_first", .deviceText = "VK_TESK_first"});
  VexaXrProvider provider(bridgePath());
  provider.initInstanceExtensions();
  provider.releaseRuntime();

  answer({.instanceText = "VK_KHR_external_memory_capabilities VK_KHR_get_physical_device_properties2",
          .deviceText = "VK_KHR_external_memory VK_KHR_external_memory_win32 VK_KHR_dedicated_allocation"});
  provider.initInstanceExtensions();
  provider.initDeviceExtensions(nullptr);

  EXPECT_EQ(BridgeInstanceExtensions, names(provider.getInstanceExtensions()));
  EXPECT_EQ(BridgeDeviceExtensions, names(provider.getDeviceExtensions(0)));
  dropTestReference();
  EXPECT_FALSE(isLoaded(bridgePath()));
}

}  // namespace
}  // namespace vexa
