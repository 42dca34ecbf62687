/*
 * Checks how the Win32 driver lists monitors, reads their modes, switches modes and restores them.
 * Expected values come straight from Windows calls, and the driver's results and log lines are
 * compared with them. Some tests work on the real display; others give the driver replacement
 * functions through its constructor, which record mode changes or make queries fail. Those
 * replacements share global state, so a test has to set it up before it calls the driver.
 */
#include "wsi/win32/win32_wsi_driver.h"
#include "wsi/win32/win32_monitor.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "util/format.h"
#include "util/utf.h"
#include "support/log_watch.h"

namespace wsi {
namespace {

using vexa::test::LogWatch;

// A handle no monitor has.
const HMONITOR NoMonitor = reinterpret_cast<HMONITOR>(uintptr_t(0xdead0));

// The data parameter carries the address of the caller's vector. Returning TRUE keeps the
// enumeration going; FALSE would end the list early.
BOOL CALLBACK collectMonitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  reinterpret_cast<std::vector<HMONITOR>*>(data)->push_back(monitor);
  return TRUE;
}

// The callbacks run before EnumDisplayMonitors returns, so passing the address of a local vector
// is enough. The order of the calls is the order the driver is held to.
std::vector<HMONITOR> platformMonitors() {
  std::vector<HMONITOR> monitors;
  EnumDisplayMonitors(nullptr, nullptr, collectMonitor, reinterpret_cast<LPARAM>(&monitors));
  return monitors;
}

MONITORINFOEXW monitorInfo(HMONITOR monitor) {
  MONITORINFOEXW info = {};
  // The size tells Windows that the larger structure with the device name was passed. If the query
  // fails, the zeroed structure is returned and the name is empty.
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  return info;
}

// Takes either an index into the mode list or one of the special numbers for the current and the
// registry mode. It asks Windows directly, so the result is independent of the driver under test.
// If the query fails, the sizes and the rate stay zero.
DEVMODEW platformMode(HMONITOR monitor, DWORD modeNumber) {
  DEVMODEW mode = {};
  mode.dmSize = sizeof(mode);
  EnumDisplaySettingsW(monitorInfo(monitor).szDevice, modeNumber, &mode);
  return mode;
}

// The frequency is whole hertz, and 0 stands for a request without a rate, as in 640x480@0.
std::string modeText(uint32_t width, uint32_t height, uint32_t frequency) {
  return str::format(width, "x", height, "@", frequency);
}

std::string settingLine(uint32_t width, uint32_t height, uint32_t frequency) {
  return "info:  Setting display mode: " + modeText(width, height, frequency) + "\n";
}

// Gives each test its own driver along with the monitor list and primary monitor as Windows
// reports them. The clean-up covers only changes made through this driver; tests that build a
// hooked driver send their changes to a recorder, so the display needs no restoring after them.
class Win32MonitorsTest : public testing::Test {
protected:
  void SetUp() override {
    m_monitors = platformMonitors();
    ASSERT_FALSE(m_monitors.empty());
    // The primary monitor has its upper left corner at the origin of the desktop, so this point
    // lies on it.
    m_primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  }

  // Each test leaves the monitors as it found them.
  void TearDown() override { m_driver.restoreDisplayModes(); }

