// The Glide window output on lavapipe with the validation layer on, on a
// private 640x480 screen: the game's window opened, swapped, reopened and
// closed as grSstWinOpen, grBufferSwap and grSstWinClose drive it.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>

#include "backend/context/context.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "glide/glide_tables.h"
#include "support/log_watch.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"
#include "wsi/wsi.h"

namespace vexa {
namespace {

constexpr uint64_t kSynchronizeAll = GlideDevice::CommandStream::Thread::SynchronizeAll;
constexpr char kBuffersLine[] = "Buffers initialized: 2 back, 1 aux, 1 misc";
constexpr char kPropertiesLine[] = "Presenter: Actual swapchain properties:";

// The window procedure of the test's own windows: counts one private
// message and leaves the rest to the system.
constexpr UINT kPing = WM_APP + 7;
int g_pings = 0;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kPing)
    return ++g_pings;
  return DefWindowProcW(window, message, wParam, lParam);
}

class GlideSwapChainTest : public testing::Test {
protected:
  GlideSwapChainTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override { ASSERT_TRUE(m_log.available()) << "run through tools/screen-test"; }

  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  // 640x480 at 60 Hz, double buffered, one aux buffer.
  static FxU32 OpenVga(GlideDevice& device, HWND window) { return device.WindowOpen(window, 7, 0, 0, 0, 2, 1); }

  // Runs fn on "vexa-cs" after everything recorded so far.
  template <typename Fn>
  static void OnContext(GlideDevice& device, Fn&& fn) {
    device.Record([&fn](VexaContext* context) { fn(*context); });
    device.SynchronizeCsThread(kSynchronizeAll);
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
};

TEST_F(GlideSwapChainTest, OpenPresentsAndPacesThreeHundredSwaps) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  EXPECT_EQ(1u, m_log.count(kBuffersLine)) << m_log.text();
  EXPECT_EQ(1u, m_log.count(kPropertiesLine)) << m_log.text();
  FxI32 width = 0;
  FxI32 height = 0;
  device.GetScreenSize(&width, &height);
  EXPECT_EQ(640, width);
  EXPECT_EQ(480, height);

  GlideSwapChain* swapChain = device.SwapChain();
  ASSERT_NE(nullptr, swapChain);
  for (int swap = 0; swap < 300; swap++) {
    device.BufferSwap(1);
    ASSERT_LE(swapChain->FrameId(), swapChain->FrameSignal()->value() + 2) << "swap " << swap;
  }

  // A second open reconfigures the one swap chain.
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  EXPECT_EQ(swapChain, device.SwapChain());
  EXPECT_EQ(2u, m_log.count(kBuffersLine)) << m_log.text();
  // With the device reset on, closing keeps it for the next open.
  device.WindowClose();
  EXPECT_EQ(swapChain, device.SwapChain());
}

TEST_F(GlideSwapChainTest, TheBackBufferDrawnIsShownAfterTheSwap) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  Rc<GlideCommonTexture> back;
  ASSERT_TRUE(device.SwapChain()->GetBufferTexture(GlideSwapChain::BackBuffer, back));
  Rc<VexaImageView> view = back->GetImageView(0);
  OnContext(device, [&](VexaContext& context) {
    VkClearValue red = {};
    red.color.float32[0] = 1.0f;
    red.color.float32[3] = 1.0f;
    context.clearImageView(view, {0, 0, 0}, {640, 480, 1}, VK_IMAGE_ASPECT_COLOR_BIT, red);
  });
  // The first swap shows the old front buffer and makes the red one the
  // front; the second shows it.
  device.BufferSwap(1);
  device.BufferSwap(1);
  GlideSwapChain& swapChain = *device.SwapChain();
  swapChain.FrameSignal()->wait(swapChain.FrameId());

  ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  const test::ScreenCapture capture = test::captureScreen();
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  for (const auto [x, y] : {std::array<uint32_t, 2>{320, 240}, {10, 10}, {630, 470}})
    EXPECT_EQ((std::array<uint8_t, 3>{255, 0, 0}), capture.pixel(x, y)) << x << "," << y;
}

TEST_F(GlideSwapChainTest, RefusedOpensLogEveryTimeAndChangeNothing) {
  struct Case {
    GrScreenResolution_t resolution;
    GrScreenRefresh_t refresh;
    FxI32 colorBuffers;
    FxI32 auxBuffers;
    const char* message;
  };
  const Case cases[] = {
      {7, 0, 1, 0, "Expected double or tripple-buffering"},
      {7, 0, 2, 2, "Expected no or single aux buffer"},
      {24, 0, 2, 0, "Invalid resolution passed"},
      {7, 9, 2, 0, "Invalid refresh rate passed"},
      {7, 255, 2, 0, "Invalid refresh rate passed"},
  };
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  device.StateMachine().SetViewport(1, 2, 3, 4);
  device.StateMachine().SetOrigin(1);
  const GlideState before = device.StateMachine().State();
  for (const Case& c : cases) {
    test::LogWatch log;
    for (int call = 0; call < 2; call++)
      EXPECT_EQ(0u, device.WindowOpen(window.handle(), c.resolution, c.refresh, 2, 0, c.colorBuffers, c.auxBuffers));
    EXPECT_EQ(2u, log.count(std::string("err:   ") + c.message)) << log.text();
    EXPECT_EQ(nullptr, device.SwapChain());
    EXPECT_EQ(before.viewport, device.StateMachine().State().viewport);
    EXPECT_EQ(before.origin, device.StateMachine().State().origin);
    EXPECT_EQ(before.colorFormat, device.StateMachine().State().colorFormat);
  }
  // The error lines are what this test expects.
  m_log = test::LogWatch();
}

