/*
 * Checks the queries that link active display paths to their GDI source and monitor target, and
 * the listing of monitors limited to given adapters. The fixture takes the first active path of
 * the real desktop, and the tests compare the driver's answers with it and with the unfiltered
 * list.
 */
#include "wsi/win32/win32_display_config.h"

#include <gtest/gtest.h>

#include <string>

#include "wsi/win32/win32_wsi_driver.h"

namespace wsi {
namespace {

class Win32DisplayConfigTest : public testing::Test {
protected:
  void SetUp() override {
    // A failed assertion here keeps the test body from running, so the tests can rely on a filled
    // path.
    const ActiveDisplayPaths active = queryActiveDisplayPaths();
    ASSERT_EQ(ERROR_SUCCESS, active.status);
    ASSERT_FALSE(active.paths.empty());
    m_path = active.paths[0];
  }

  Win32WsiDriver m_driver;
  DISPLAYCONFIG_PATH_INFO m_path = {};
};

TEST_F(Win32DisplayConfigTest, PathsNameTheirDisplayAndMonitor) {
  DISPLAYCONFIG_SOURCE_DEVICE_NAME source;
  ASSERT_EQ(ERROR_SUCCESS, getSourceName(m_path, &source));
  MONITORINFOEXW info = {};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(m_driver.enumMonitors(0), &info);
  EXPECT_EQ(std::wstring(info.szDevice), std::wstring(source.viewGdiDeviceName));

  DISPLAYCONFIG_TARGET_DEVICE_NAME target;
  ASSERT_EQ(ERROR_SUCCESS, getTargetName(m_path, &target));
  EXPECT_NE(L'\0', target.monitorDevicePath[0]);
}

TEST_F(Win32DisplayConfigTest, NoAdaptersCountsEveryMonitor) {
  EXPECT_EQ(m_driver.enumMonitors(0), m_driver.enumMonitorsForAdapters(nullptr, 0, 0));
  EXPECT_EQ(m_driver.enumMonitors(1), m_driver.enumMonitorsForAdapters(nullptr, 0, 1));
}

TEST_F(Win32DisplayConfigTest, CountsOnlyMonitorsOfTheGivenAdapters) {
  const LUID driving = m_path.sourceInfo.adapterId;
  // Differs from the driving adapter in both halves, so comparing either half is enough to tell
  // them apart.
  const LUID idle = {driving.LowPart + 0x1000, driving.HighPart + 7};

  const LUID* onlyIdle[] = {&idle};
  EXPECT_EQ(nullptr, m_driver.enumMonitorsForAdapters(onlyIdle, 1, 0));
  EXPECT_EQ(nullptr, m_driver.enumMonitorsForAdapters(onlyIdle, 1, 1));

  // The driving adapter comes second, so a filter that looked only at the first entry would find
  // nothing.
  const LUID* both[] = {&idle, &driving};
  EXPECT_EQ(m_driver.enumMonitors(0), m_driver.enumMonitorsForAdapters(both, 2, 0));
}

}  // namespace
}  // namespace wsi