  Win32WsiDriver m_driver;
  std::vector<HMONITOR> m_monitors;
  HMONITOR m_primary = nullptr;
};

TEST_F(Win32MonitorsTest, EnumeratesMonitorsInPlatformOrder) {
  for (uint32_t i = 0; i < m_monitors.size(); i++)
    EXPECT_EQ(m_monitors[i], m_driver.enumMonitors(i));
  // One index past the last monitor gives null, which is how a caller finds the end of the list.
  EXPECT_EQ(nullptr, m_driver.enumMonitors(uint32_t(m_monitors.size())));
  EXPECT_EQ(m_primary, m_driver.getDefaultMonitor());
}

TEST_F(Win32MonitorsTest, NamesAndPlacesMonitor) {
  const MONITORINFOEXW info = monitorInfo(m_primary);
  WCHAR name[32];
  ASSERT_TRUE(m_driver.getDisplayName(m_primary, name));
  EXPECT_EQ(std::wstring(info.szDevice), std::wstring(name));

  RECT rect = {};
  ASSERT_TRUE(m_driver.getDesktopCoordinates(m_primary, &rect));
  EXPECT_TRUE(EqualRect(&info.rcMonitor, &rect));
}

TEST_F(Win32MonitorsTest, ReadsModesWithWholeHertzRates) {
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  DisplayMode mode;
  ASSERT_TRUE(m_driver.getCurrentDisplayMode(m_primary, &mode));
  EXPECT_EQ(current.dmPelsWidth, mode.width);
  EXPECT_EQ(current.dmPelsHeight, mode.height);
  EXPECT_EQ(current.dmBitsPerPel, mode.bitsPerPixel);
  // Rates are fractions in thousandths: 60 Hz is expected as 60000 over 1000.
  EXPECT_EQ(current.dmDisplayFrequency * 1000, mode.refreshRate.numerator);
  EXPECT_EQ(1000u, mode.refreshRate.denominator);
  EXPECT_FALSE(mode.interlaced);

  DisplayMode desktop;
  ASSERT_TRUE(m_driver.getDesktopDisplayMode(m_primary, &desktop));
  EXPECT_LT(0u, desktop.width);

  // The list ends where the platform's list ends.
  uint32_t count = 0;
  // The count is both the index asked for and the number of modes accepted so far. The loop ends
  // at the first index the driver refuses.
  while (m_driver.getDisplayMode(m_primary, count, &mode)) {
    const DEVMODEW listed = platformMode(m_primary, count);
    EXPECT_EQ(listed.dmPelsWidth, mode.width);
    EXPECT_EQ(listed.dmPelsHeight, mode.height);
    EXPECT_EQ(listed.dmDisplayFrequency * 1000, mode.refreshRate.numerator);
    count++;
  }
  // Without this check an empty list would pass, since the loop would compare nothing.
  EXPECT_LT(0u, count);
}

// The platform's answers to mode changes, chosen by the test, and the
// changes asked of it.
struct ModeChangeCall {
  std::wstring device;
  bool withRate;
  uint32_t frequency;
};

// These are globals because the replaced function has no parameter through which a test could pass
// its own state. They keep their values from one test to the next, so a test clears the list and
// sets the answers it relies on.
std::vector<ModeChangeCall> g_modeChanges;
LONG g_answerWithRate = DISP_CHANGE_SUCCESSFUL;
LONG g_answerWithoutRate = DISP_CHANGE_SUCCESSFUL;

// Stands in for the Windows call that changes a display's mode and leaves the display alone. The
// frequency flag, not the frequency value, decides which of the two answers is given, so a test
// can refuse the first attempt and accept the retry. The flag check holds the driver to temporary
// changes, which leave the registry mode intact for a later restore.
LONG WINAPI recordModeChange(LPCWSTR device, DEVMODEW* mode, HWND, DWORD flags, void*) {
  EXPECT_EQ(DWORD(CDS_FULLSCREEN), flags);
  const bool withRate = (mode->dmFields & DM_DISPLAYFREQUENCY) != 0;
  g_modeChanges.push_back({device, withRate, mode->dmDisplayFrequency});
  return withRate ? g_answerWithRate : g_answerWithoutRate;
}

// Each operation on a handle that names no monitor: its result and the
// line it logs.
struct UnknownMonitorCase {
  const char* operation;
  std::function<bool(Win32WsiDriver&)> call;
  const char* failure;
};

// Reading the current mode and reading a listed mode expect the same text, as both report the
// failure under retrieveDisplayMode.
const UnknownMonitorCase kUnknownMonitorCases[] = {
    {"getDisplayName",
     [](Win32WsiDriver& driver) {
       WCHAR name[32];
       return driver.getDisplayName(NoMonitor, name);
     },
     "Win32 WSI: getDisplayName: Failed to query monitor info"},
    {"getDesktopCoordinates",
     [](Win32WsiDriver& driver) {
       RECT rect;
       return driver.getDesktopCoordinates(NoMonitor, &rect);
     },
     "Win32 WSI: getDesktopCoordinates: Failed to query monitor info"},
    {"getCurrentDisplayMode",
     [](Win32WsiDriver& driver) {
       DisplayMode mode;
       return driver.getCurrentDisplayMode(NoMonitor, &mode);
     },
     "Win32 WSI: retrieveDisplayMode: Failed to query monitor info"},
    {"getDisplayMode",
     [](Win32WsiDriver& driver) {
       DisplayMode mode;
       return driver.getDisplayMode(NoMonitor, 0, &mode);
     },
     "Win32 WSI: retrieveDisplayMode: Failed to query monitor info"},
    {"setWindowMode",
     [](Win32WsiDriver& driver) {
       DisplayMode mode = {.width = 123, .height = 77, .bitsPerPixel = 32};
       return driver.setWindowMode(NoMonitor, nullptr, nullptr, mode);
     },
     "Win32 WSI: setWindowMode: Failed to query monitor info"},
};

// Ends the enumeration of display devices at once, so the search for a primary display finds
// nothing to fall back on.
BOOL WINAPI noDisplayDevices(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD) {
  return FALSE;
}

// Neither the monitor nor the primary display answers: each operation fails
// with its own line.
TEST_F(Win32MonitorsTest, UnknownMonitorFailsWithItsMessage) {
  // Only the device enumeration is replaced. The monitor query needs no help to fail, since the
  // handle names no monitor.
  Win32WsiDriver driver({.monitor = {.displayDevices = &noDisplayDevices}});
  for (const UnknownMonitorCase& test : kUnknownMonitorCases) {
    // A fresh watch for each operation keeps the earlier lines out, so the comparison also proves
    // that exactly one line was logged.
    LogWatch log;
    EXPECT_FALSE(test.call(driver)) << test.operation;
    EXPECT_EQ(std::string("err:   ") + test.failure + "\n", log.text()) << test.operation;
  }
}

// A monitor the platform no longer answers for, as Wine has answered a
// window's monitor for seconds on a loaded machine, is taken to be the
// primary display: its place and size from its current mode, named in a
// warning.
TEST_F(Win32MonitorsTest, UnknownMonitorIsAnsweredByThePrimaryDisplay) {
  const MONITORINFOEXW primary = monitorInfo(m_primary);
  const RECT& rect = primary.rcMonitor;
  // Windows gives edges, while the warning gives position and size: edges 0, 0, 1920 and 1080 read
  // as "at 0,0 1920x1080".
  const std::string used = str::format("; using the primary display ", str::fromws(primary.szDevice), " at ",
                                       rect.left, ",", rect.top, " ", rect.right - rect.left, "x",
                                       rect.bottom - rect.top);
  for (const UnknownMonitorCase& test : kUnknownMonitorCases) {
    // Through this driver a mode change would go to the real display. It is checked at the end
    // with a driver whose changes are only recorded.
    if (std::string(test.operation) == "setWindowMode")
      continue;
    LogWatch log;
    EXPECT_TRUE(test.call(m_driver)) << test.operation;
    EXPECT_EQ(std::string("warn:  ") + test.failure + used + "\n", log.text()) << test.operation;
  }

  // The loop above looked only at success and log text; from here on the returned values are
  // compared with those of the primary display.
  RECT coordinates = {};
  ASSERT_TRUE(m_driver.getDesktopCoordinates(NoMonitor, &coordinates));
  EXPECT_TRUE(EqualRect(&rect, &coordinates));
  WCHAR name[32];
  ASSERT_TRUE(m_driver.getDisplayName(NoMonitor, name));
  EXPECT_EQ(std::wstring(primary.szDevice), std::wstring(name));
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  DisplayMode mode;
  ASSERT_TRUE(m_driver.getCurrentDisplayMode(NoMonitor, &mode));
  EXPECT_EQ(current.dmPelsWidth, mode.width);
  EXPECT_EQ(current.dmPelsHeight, mode.height);

  // A mode switch goes to the primary display's device.
  g_modeChanges.clear();
  // An earlier test may have left a refusal in these globals.
  g_answerWithRate = DISP_CHANGE_SUCCESSFUL;
  g_answerWithoutRate = DISP_CHANGE_SUCCESSFUL;
  Win32WsiDriver hooked({.changeDisplaySettings = &recordModeChange});
  const DisplayMode other = {.width = 640, .height = 480, .bitsPerPixel = 32};
  // A display that already has this size would need no change, so there would be no recorded call
  // to look at.
  if (current.dmPelsWidth == other.width && current.dmPelsHeight == other.height)
    return;
  EXPECT_TRUE(hooked.setWindowMode(NoMonitor, nullptr, nullptr, other));
  ASSERT_EQ(1u, g_modeChanges.size());
  EXPECT_EQ(std::wstring(primary.szDevice), g_modeChanges[0].device);
}

// Shared with the replaced query below, and set again before each case. The number of failures
// left may drop below zero once the query succeeds, which still counts as none left.
int failuresLeft;
int calls;

// Fails the first failuresLeft queries.
BOOL WINAPI flaky(HMONITOR monitor, LPMONITORINFO info) {
  ++calls;
  return failuresLeft-- > 0 ? FALSE : GetMonitorInfoW(monitor, info);
}

// A monitor unknown for a moment, as under Wine right after a mode change, is
// asked for again; one unknown for longer fails.
TEST(Win32MonitorInfoTest, PassingFailuresAreAskedAgainSixTimes) {
  const HMONITOR primary = MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY);
  // One first attempt and six repeats make seven calls at most. With 6 failures the seventh call
  // succeeds; with 7 the last allowed call fails too, and an eighth must not follow.
  const struct {
    int failures;
    bool found;
    int calls;
  } cases[] = {{0, true, 1}, {6, true, 7}, {7, false, 7}};
  for (const auto& test : cases) {
    failuresLeft = test.failures;
    calls = 0;
    // Left unset on purpose of the check: the replaced query passes it on unchanged, so
    // getMonitorInfo has to fill in the structure size for Windows to accept it.
    MONITORINFOEXW info;
    EXPECT_EQ(test.found, getMonitorInfo(primary, &info, flaky)) << test.failures;
    EXPECT_EQ(test.calls, calls) << test.failures;
    if (test.found) {
      EXPECT_NE(0, info.szDevice[0]) << test.failures;
    }
  }
}

