/*
 * Runs the Win32 window-system driver against real windows and checks what it does to them through
 * plain Win32 queries. The window tests follow the order a caller uses: save the window's state,
 * enter fullscreen, perhaps move it again, leave fullscreen, then restore placement, with one
 * WindowState carrying the saved values between the calls. Where the real system can't give a
 * repeatable answer, a driver is built with replacement functions for display lookup, clock or
 * foreground window. The surface tests create a Vulkan instance first and hand its function
 * resolver to the driver.
 */
#include "wsi/win32/win32_wsi_driver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/win32_test_window.h"
#include "vulkan/vulkan_instance_functions.h"

namespace wsi {
namespace {

using vexa::test::TestWindow;

std::string describe(const RECT& rect) {
  return "(" + std::to_string(rect.left) + "," + std::to_string(rect.top) + ")-(" + std::to_string(rect.right) +
         "," + std::to_string(rect.bottom) + ")";
}

// The full monitor area is returned, not the work area that leaves out the taskbar, because
// fullscreen windows are compared with it. GetMonitorInfoW needs cbSize set beforehand. If the
// call fails, the result is an empty rectangle.
RECT monitorRect(HMONITOR monitor) {
  MONITORINFO info = {};
  info.cbSize = sizeof(info);
  GetMonitorInfoW(monitor, &info);
  return info.rcMonitor;
}

class Win32WindowTest : public testing::Test {
protected:
  // The framework builds a new fixture for each test, so no driver state passes from one test to
  // the next.
  Win32WsiDriver m_driver;
};

TEST_F(Win32WindowTest, ReportsClientSize) {
  TestWindow window;
  const RECT client = window.clientRect();
  uint32_t width = 0;
  uint32_t height = 0;
  m_driver.getWindowSize(window.handle(), &width, &height);
  // A client rectangle starts at (0,0), so its right and bottom are the width and height.
  EXPECT_EQ(uint32_t(client.right), width);
  EXPECT_EQ(uint32_t(client.bottom), height);

  // Either output pointer may be null, and the other value must still be written. With both null
  // the call only has to return.
  uint32_t onlyHeight = 0;
  m_driver.getWindowSize(window.handle(), nullptr, &onlyHeight);
  EXPECT_EQ(height, onlyHeight);
  m_driver.getWindowSize(window.handle(), nullptr, nullptr);
}

struct ResizeCase {
  DWORD style;
  DWORD exStyle;
  uint32_t width;
  uint32_t height;
};

// Win32WindowTest already derives from testing::Test, so only the parameter interface is added
// here; TestWithParam would bring in a second Test base.
class Win32ResizeTest : public Win32WindowTest, public testing::WithParamInterface<ResizeCase> {};

TEST_P(Win32ResizeTest, ClientAreaIsExactlyAsAskedAndTopLeftStays) {
  const ResizeCase& test = GetParam();
  TestWindow window(test.style, test.exStyle);
  // This is the outer rectangle with the frame, whereas the requested size is for the client area.
  // Only its top left corner can be compared afterwards, since the right and bottom edges move
  // with the size.
  const RECT before = window.windowRect();

  WindowState state;
  m_driver.resizeWindow(window.handle(), &state, test.width, test.height);
  TestWindow::pumpMessages();

  uint32_t width = 0;
  uint32_t height = 0;
  m_driver.getWindowSize(window.handle(), &width, &height);
  EXPECT_EQ(test.width, width);
  EXPECT_EQ(test.height, height);
  const RECT after = window.windowRect();
  EXPECT_EQ(before.left, after.left);
  EXPECT_EQ(before.top, after.top);
}

// The styles give frames of different thickness. A bare WS_POPUP has none, so its outer size
// equals the client size, while the others need an outer size larger than the one asked for.
INSTANTIATE_TEST_SUITE_P(Frames, Win32ResizeTest,
                         testing::Values(ResizeCase{WS_OVERLAPPEDWINDOW, 0, 640, 480},
                                         ResizeCase{WS_OVERLAPPEDWINDOW, WS_EX_CLIENTEDGE, 800, 600},
                                         ResizeCase{WS_POPUP, 0, 320, 200},
                                         ResizeCase{WS_CAPTION | WS_SYSMENU, WS_EX_TOOLWINDOW, 512, 384}));

TEST_F(Win32WindowTest, SavesAndRestoresPlacement) {
  // The window starts out topmost so that the later loss and return of that order can be seen.
  TestWindow window(WS_OVERLAPPEDWINDOW, WS_EX_TOPMOST);
  WindowState state;
  m_driver.saveWindowState(window.handle(), &state, true);
  EXPECT_EQ(window.style(), state.style);
  EXPECT_EQ(window.exStyle(), state.exStyle);
  const RECT saved = window.windowRect();
  EXPECT_TRUE(EqualRect(&saved, &state.rect));

  // Without coordinates only the frame and the topmost order come back.
  SetWindowPos(window.handle(), HWND_NOTOPMOST, 200, 150, 300, 200, SWP_NOACTIVATE);
  // The position is read back rather than assumed, so the comparison holds even if the system
  // adjusts the requested rectangle.
  const RECT moved = window.windowRect();
  m_driver.restoreWindowState(window.handle(), &state, false);
  RECT rect = window.windowRect();
  EXPECT_TRUE(EqualRect(&moved, &rect)) << describe(rect);
  EXPECT_NE(0, window.exStyle() & WS_EX_TOPMOST);

  m_driver.restoreWindowState(window.handle(), &state, true);
  rect = window.windowRect();
  EXPECT_TRUE(EqualRect(&saved, &rect)) << describe(rect);

  // Saving without styles keeps the styles already in the state.
  WindowState rectOnly = {.style = 1, .exStyle = 2};
  // The values 1 and 2 are markers that a real style read would overwrite. The rectangle must
  // equal the first saved one, because the window was put back there just before.
  m_driver.saveWindowState(window.handle(), &rectOnly, false);
  EXPECT_EQ(1, rectOnly.style);
  EXPECT_EQ(2, rectOnly.exStyle);
  EXPECT_TRUE(EqualRect(&saved, &rectOnly.rect));
}

TEST_F(Win32WindowTest, FullscreenCoversMonitorAndGivesStylesBack) {
  TestWindow window;
  const HMONITOR monitor = m_driver.getWindowMonitor(window.handle());
  const RECT monitorArea = monitorRect(monitor);
  const LONG style = window.style();
  const LONG exStyle = window.exStyle();
  const RECT placement = window.windowRect();

  WindowState state;
  m_driver.saveWindowState(window.handle(), &state, true);
  EXPECT_TRUE(m_driver.enterFullscreenMode(monitor, window.handle(), &state, true));
  TestWindow::pumpMessages();

  EXPECT_EQ(0, window.style() & WS_CAPTION);
  EXPECT_EQ(0, window.style() & WS_THICKFRAME);
  EXPECT_NE(0, window.exStyle() & WS_EX_TOPMOST);
  RECT rect = window.windowRect();
  EXPECT_TRUE(EqualRect(&monitorArea, &rect)) << describe(rect);
  // Entering fullscreen must not overwrite the saved rectangle: restoreWindowState needs the
  // windowed placement from it further down.
  EXPECT_TRUE(EqualRect(&placement, &state.rect));

  EXPECT_TRUE(m_driver.updateFullscreenWindow(monitor, window.handle(), true));
  EXPECT_TRUE(m_driver.updateFullscreenWindow(monitor, window.handle(), false));
  rect = window.windowRect();
  EXPECT_TRUE(EqualRect(&monitorArea, &rect)) << describe(rect);

  EXPECT_TRUE(m_driver.leaveFullscreenMode(window.handle(), &state));
  EXPECT_EQ(style, window.style());
  // The topmost bit is masked out because leaving fullscreen need not clear it. It has to be gone
  // only after restoreWindowState, which the last check confirms.
  EXPECT_EQ(exStyle, window.exStyle() & ~LONG(WS_EX_TOPMOST));

  m_driver.restoreWindowState(window.handle(), &state, true);
  TestWindow::pumpMessages();
  rect = window.windowRect();
  EXPECT_TRUE(EqualRect(&placement, &rect)) << describe(rect);
  EXPECT_EQ(0, window.exStyle() & WS_EX_TOPMOST);
}

TEST_F(Win32WindowTest, LeavingFullscreenKeepsStylesTheGameSet) {
  TestWindow window;
  const HMONITOR monitor = m_driver.getWindowMonitor(window.handle());
  WindowState state;
  m_driver.saveWindowState(window.handle(), &state, true);
  m_driver.enterFullscreenMode(monitor, window.handle(), &state, true);

  // WS_BORDER is one of the bits of WS_CAPTION, which fullscreen removes, so this is a real change
  // of style. Leaving must then keep the changed style instead of putting the saved one back.
  const LONG gameStyle = window.style() | WS_BORDER;
  SetWindowLongW(window.handle(), GWL_STYLE, gameStyle);
  EXPECT_TRUE(m_driver.leaveFullscreenMode(window.handle(), &state));
  EXPECT_EQ(gameStyle, window.style());
}

// FALSE for every index means that no display device exists, so a search for the primary display
// finds nothing either.
BOOL WINAPI windowlessDisplayDevices(LPCWSTR, DWORD, PDISPLAY_DEVICEW, DWORD) {
  return FALSE;
}

// Neither the monitor nor the primary display answers.
TEST_F(Win32WindowTest, FullscreenOnUnknownMonitorLeavesWindowAlone) {
  Win32WsiDriver driver({.monitor = {.displayDevices = &windowlessDisplayDevices}});
  TestWindow window;
  const HMONITOR unknown = reinterpret_cast<HMONITOR>(uintptr_t(0xdead0));
  const RECT before = window.windowRect();
  const LONG style = window.style();
  WindowState state;
  EXPECT_FALSE(driver.enterFullscreenMode(unknown, window.handle(), &state, true));
  EXPECT_FALSE(driver.updateFullscreenWindow(unknown, window.handle(), true));
  const RECT after = window.windowRect();
  EXPECT_TRUE(EqualRect(&before, &after));
  EXPECT_EQ(style, window.style());
}

// A monitor the platform no longer answers for: the window covers the
// primary display.
TEST_F(Win32WindowTest, FullscreenOnUnknownMonitorCoversThePrimaryDisplay) {
  TestWindow window;
  const HMONITOR unknown = reinterpret_cast<HMONITOR>(uintptr_t(0xdead0));
  MONITORINFO primary = {};
  primary.cbSize = sizeof(primary);
  // The desktop's origin lies on the primary monitor, so this point finds it. The assertion ends
  // the test here on failure, as the later comparison would otherwise use an empty rectangle.
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), &primary));
  WindowState state;
  EXPECT_TRUE(m_driver.enterFullscreenMode(unknown, window.handle(), &state, true));
  TestWindow::pumpMessages();
  const RECT covered = window.windowRect();
  EXPECT_TRUE(EqualRect(&primary.rcMonitor, &covered));
  EXPECT_TRUE(m_driver.leaveFullscreenMode(window.handle(), &state));
}

