// The Glide window output on lavapipe with the validation layer on, on a
// private 640x480 screen: the game's window opened, swapped, reopened and
// closed as grSstWinOpen, grBufferSwap and grSstWinClose drive it.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <string>
#include <vector>

#include "backend/context/context.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "glide/glide_tables.h"
#include "support/log_watch.h"
#include "support/recording_wsi_driver.h"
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

// The device is lost at every submission from now on.
VkResult VKAPI_CALL LostSubmit(VkQueue, uint32_t, const VkSubmitInfo2*, VkFence) { return VK_ERROR_DEVICE_LOST; }

class GlideSwapChainTest : public testing::Test {
protected:
  GlideSwapChainTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override { ASSERT_TRUE(m_log.available()) << "run through tools/screen-test"; }

  // Error lines other than those a test stages fail it.
  void TearDown() override {
    for (const std::string& line : m_log.lines()) {
      bool expected = false;
      for (const std::string& text : m_expectedErrors)
        expected |= line.find(text) != std::string::npos;
      if (!expected) {
        EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      }
    }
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
  std::vector<std::string> m_expectedErrors;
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
  // Buffer 2 reaches the aux buffer: draws and clears into it need it.
  const std::array<const GlideCommonTexture*, 4> expected = {
      swapChain->ColorBuffers()[0].ptr(), swapChain->ColorBuffers()[1].ptr(), swapChain->AuxBuffers()[0].ptr(),
      swapChain->MiscBuffers()[0].ptr()};
  for (uint32_t buffer = 0; buffer < 4; buffer++) {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(swapChain->GetBufferTexture(buffer, texture)) << buffer;
    EXPECT_EQ(expected[buffer], texture.ptr()) << buffer;
  }
  Rc<GlideCommonTexture> kept = swapChain->ColorBuffers()[0];
  EXPECT_FALSE(swapChain->GetBufferTexture(4, kept));
  EXPECT_EQ(swapChain->ColorBuffers()[0], kept);

  for (int swap = 0; swap < 300; swap++) {
    device.BufferSwap(1);
    ASSERT_LE(swapChain->FrameId(), swapChain->FrameSignal()->value() + 2) << "swap " << swap;
  }

  // A second open reconfigures the one swap chain.
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  EXPECT_EQ(swapChain, device.SwapChain());
  EXPECT_EQ(2u, m_log.count(kBuffersLine)) << m_log.text();
  // Closing lets the output go even with the device reset on, which keeps
  // only the device; the next open makes a new swap chain that presents.
  device.WindowClose();
  EXPECT_EQ(nullptr, device.SwapChain());
  device.BufferSwap(1);
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  ASSERT_NE(nullptr, device.SwapChain());
  EXPECT_EQ(3u, m_log.count(kBuffersLine)) << m_log.text();
  EXPECT_EQ(2u, m_log.count(kPropertiesLine)) << m_log.text();
  for (int swap = 0; swap < 3; swap++)
    device.BufferSwap(1);
  // Counted from the start again: the 300 frames went with the old one.
  EXPECT_GT(device.SwapChain()->FrameId(), GlideSwapChain::FirstFrameId);
  EXPECT_LE(device.SwapChain()->FrameId(), GlideSwapChain::FirstFrameId + 4);
}

// The HUD keeps a configured scale; the default one follows the surface
// height, 768 lines to 1.0.
TEST_F(GlideSwapChainTest, TheHudScaleFollowsTheSurfaceUnlessConfigured) {
  struct Case {
    const char* hud;
    float scale;
  };
  const Case cases[] = {{"", 0.625f}, {"scale=1.5", 1.5f}};
  for (const Case& c : cases) {
    test::ScopedEnv hud("VEXA_HUD", c.hud);
    test::TestWindow window;
    GlideDevice device(GLIDEAPI::Glide2x);
    ASSERT_EQ(1u, OpenVga(device, window.handle()));
    ASSERT_NE(nullptr, device.SwapChain()->Hud());
    EXPECT_EQ(c.scale, device.SwapChain()->Hud()->options().scale) << c.hud;
    EXPECT_TRUE(device.SwapChain()->Blitter()->showHud());
  }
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
  const test::ScreenCapture capture = test::captureScreenShowing(320, 240, {255, 0, 0});
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  for (const auto [x, y] : {std::array<uint32_t, 2>{320, 240}, {10, 10}, {630, 470}})
    EXPECT_EQ((std::array<uint8_t, 3>{255, 0, 0}), capture.pixel(x, y)) << x << "," << y;
}

TEST_F(GlideSwapChainTest, SwapsGoOnAfterTheDeviceIsLost) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  ASSERT_EQ(1u, OpenVga(device, window.handle()));
  for (int swap = 0; swap < 3; swap++)
    device.BufferSwap(1);
  // The last swap may still be on its way from the command stream; had it
  // reached the GPU after this wait, nothing would wait for it once the
  // submissions start failing.
  device.SynchronizeCsThread(kSynchronizeAll);
  device.Device()->waitForIdle();
  m_expectedErrors = {"VK_ERROR_DEVICE_LOST"};
  // Presents behind failed submissions are dropped; their frames must still
  // count as done, or the game waits for them for ever.
  device.Device()->vkd()->vkQueueSubmit2 = LostSubmit;
  GlideSwapChain& swapChain = *device.SwapChain();
  for (int swap = 0; swap < 10; swap++)
    device.BufferSwap(1);
  swapChain.FrameSignal()->wait(swapChain.FrameId());
  EXPECT_EQ(swapChain.FrameId(), swapChain.FrameSignal()->value());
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
      // 255, the no-rate code, opens at the display's own rate.
      {7, 254, 2, 0, "Invalid refresh rate passed"},
  };
  for (const Case& c : cases)
    m_expectedErrors.push_back(c.message);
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
}