TEST_F(Win32MonitorsTest, CurrentModeIsAlreadySet) {
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  const DisplayMode mode = {
      .width = current.dmPelsWidth,
      .height = current.dmPelsHeight,
      .refreshRate = {current.dmDisplayFrequency * 1000, 1000},
      .bitsPerPixel = current.dmBitsPerPel,
  };
  LogWatch log;
  EXPECT_TRUE(m_driver.setWindowMode(m_primary, nullptr, nullptr, mode));
  // One request logs its line twice, even though the mode is already set.
  EXPECT_EQ(2u, log.count(settingLine(current.dmPelsWidth, current.dmPelsHeight, current.dmDisplayFrequency)));

  // Nothing was changed, so nothing is restored.
  LogWatch restoreLog;
  EXPECT_TRUE(m_driver.restoreDisplayModes());
  EXPECT_EQ("", restoreLog.text());
}

TEST_F(Win32MonitorsTest, ModeWithoutRateLeavesRateToPlatform) {
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  const DisplayMode mode = {
      .width = current.dmPelsWidth,
      .height = current.dmPelsHeight,
      .bitsPerPixel = current.dmBitsPerPel,
  };
  LogWatch log;
  EXPECT_TRUE(m_driver.setWindowMode(m_primary, nullptr, nullptr, mode));
  // A mode without a rate is logged with frequency 0, not with the rate the display runs at.
  // Comparing the whole text rules out further lines.
  EXPECT_EQ(settingLine(current.dmPelsWidth, current.dmPelsHeight, 0) +
                settingLine(current.dmPelsWidth, current.dmPelsHeight, 0),
            log.text());
}