TEST_F(Win32WindowTest, WindowOutsideEveryMonitorReportsPrimary) {
  TestWindow window(WS_OVERLAPPEDWINDOW, 0, {-30000, -30000, -29600, -29700});
  EXPECT_EQ(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY), m_driver.getWindowMonitor(window.handle()));
}

TEST_F(Win32WindowTest, TellsWindowsAndMinimisedWindows) {
  // The handle value is kept beyond the inner scope so that the driver can be asked about a window
  // that is already gone.
  HWND destroyed = nullptr;
  {
    TestWindow window;
    EXPECT_TRUE(m_driver.isWindow(window.handle()));
    EXPECT_FALSE(m_driver.isMinimized(window.handle()));
    ShowWindow(window.handle(), SW_MINIMIZE);
    TestWindow::pumpMessages();
    EXPECT_TRUE(m_driver.isMinimized(window.handle()));
    destroyed = window.handle();
  }
  EXPECT_FALSE(m_driver.isWindow(destroyed));
}

// The occlusion test's clock and foreground window, set by the test: other
// test programs' windows in the same Wine desktop take the real foreground
// whenever they like.
ULONGLONG g_ticks = 0;
// The replacement functions take no context argument, so the values they return have to live at
// file level.
HWND g_foreground = nullptr;

