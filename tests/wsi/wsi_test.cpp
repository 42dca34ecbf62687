#include "wsi/wsi.h"

#include <gtest/gtest.h>

#include <string>

#include "util/error.h"
#include "support/win32_env.h"

namespace wsi {
namespace {

using vexa::test::ScopedEnv;

// Whether init() starts a driver; a started one is stopped again.
bool starts(const wchar_t* driverName) {
  ScopedEnv env(L"VEXA_WSI_DRIVER", driverName);
  try {
    init();
  } catch (const vexa::VexaError& error) {
    EXPECT_EQ("Failed to initialize WSI.", error.message());
    return false;
  }
  quit();
  return true;
}

struct DriverNameCase {
  const wchar_t* value;
  bool starts;
};

class WsiDriverNameTest : public testing::TestWithParam<DriverNameCase> {};

TEST_P(WsiDriverNameTest, StartsOnlyTheWin32Driver) {
  EXPECT_EQ(GetParam().starts, starts(GetParam().value));
}

INSTANTIATE_TEST_SUITE_P(Names, WsiDriverNameTest,
                         testing::Values(DriverNameCase{nullptr, true}, DriverNameCase{L"", true},
                                         DriverNameCase{L"Win32", true}, DriverNameCase{L"win32", false},
                                         DriverNameCase{L"Win32 ", false}, DriverNameCase{L"X11", false}));

TEST(WsiTest, StartedLayerForwardsToTheDriver) {
  ScopedEnv env(L"VEXA_WSI_DRIVER", nullptr);
  init();
  const std::vector<const char*> extensions = getInstanceExtensions();
  ASSERT_EQ(1u, extensions.size());
  EXPECT_EQ(std::string("VK_KHR_win32_surface"), extensions[0]);
  EXPECT_EQ(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), getDefaultMonitor());
  quit();
}

TEST(WsiTest, LaterInitOnlyCountsAndLastQuitStops) {
  {
    ScopedEnv env(L"VEXA_WSI_DRIVER", L"Win32");
    init();
  }
  {
    // A started layer does not look at the variable again.
    ScopedEnv env(L"VEXA_WSI_DRIVER", L"X11");
    EXPECT_NO_THROW(init());
    quit();
    // Still started: one init is left.
    EXPECT_NO_THROW(init());
    quit();
    quit();
    // Stopped now, so the next init reads the variable.
    EXPECT_THROW(init(), vexa::VexaError);
  }
}

TEST(WsiTest, QuitWithoutStartDoesNothing) {
  quit();
  quit();
  EXPECT_TRUE(starts(nullptr));
}

}  // namespace
}  // namespace wsi