TEST_F(Win32MonitorsTest, RateThePlatformLacksStillSetsResolution) {
  // No display runs at 1 Hz: the platform either refuses the rate and takes
  // the retry without it, or picks a rate of its own.
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  const DisplayMode mode = {
      .width = current.dmPelsWidth,
      .height = current.dmPelsHeight,
      .refreshRate = {1, 1},
      .bitsPerPixel = current.dmBitsPerPel,
  };
  LogWatch log;
  EXPECT_TRUE(m_driver.setWindowMode(m_primary, nullptr, nullptr, mode));
  // The lines show the requested 1 Hz, whatever rate the platform settled on.
  EXPECT_EQ(2u, log.count(settingLine(current.dmPelsWidth, current.dmPelsHeight, 1)));

  const DEVMODEW after = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  // Only the size is compared, because the resulting rate is the platform's choice.
  EXPECT_EQ(current.dmPelsWidth, after.dmPelsWidth);
  EXPECT_EQ(current.dmPelsHeight, after.dmPelsHeight);

  // A display at its default rate has every rate already: nothing was set,
  // so nothing is restored.
  if (current.dmDisplayFrequency <= 1) {
    LogWatch restoreLog;
    EXPECT_TRUE(m_driver.restoreDisplayModes());
    EXPECT_EQ("", restoreLog.text());
    return;
  }

  // The mode was set by us, so it is restored.
  const DEVMODEW registry = platformMode(m_primary, ENUM_REGISTRY_SETTINGS);
  LogWatch restoreLog;
  EXPECT_TRUE(m_driver.restoreDisplayModes());
  EXPECT_EQ("info:  Restoring display mode: " +
                modeText(registry.dmPelsWidth, registry.dmPelsHeight, registry.dmDisplayFrequency) + "\n" +
                settingLine(registry.dmPelsWidth, registry.dmPelsHeight, registry.dmDisplayFrequency),
            restoreLog.text());

  // Restored once: a second restore has nothing left to do.
  LogWatch againLog;
  EXPECT_TRUE(m_driver.restoreDisplayModes());
  EXPECT_EQ("", againLog.text());
}