ULONGLONG WINAPI testTicks() {
  return g_ticks;
}

HWND WINAPI testForeground() {
  return g_foreground;
}

TEST(Win32OcclusionTest, OccludedOnlyAfterMoreThan100msOutOfForeground) {
  Win32WsiDriver driver({.tickCount = &testTicks, .foregroundWindow = &testForeground});
  TestWindow game;
  TestWindow other;
  const HMONITOR monitor = driver.getWindowMonitor(game.handle());

  WindowState state;
  driver.saveWindowState(game.handle(), &state, true);
  driver.enterFullscreenMode(monitor, game.handle(), &state, true);

  // Never seen in the foreground since entering fullscreen.
  g_foreground = other.handle();
  g_ticks = 50000;
  EXPECT_FALSE(driver.isOccluded(game.handle()));

  // This query is the only one made while the game window is in the foreground, so the time
  // counted from is 60000. At 60100 exactly 100 ms have passed, which is not yet occluded; at
  // 60101 it is 101 ms, which is.
  g_foreground = game.handle();
  g_ticks = 60000;
  EXPECT_FALSE(driver.isOccluded(game.handle()));

  g_foreground = other.handle();
  g_ticks = 60100;
  EXPECT_FALSE(driver.isOccluded(game.handle()));
  g_ticks = 60101;
  EXPECT_TRUE(driver.isOccluded(game.handle()));
  // No window in the foreground at all is out of it too.
  g_foreground = nullptr;
  EXPECT_TRUE(driver.isOccluded(game.handle()));

  // Entering fullscreen again forgets the last foreground time.
  driver.enterFullscreenMode(monitor, game.handle(), &state, true);
  g_foreground = other.handle();
  // Counted from the old time this would be 30000 ms, far over the limit, so a false result shows
  // that the time was dropped.
  g_ticks = 90000;
  EXPECT_FALSE(driver.isOccluded(game.handle()));
  driver.leaveFullscreenMode(game.handle(), &state);
}