TEST_F(GlideSwapChainTest, AFailedSwapChainCreationIsAnsweredWithZero) {
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  device.StateMachine().SetViewport(1, 2, 3, 4);
  test::RecordingWsiDriver driver;
  driver.surfaceResult = VK_ERROR_INITIALIZATION_FAILED;
  m_expectedErrors = {"Failed to create Vulkan surface"};
  {
    test::LogWatch log;
    EXPECT_EQ(0u, OpenVga(device, window.handle()));
    EXPECT_EQ(1u, log.count("err:   grSstWinOpen: Failed to create Vulkan surface")) << log.text();
  }
  EXPECT_EQ(nullptr, device.SwapChain());
  EXPECT_EQ((std::array<FxI32, 4>{1, 2, 3, 4}), device.StateMachine().State().viewport);

  // The game may try again.
  driver.surfaceResult = VK_SUCCESS;
  EXPECT_EQ(1u, OpenVga(device, window.handle()));
  EXPECT_NE(nullptr, device.SwapChain());
}

TEST_F(GlideSwapChainTest, OpensSwitchTheMonitorToTheGamesMode) {
  struct Case {
    GrScreenResolution_t resolution;
    GrScreenRefresh_t refresh;
    uint32_t width, height, hz;
  };
  const Case cases[] = {
      {7, 0, 640, 480, 60},
      {7, 7, 640, 480, 85},
      // Encoded: the size and rate themselves.
      {(768u << 16) | 1024u, (70u << 16), 1024, 768, 70},
  };
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  test::RecordingWsiDriver driver;
  for (const Case& c : cases) {
    driver.modes.clear();
    driver.fullscreen.clear();
    ASSERT_EQ(1u, device.WindowOpen(window.handle(), c.resolution, c.refresh, 0, 0, 2, 0));
    ASSERT_EQ(1u, driver.modes.size());
    const wsi::DisplayMode& mode = driver.modes[0];
    EXPECT_EQ(c.width, mode.width);
    EXPECT_EQ(c.height, mode.height);
    EXPECT_EQ(c.hz, mode.refreshRate.numerator);
    EXPECT_EQ(1u, mode.refreshRate.denominator);
    EXPECT_EQ(32u, mode.bitsPerPixel);
    EXPECT_FALSE(mode.interlaced);
    ASSERT_EQ(1u, driver.fullscreen.size());
    EXPECT_EQ(window.handle(), driver.fullscreen[0].window);
    EXPECT_TRUE(driver.fullscreen[0].modeSwitch);
  }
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