TEST_F(Win32MonitorsTest, ImpossibleModeIsRefusedAndChangesNothing) {
  const DEVMODEW before = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  const DisplayMode mode = {.width = 123, .height = 77, .refreshRate = {60, 1}, .bitsPerPixel = 32};
  // The size, not the rate, makes this mode impossible, so a retry without the rate cannot rescue
  // it.
  EXPECT_FALSE(m_driver.setWindowMode(m_primary, nullptr, nullptr, mode));

  const DEVMODEW after = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  EXPECT_EQ(before.dmPelsWidth, after.dmPelsWidth);
  EXPECT_EQ(before.dmPelsHeight, after.dmPelsHeight);

  LogWatch restoreLog;
  // A refused change must not be remembered as one to undo; if it were, a restoring line would
  // appear here.
  EXPECT_TRUE(m_driver.restoreDisplayModes());
  EXPECT_EQ("", restoreLog.text());
}

TEST_F(Win32MonitorsTest, ListedModeIsSetOrRefusedAndRestored) {
  // Where the platform can switch modes, any other listed mode is taken and
  // given back; where it cannot (a bare X server), the refusal leaves the
  // current mode in place.
  const DEVMODEW before = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  DisplayMode other;
  bool found = false;
  // The found flag is tested before the driver is called again, so the mode that ended the search
  // stays in the variable. With the conditions swapped, the next mode in the list would overwrite
  // it.
  for (uint32_t i = 0; !found && m_driver.getDisplayMode(m_primary, i, &other); i++)
    found = other.width != before.dmPelsWidth || other.height != before.dmPelsHeight;
  if (!found)
    GTEST_SKIP() << "the monitor lists a single resolution";

  // The result is not asserted, since either answer is allowed. It decides which mode the display
  // must have now and after restoring.
  const bool changed = m_driver.setWindowMode(m_primary, nullptr, nullptr, other);
  const DEVMODEW during = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  if (changed) {
    EXPECT_EQ(other.width, during.dmPelsWidth);
    EXPECT_EQ(other.height, during.dmPelsHeight);
  } else {
    EXPECT_EQ(before.dmPelsWidth, during.dmPelsWidth);
    EXPECT_EQ(before.dmPelsHeight, during.dmPelsHeight);
  }

  EXPECT_TRUE(m_driver.restoreDisplayModes());
  const DEVMODEW registry = platformMode(m_primary, ENUM_REGISTRY_SETTINGS);
  const DEVMODEW after = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  // After a successful change the registry mode comes back, which need not equal the mode seen at
  // the start. After a refusal nothing is restored, so the starting mode must still be there.
  EXPECT_EQ(changed ? registry.dmPelsWidth : before.dmPelsWidth, after.dmPelsWidth);
  EXPECT_EQ(changed ? registry.dmPelsHeight : before.dmPelsHeight, after.dmPelsHeight);
}