// A Vulkan instance with the Win32 surface extension, through the tables.
class Win32SurfaceTest : public testing::Test {
protected:
  // A failed assertion in SetUp makes the framework skip the test body, so the tests can use both
  // table pointers unchecked.
  void SetUp() override {
    m_library = new vexa::VexaVulkanLibrary();
    ASSERT_NE(nullptr, m_library->vkCreateInstance);
    const char* extensions[] = {VK_KHR_SURFACE_EXTENSION_NAME, VK_KHR_WIN32_SURFACE_EXTENSION_NAME};
    VkApplicationInfo app = {};
    app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    app.apiVersion = VK_API_VERSION_1_3;
    VkInstanceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = 2;
    info.ppEnabledExtensionNames = extensions;
    VkInstance instance = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, m_library->vkCreateInstance(&info, nullptr, &instance));
    m_instance = new vexa::VexaInstanceFunctions(m_library, true, instance);
  }

  // Members are destroyed in reverse order, so the instance table's reference goes before this
  // one.
  vexa::Rc<vexa::VexaVulkanLibrary> m_library;
  vexa::Rc<vexa::VexaInstanceFunctions> m_instance;
  Win32WsiDriver m_driver;
};

TEST_F(Win32SurfaceTest, WindowGetsSurfaceOfItsClientSize) {
  TestWindow window;
  // A null state is accepted when resizing.
  m_driver.resizeWindow(window.handle(), nullptr, 320, 240);
  TestWindow::pumpMessages();

  VkSurfaceKHR surface = VK_NULL_HANDLE;
  ASSERT_EQ(VK_SUCCESS, m_driver.createSurface(window.handle(), m_library->vkGetInstanceProcAddr(),
                                               m_instance->instance(), &surface));
  ASSERT_NE(VK_NULL_HANDLE, surface);

  // The count going in limits the call to one handle, so a single variable is enough even on a
  // system with several devices.
  uint32_t count = 1;
  VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
  m_instance->vkEnumeratePhysicalDevices(m_instance->instance(), &count, &physicalDevice);
  VkSurfaceCapabilitiesKHR capabilities = {};
  EXPECT_EQ(VK_SUCCESS,
            m_instance->vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physicalDevice, surface, &capabilities));
  EXPECT_EQ(320u, capabilities.currentExtent.width);
  EXPECT_EQ(240u, capabilities.currentExtent.height);

  // The test owns the surface and must destroy it while the instance still exists, before the
  // fixture's members are released.
  m_instance->vkDestroySurfaceKHR(m_instance->instance(), surface, nullptr);
}

// Answers null for every name, as a resolver does when a function is unavailable.
VKAPI_ATTR PFN_vkVoidFunction VKAPI_CALL resolverWithoutWin32Surface(VkInstance, const char*) {
  return nullptr;
}

TEST_F(Win32SurfaceTest, MissingSurfaceFunctionIsFeatureNotPresent) {
  TestWindow window;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  EXPECT_EQ(VK_ERROR_FEATURE_NOT_PRESENT,
            m_driver.createSurface(window.handle(), &resolverWithoutWin32Surface, m_instance->instance(), &surface));
  // The failed call must leave no handle behind, so a caller has nothing to destroy.
  EXPECT_EQ(VK_NULL_HANDLE, surface);
}

}  // namespace
}  // namespace wsi