TEST_F(GlideSwapChainTest, AnEncodedResolutionOpensItsSize) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, device.WindowOpen(window.handle(), (768u << 16) | 1024u, 0, 0, 0, 3, 0));
  FxI32 width = 0;
  FxI32 height = 0;
  device.GetScreenSize(&width, &height);
  EXPECT_EQ(1024, width);
  EXPECT_EQ(768, height);
  EXPECT_EQ(1u, m_log.count("Buffers initialized: 3 back, 0 aux, 1 misc")) << m_log.text();
  for (int swap = 0; swap < 5; swap++)
    device.BufferSwap(0);
}

TEST_F(GlideSwapChainTest, QueryResolutionsListsTheMonitorsModes) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, OpenVga(device, window.handle()));

  // The 32-bit modes with a Glide resolution and refresh code, counted here.
  const HMONITOR monitor = wsi::getWindowMonitor(window.handle());
  ASSERT_NE(nullptr, monitor);
  int32_t modes = 0;
  int32_t vgaRefresh = -1;
  wsi::DisplayMode mode;
  for (uint32_t index = 0; wsi::getDisplayMode(monitor, index, &mode); index++) {
    GrScreenResolution_t resolution = 0;
    GrScreenRefresh_t refresh = 0;
    const uint32_t hz = mode.refreshRate.denominator ? mode.refreshRate.numerator / mode.refreshRate.denominator : 0;
    if (mode.bitsPerPixel == 32 && GlideExtentToResolution(mode.width, mode.height, &resolution, false) &&
        GlideHzToRefresh(hz, &refresh, false)) {
      modes++;
      if (mode.width == 640 && mode.height == 480)
        vgaRefresh = int32_t(refresh);
    }
  }
  ASSERT_LT(0, modes);
  ASSERT_NE(-1, vgaRefresh);

  const GlideResolutionRecord any = {kGlideAny, kGlideAny, kGlideAny, kGlideAny};
  ASSERT_EQ(16 * modes, device.QueryResolutions(&any, nullptr));
  EXPECT_EQ(0, device.QueryResolutions(nullptr, nullptr));

  const GlideResolutionRecord vga = {7, kGlideAny, kGlideAny, kGlideAny};
  std::array<GlideResolutionRecord, 64> records = {};
  const FxI32 bytes = device.QueryResolutions(&vga, records.data());
  ASSERT_LE(16, bytes);
  EXPECT_EQ(7, records[0].resolution);
  EXPECT_EQ(vgaRefresh, records[0].refresh);
  EXPECT_EQ(3, records[0].numColorBuffers);
  EXPECT_EQ(1, records[0].numAuxBuffers);

  const GlideResolutionRecord encoded = {kGlideAnyEncoded, kGlideAny, kGlideAny, kGlideAny};
  records = {};
  ASSERT_EQ(16 * modes, device.QueryResolutions(&encoded, records.data()));
  bool found = false;
  for (int32_t i = 0; i < modes; i++)
    found |= records[i].resolution == int32_t((480u << 16) | 640u) && records[i].refresh == vgaRefresh;
  EXPECT_TRUE(found);
}

TEST_F(GlideSwapChainTest, TheHookPassesMessagesOnAndDestructionRestoresTheProcedure) {
  test::TestWindow window;
  const auto own = reinterpret_cast<LONG_PTR>(&CountingProc);
  SetWindowLongPtrW(window.handle(), GWLP_WNDPROC, own);
  g_pings = 0;
  {
    GlideDevice device(GLIDEAPI::Glide2x);
    ASSERT_EQ(1u, OpenVga(device, window.handle()));
    EXPECT_NE(own, GetWindowLongPtrW(window.handle(), GWLP_WNDPROC));
    EXPECT_EQ(1, SendMessageW(window.handle(), kPing, 0, 0));
    EXPECT_EQ(1, g_pings);
  }
  EXPECT_EQ(own, GetWindowLongPtrW(window.handle(), GWLP_WNDPROC));
  EXPECT_EQ(2, SendMessageW(window.handle(), kPing, 0, 0));
}

TEST_F(GlideSwapChainTest, AnOpenOnANewWindowPresentsThereAndOutlivesTheOld) {
  auto first = std::make_unique<test::TestWindow>();
  test::TestWindow second;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, OpenVga(device, first->handle()));
  ASSERT_EQ(1u, OpenVga(device, second.handle()));
  EXPECT_EQ(second.handle(), device.SwapChain()->Window());
  // The new window has a swap chain of its own.
  EXPECT_EQ(2u, m_log.count(kPropertiesLine)) << m_log.text();
  first.reset();
  GlideSwapChain& swapChain = *device.SwapChain();
  const uint64_t start = swapChain.FrameId();
  for (int swap = 0; swap < 20; swap++)
    device.BufferSwap(1);
  EXPECT_EQ(start + 20, swapChain.FrameId());
  swapChain.FrameSignal()->wait(swapChain.FrameId());
}

}  // namespace
}  // namespace vexa