// One scripted exchange: the requested rate, the answers to requests with and without a rate, the
// result expected from the driver, and for each expected call, in order, whether it carried a
// rate.
struct ModeChangeCase {
  const char* name;
  RefreshRate rate;
  LONG answerWithRate;
  LONG answerWithoutRate;
  bool result;
  std::vector<bool> callsWithRate;
};

class Win32ModeChangeTest : public Win32MonitorsTest, public testing::WithParamInterface<ModeChangeCase> {
protected:
  void SetUp() override {
    // The base set-up finds the primary monitor used by the test. The globals are then loaded from
    // the parameter before the test body runs.
    Win32MonitorsTest::SetUp();
    g_modeChanges.clear();
    g_answerWithRate = GetParam().answerWithRate;
    g_answerWithoutRate = GetParam().answerWithoutRate;
  }

  // Separate from the fixture's own driver, which changes nothing in these tests and so has
  // nothing to restore in the clean-up.
  Win32WsiDriver m_hooked{{.changeDisplaySettings = &recordModeChange}};
};

TEST_P(Win32ModeChangeTest, RefusedModeIsRetriedOnceWithoutRate) {
  const ModeChangeCase& test = GetParam();
  const DisplayMode mode = {.width = 640, .height = 480, .refreshRate = test.rate, .bitsPerPixel = 32};
  // With a rate of 75/1, refused both with and without the rate, the driver asks twice and returns
  // false, so the recorded flags are true, then false.
  EXPECT_EQ(test.result, m_hooked.setWindowMode(m_primary, nullptr, nullptr, mode));

  std::vector<bool> callsWithRate;
  for (const ModeChangeCall& call : g_modeChanges) {
    EXPECT_EQ(std::wstring(monitorInfo(m_primary).szDevice), call.device);
    callsWithRate.push_back(call.withRate);
    if (call.withRate) {
      // The rate reaches the platform in whole hertz: 75000 over 1000 gives 75. Checking the flag
      // first also avoids a division by zero, because the case with denominator 0 expects no call
      // that carries a rate.
      EXPECT_EQ(test.rate.numerator / test.rate.denominator, call.frequency);
    }
  }
  EXPECT_EQ(test.callsWithRate, callsWithRate);

  // Only a mode the platform took is given back; the monitor still has its
  // registry mode, so restoring it asks the platform for nothing.
  g_modeChanges.clear();
  const DEVMODEW registry = platformMode(m_primary, ENUM_REGISTRY_SETTINGS);
  LogWatch log;
  EXPECT_TRUE(m_hooked.restoreDisplayModes());
  const std::string restored =
      "info:  Restoring display mode: " +
      modeText(registry.dmPelsWidth, registry.dmPelsHeight, registry.dmDisplayFrequency) + "\n" +
      settingLine(registry.dmPelsWidth, registry.dmPelsHeight, registry.dmDisplayFrequency);
  // An accepted mode is logged as restored even though no call follows, because the recorder never
  // moved the real display away from its registry mode.
  EXPECT_EQ(test.result ? restored : "", log.text());
  EXPECT_TRUE(g_modeChanges.empty());
}

