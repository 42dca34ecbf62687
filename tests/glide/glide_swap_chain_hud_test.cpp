// The HUD over the Glide window output on lavapipe with the validation layer
// on, on a private 640x480 screen: the items VEXA_HUD names drawn where
// they belong at the surface's scale, and the hotkeys the player presses
// with Shift reaching the HUD through the game window's real procedure.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>

#include "backend/context/context.h"
#include "glide/glide_device.h"
#include "backend/hud/hud_glide_items.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"
#include "util/env.h"

namespace vexa {
namespace {

constexpr uint64_t kSynchronizeAll = GlideDevice::CommandStream::Thread::SynchronizeAll;

// The game's own procedure: counts the characters it is sent.
int g_chars = 0;

LRESULT CALLBACK GameProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CHAR)
    return ++g_chars;
  return DefWindowProcW(window, message, wParam, lParam);
}

// Screen pixels in [x0, x1) x [y0, y1).
struct Box {
  uint32_t x0, y0, x1, y1;

  bool contains(uint32_t x, uint32_t y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

uint32_t CountPixels(const test::ScreenCapture& capture, const Box& box, uint8_t above) {
  uint32_t count = 0;
  for (uint32_t y = box.y0; y < box.y1; y++) {
    for (uint32_t x = box.x0; x < box.x1; x++) {
      const auto [r, g, b] = capture.pixel(x, y);
      count += std::max({r, g, b}) > above;
    }
  }
  return count;
}

// Pixels brighter than `above` outside the box.
uint32_t CountOutside(const test::ScreenCapture& capture, const Box& box, uint8_t above) {
  const Box all = {0, 0, capture.width, capture.height};
  return CountPixels(capture, all, above) - CountPixels(capture, box, above);
}

constexpr uint8_t kBright = 160;
constexpr uint8_t kBackground = 0;

class GlideSwapChainHudTest : public testing::Test {
protected:
  GlideSwapChainHudTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  }

  void TearDown() override { EXPECT_FALSE(m_log.contains("err:   ")) << m_log.text(); }

  // 640x480 at 60 Hz, double buffered, both buffers black.
  static void Open(GlideDevice& device, HWND window) {
    ASSERT_EQ(1u, device.WindowOpen(window, 7, 0, 0, 0, 2, 0));
    for (const Rc<GlideCommonTexture>& buffer : device.SwapChain()->ColorBuffers()) {
      Rc<VexaImageView> view = buffer->GetImageView(0);
      device.Record([view](VexaContext* context) {
        VkClearValue black = {};
        black.color.float32[3] = 1.0f;
        context->clearImageView(view, {0, 0, 0}, {640, 480, 1}, VK_IMAGE_ASPECT_COLOR_BIT, black);
      });
    }
    device.SynchronizeCsThread(kSynchronizeAll);
  }

  // Swaps for at least `milliseconds`, so items that refresh every half
  // second have their text, then captures the last frame once the screen
  // shows it, which `shown` tells: the image reaches the screen some time
  // after the frame's signal.
  static test::ScreenCapture SwapAndCapture(GlideDevice& device,
                                            const std::function<bool(const test::ScreenCapture&)>& shown,
                                            DWORD milliseconds = 0) {
    const DWORD start = GetTickCount();
    do {
      device.BufferSwap(1);
      Sleep(10);
    } while (GetTickCount() - start < milliseconds);
    device.BufferSwap(1);
    GlideSwapChain& swapChain = *device.SwapChain();
    swapChain.FrameSignal()->wait(swapChain.FrameId());
    return test::captureScreenWhen(shown);
  }

  static void PressWithShift(HWND window, UINT message, WPARAM key) {
    BYTE keys[256] = {};
    keys[VK_SHIFT] = 0x80;
    SetKeyboardState(keys);
    SendMessageW(window, message, key, 0);
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
};

TEST_F(GlideSwapChainHudTest, FpsAndApiDrawBrightTextInTheCornerAtTheSurfaceScale) {
  // At 480 lines the HUD draws at 0.625: the two rows end above y 40.
  const Box corner = {5, 5, 200, 40};
  for (const char* config : {"fps,api", static_cast<const char*>(nullptr)}) {
    test::ScopedEnv hud("VEXA_HUD", config);
    test::TestWindow window;
    GlideDevice device(GLIDEAPI::Glide2x);
    Open(device, window.handle());
    ASSERT_EQ(0.625f, device.SwapChain()->Hud()->options().scale);
    const test::ScreenCapture capture = SwapAndCapture(
        device,
        [&](const test::ScreenCapture& c) {
          const uint32_t bright = CountPixels(c, corner, kBright);
          return config ? bright > 100 : bright == 0;
        },
        700);
    ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
    const uint32_t inside = CountPixels(capture, corner, kBright);
    if (config) {
      EXPECT_LT(100u, inside) << config;
    } else {
      EXPECT_EQ(0u, inside);
    }
    EXPECT_EQ(0u, CountOutside(capture, corner, kBright)) << (config ? config : "no HUD");
  }
}

// "api" goes second unless it is alone, "latency" fifth at most and only
// with a latency tracker to feed it. The instance reads the configuration
// once per process, so a second run with vexa.latencySleep=True has the
// tracker.
TEST_F(GlideSwapChainHudTest, TheGlideItemsGoInAtTheirPlaces) {
  struct Case {
    const char* hud;
    const char* withoutTracker;
    const char* withTracker;
  };
  const Case cases[] = {
      {"api", "api", "api"},
      {"latency", "", "latency"},
      {"fps,memory,api,latency", "-,api,-", "-,api,-,latency"},
      {"full", "-,api,-,-,-,-,-,-,-,-,-,-,-,-", "-,api,-,-,latency,-,-,-,-,-,-,-,-,-,-"},
  };
  for (const Case& c : cases) {
    test::ScopedEnv hud("VEXA_HUD", c.hud);
    test::TestWindow window;
    GlideDevice device(GLIDEAPI::Glide2x);
    Open(device, window.handle());
    const bool tracker = device.Device()->options().latencySleep == Tristate::True;
    ASSERT_EQ(env::getEnvVar("VEXA_CONFIG") == "vexa.latencySleep=True", tracker) << "the run's configuration";
    std::string order;
    hud::HudItem* latency = nullptr;
    for (const Rc<hud::HudItem>& item : device.SwapChain()->Hud()->items().items()) {
      order += order.empty() ? "" : ",";
      if (dynamic_cast<hud::HudClientApiItem*>(item.ptr())) {
        order += "api";
      } else if (dynamic_cast<hud::HudLatencyItem*>(item.ptr())) {
        order += "latency";
        latency = item.ptr();
      } else {
        order += "-";
      }
    }
    EXPECT_EQ(tracker ? c.withTracker : c.withoutTracker, order) << c.hud << " tracker " << tracker;
    EXPECT_EQ(latency, device.SwapChain()->LatencyItem().ptr()) << c.hud;
    // Swaps feed the item without tripping the validation layer.
    for (int swap = 0; swap < 3; swap++)
      device.BufferSwap(1);
  }
}

TEST_F(GlideSwapChainHudTest, FrameTimesDrawTheGraphAndItsLabelsNearTheBottom) {
  test::ScopedEnv hud("VEXA_HUD", "frametimes");
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  Open(device, window.handle());
  // 420x80 at (8, -120) HUD units from the bottom left, at 0.625; the
  // labels sit on the line above it, "min:" at x 12 and "max:" at x 162.
  const Box graph = {5, 405, 268, 455};
  const Box minLabel = {7, 385, 37, 405};
  const Box maxLabel = {101, 385, 131, 405};
  const test::ScreenCapture capture = SwapAndCapture(
      device,
      [&](const test::ScreenCapture& c) {
        return CountPixels(c, graph, kBackground) > 50 && CountPixels(c, minLabel, kBright) > 20 &&
               CountPixels(c, maxLabel, kBright) > 20;
      },
      700);
  // One thin bar per frame swapped so far.
  EXPECT_LT(50u, CountPixels(capture, graph, kBackground));
  EXPECT_LT(20u, CountPixels(capture, minLabel, kBright));
  EXPECT_LT(20u, CountPixels(capture, maxLabel, kBright));
  const Box everything = {0, 385, 268, 455};
  EXPECT_EQ(0u, CountOutside(capture, everything, kBackground));
}

TEST_F(GlideSwapChainHudTest, ShiftF12HidesAndShowsTheHud) {
  test::ScopedEnv hud("VEXA_HUD", "api");
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  Open(device, window.handle());
  const Box corner = {5, 5, 200, 40};
  const auto withHud = [&](const test::ScreenCapture& c) { return CountPixels(c, corner, kBright) > 100; };
  const test::ScreenCapture shown = SwapAndCapture(device, withHud);
  ASSERT_LT(100u, CountPixels(shown, corner, kBright));

  PressWithShift(window.handle(), WM_KEYDOWN, VK_F12);
  EXPECT_FALSE(device.SwapChain()->Blitter()->showHud());
  const test::ScreenCapture hidden =
      SwapAndCapture(device, [&](const test::ScreenCapture& c) { return CountPixels(c, corner, kBackground) == 0; });
  EXPECT_EQ(0u, CountPixels(hidden, corner, kBackground));

  PressWithShift(window.handle(), WM_KEYDOWN, VK_F12);
  EXPECT_TRUE(device.SwapChain()->Blitter()->showHud());
  const test::ScreenCapture again = SwapAndCapture(device, withHud);
  EXPECT_EQ(shown.rgb, again.rgb);
}

// F10 comes as a system key, F11 and F12 as plain keys; anything else with
// Shift, such as a capital letter, is the game's.
TEST_F(GlideSwapChainHudTest, ShiftF10AndF11StepTheOpacityAndCharactersReachTheGame) {
  test::TestWindow window;
  SetWindowLongPtrW(window.handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&GameProc));
  g_chars = 0;
  GlideDevice device(GLIDEAPI::Glide2x);
  Open(device, window.handle());
  hud::Hud& overlay = *device.SwapChain()->Hud();
  VexaSwapchainBlitter& blitter = *device.SwapChain()->Blitter();
  ASSERT_EQ(1.0f, overlay.opacity());

  PressWithShift(window.handle(), WM_KEYDOWN, VK_F10);
  EXPECT_EQ(1.0f, overlay.opacity()) << "F10 is a system key";
  PressWithShift(window.handle(), WM_SYSKEYDOWN, VK_F11);
  EXPECT_EQ(1.0f, overlay.opacity()) << "F11 is a plain key";
  PressWithShift(window.handle(), WM_KEYDOWN, VK_F11);
  EXPECT_EQ(1.0f, overlay.opacity()) << "clamped at 1";

  for (int press = 0; press < 10; press++)
    PressWithShift(window.handle(), WM_SYSKEYDOWN, VK_F10);
  EXPECT_EQ(0.0f, overlay.opacity());
  PressWithShift(window.handle(), WM_KEYDOWN, VK_F11);
  EXPECT_EQ(0.1f, overlay.opacity());

  for (int press = 0; press < 3; press++)
    PressWithShift(window.handle(), WM_SYSKEYDOWN, VK_F10);
  EXPECT_EQ(0.0f, overlay.opacity());
  // Shown before, hidden now, and brought back from full transparency.
  PressWithShift(window.handle(), WM_KEYDOWN, VK_F12);
  EXPECT_EQ(0.1f, overlay.opacity());
  EXPECT_FALSE(blitter.showHud());
  PressWithShift(window.handle(), WM_KEYDOWN, VK_F12);
  EXPECT_EQ(0.1f, overlay.opacity());
  EXPECT_TRUE(blitter.showHud());

  SendMessageW(window.handle(), WM_CHAR, 'A', 0);
  EXPECT_EQ(1, g_chars);
  // Without Shift the keys are the game's.
  BYTE keys[256] = {};
  SetKeyboardState(keys);
  SendMessageW(window.handle(), WM_KEYDOWN, VK_F12, 0);
  EXPECT_TRUE(blitter.showHud());
}

}  // namespace
}  // namespace vexa
