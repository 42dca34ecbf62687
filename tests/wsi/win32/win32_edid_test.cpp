/*
 * Checks the lookup of a monitor's EDID through the driver, using the real monitor, a handle that
 * names none, and many repeated calls. The outcome depends on the machine, so the first test
 * accepts either data or a logged failure, but result and log must agree. The last test compares
 * the process's handle count and heap use before and after, to show that lookups give back what
 * they take.
 */
#include "wsi/win32/win32_wsi_driver.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "support/log_watch.h"

namespace wsi {
namespace {

using vexa::test::LogWatch;

// The texts a lookup logs when it finds no EDID, one per step that can fail.
const std::array<const char*, 11> EdidFailureTexts = {
    "getMonitorDevicePath: Failed to get monitor info.",
    "getMonitorDevicePath: GetDisplayConfigBufferSizes failed. ret: ",
    "getMonitorDevicePath: QueryDisplayConfig failed. ret: ",
    "getMonitorDevicePath: DisplayConfigGetDeviceInfo with DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME failed. ret: ",
    "getMonitorDevicePath: DisplayConfigGetDeviceInfo with DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME failed. ret: ",
    "getMonitorDevicePath: Failed to find a link from source -> target.",
    "getMonitorEdid: Failed to get monitor device path.",
    "getMonitorEdid: Failed to open monitor device registry key.",
    "readMonitorEdidFromKey: Failed to get EDID reg key size",
    "readMonitorEdidFromKey: Failed to get EDID reg key data",
    "getMonitorEdid: Failed to find device interface for monitor using setupapi.",
};

// Searches for fragments because some texts end in "ret: ", with the return code still to follow
// in the log.
bool loggedFailureText(const std::string& text) {
  for (const char* failure : EdidFailureTexts) {
    if (text.find(failure) != std::string::npos)
      return true;
  }
  return false;
}

TEST(Win32EdidTest, MonitorGivesEdidOrDocumentedFailure) {
  Win32WsiDriver driver;
  LogWatch log;
  const std::vector<uint8_t> edid = driver.getMonitorEdid(driver.getDefaultMonitor());
  if (edid.empty()) {
    EXPECT_TRUE(loggedFailureText(log.text())) << log.text();
  } else {
    // Every EDID block starts with the fixed header.
    const std::vector<uint8_t> header = {0x00, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x00};
    // Stops the test before the header comparison, which reads eight bytes and needs them to
    // exist.
    ASSERT_LE(128u, edid.size());
    EXPECT_EQ(header, std::vector<uint8_t>(edid.begin(), edid.begin() + 8));
    EXPECT_EQ("", log.text());
  }
}

TEST(Win32EdidTest, UnknownMonitorHasNoDevicePath) {
  Win32WsiDriver driver;
  LogWatch log;
  EXPECT_TRUE(driver.getMonitorEdid(reinterpret_cast<HMONITOR>(uintptr_t(0xdead0))).empty());
  // One failure is logged at two levels: first by the step that failed, then by the lookup that
  // called it.
  EXPECT_EQ(
      "err:   getMonitorDevicePath: Failed to get monitor info.\n"
      "err:   getMonitorEdid: Failed to get monitor device path.\n",
      log.text());
}

// Bytes in use on the process heap, where setupapi keeps its device sets.
size_t processHeapInUse() {
  const HANDLE heap = GetProcessHeap();
  size_t inUse = 0;
  // The lock keeps other threads from changing the heap between two steps of the walk. The entry
  // must start zeroed, since a null data pointer means start at the beginning.
  HeapLock(heap);
  PROCESS_HEAP_ENTRY entry = {};
  while (HeapWalk(heap, &entry)) {
    // Only allocated blocks count; free and uncommitted ranges can change without anything being
    // kept.
    if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY)
      inUse += entry.cbData;
  }
  HeapUnlock(heap);
  return inUse;
}

TEST(Win32EdidTest, RepeatedLookupsKeepNothingBehind) {
  Win32WsiDriver driver;
  const HMONITOR monitor = driver.getDefaultMonitor();
  // The first lookups may load libraries or fill caches that stay for the life of the process.
  // Running a few before measuring keeps those one-time costs out of the comparison.
  for (int i = 0; i < 5; i++)
    driver.getMonitorEdid(monitor);

  DWORD handlesBefore = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesBefore);
  const size_t heapBefore = processHeapInUse();
  for (int i = 0; i < 50; i++)
    driver.getMonitorEdid(monitor);
  DWORD handlesAfter = 0;
  GetProcessHandleCount(GetCurrentProcess(), &handlesAfter);
  // The counts must match exactly, so even a single handle kept in 50 lookups fails the test.
  EXPECT_EQ(handlesBefore, handlesAfter);
  EXPECT_EQ(heapBefore, processHeapInUse());
}

}  // namespace
}  // namespace wsi