// The unused answer is often the opposite of the used one, so a wrong path shows in the result.
// TakenWithRate would fail if a needless second call decided it. NoRateRefused shows that the
// retry happens even when the first request had no rate, giving two calls without one. In
// RateWithoutDenominator, 60 over 0 counts as no rate, so a single call without a rate succeeds.
// The function at the end turns each case name into the test's name, so names must be unique.
INSTANTIATE_TEST_SUITE_P(
    Answers, Win32ModeChangeTest,
    testing::Values(
        ModeChangeCase{"TakenWithRate", {75000, 1000}, DISP_CHANGE_SUCCESSFUL, DISP_CHANGE_BADMODE, true, {true}},
        ModeChangeCase{"TakenWithoutRate", {75000, 1000}, DISP_CHANGE_BADMODE, DISP_CHANGE_SUCCESSFUL, true,
                       {true, false}},
        ModeChangeCase{"RefusedBoth", {75, 1}, DISP_CHANGE_BADMODE, DISP_CHANGE_FAILED, false, {true, false}},
        ModeChangeCase{"NoRateRefused", {0, 0}, DISP_CHANGE_SUCCESSFUL, DISP_CHANGE_BADMODE, false,
                       {false, false}},
        ModeChangeCase{"RateWithoutDenominator", {60, 0}, DISP_CHANGE_BADMODE, DISP_CHANGE_SUCCESSFUL, true,
                       {false}}),
    [](const testing::TestParamInfo<ModeChangeCase>& info) { return std::string(info.param.name); });

// A display that reports its default rate (0 or 1, as Xvfb's modes read
// under Wine) already runs any rate of its resolution: switching to it
// anyway would change the display for every program of the session.
TEST_F(Win32MonitorsTest, DefaultRateCountsAsAnyRate) {
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  if (current.dmDisplayFrequency > 1)
    GTEST_SKIP() << "the display reports its rate, " << current.dmDisplayFrequency << " Hz";
  g_modeChanges.clear();
  Win32WsiDriver hooked({.changeDisplaySettings = &recordModeChange});
  // Two different rates are tried, so a match with one particular rate cannot explain the result.
  for (const uint32_t rate : {60u, 75u}) {
    const DisplayMode mode = {.width = current.dmPelsWidth, .height = current.dmPelsHeight,
                              .refreshRate = {rate, 1}, .bitsPerPixel = current.dmBitsPerPel};
    EXPECT_TRUE(hooked.setWindowMode(m_primary, nullptr, nullptr, mode)) << rate;
  }
  // An empty list after both requests shows that success was reported without asking the platform.
  EXPECT_TRUE(g_modeChanges.empty());
}

TEST_F(Win32MonitorsTest, CurrentModeAsksPlatformForNothing) {
  g_modeChanges.clear();
  Win32WsiDriver hooked({.changeDisplaySettings = &recordModeChange});
  const DEVMODEW current = platformMode(m_primary, ENUM_CURRENT_SETTINGS);
  // No rate is given, so matching size and depth must be enough for the mode to count as already
  // set.
  const DisplayMode mode = {.width = current.dmPelsWidth, .height = current.dmPelsHeight,
                            .bitsPerPixel = current.dmBitsPerPel};
  EXPECT_TRUE(hooked.setWindowMode(m_primary, nullptr, nullptr, mode));
  EXPECT_TRUE(g_modeChanges.empty());
}

}  // namespace
}  // namespace wsi
