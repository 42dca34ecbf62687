// A 2.x game that creates and shows its window and at once opens the output
// with a null window, before Windows activates it, through the exports on
// its own 640x480 screen, lavapipe with the validation layer on. The window
// is shown without activation so every run takes the path that, left to
// Wine's timing, only some runs took.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

GLIDE2X_ENTRY void grGlideInit();
GLIDE2X_ENTRY FxBool grSstWinOpen(FxWindowHandle window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                                  GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 colorBuffers,
                                  FxI32 auxBuffers);
GLIDE2X_ENTRY void grBufferClear(GrColor_t color, FxU32 alpha, FxU32 depth);
GLIDE2X_ENTRY void grBufferSwap(FxI32 interval);

namespace vexa {
namespace {

// Whether the screen comes to show the frame. A swap presents the front
// buffer as it was before the exchange, so it takes two, and the image
// reaches the screen some time after the frame's signal. While X is still
// mapping the new window, or settling the display mode the last run
// restored, a present can miss the screen: like a game the test presents
// again after each capture that does not show the frame yet.
bool ShownOnScreen(GlideDevice& device, const std::array<int, 3>& rgb) {
  const GrColor_t color = GrColor_t(rgb[0] << 16 | rgb[1] << 8 | rgb[2]);
  const auto present = [color] {
    grBufferClear(color, 0, 0);
    grBufferSwap(1);
  };
  present();
  present();
  GlideSwapChain& swapChain = *device.SwapChain();
  swapChain.FrameSignal()->wait(swapChain.FrameId());
  const std::array<uint8_t, 3> expected = {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])};
  const test::ScreenCapture capture = test::captureScreenWhen([&](const test::ScreenCapture& c) {
    if (c.pixel(320, 240) == expected)
      return true;
    present();
    return false;
  });
  return capture.whole() && capture.pixel(320, 240) == expected;
}

TEST(Glide2xWindowScreen, NullWindowOpensOnTheShownWindowEveryRun) {
  const test::ScopedEnv debug("VEXA_DEBUG", "validation");
  test::LogWatch log{"glide2x.log"};
  ASSERT_TRUE(log.available()) << "run through tools/screen-test";
  ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  constexpr int kRuns = 20;
  int opened = 0;
  for (int run = 0; run < kRuns; run++) {
    grGlideInit();
    GlideDevice* device = Glide2xSlot().Get();
    ASSERT_NE(nullptr, device);
    {
      const test::TestWindow game(WS_POPUP, 0, {0, 0, 640, 480}, test::TestWindow::Show::Inactive);
      const LONG_PTR ownProcedure = GetWindowLongPtrW(game.handle(), GWLP_WNDPROC);
      ASSERT_EQ(nullptr, GetActiveWindow()) << run;
      ASSERT_EQ(1, grSstWinOpen(0, 7, 0, 0, 0, 2, 1)) << run;
      // The output took the game's window: its procedure is hooked.
      opened += GetWindowLongPtrW(game.handle(), GWLP_WNDPROC) != ownProcedure;
      // A colour of its own each run, so no earlier frame passes for this one.
      EXPECT_TRUE(ShownOnScreen(*device, {8 * run, 255 - 8 * run, 128})) << run;
      // The swap chain goes with the device, before its window does.
      Glide2xSlot().Destroy();
    }
  }
  EXPECT_EQ(kRuns, opened);
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
    EXPECT_EQ(std::string::npos, line.find("no window to open")) << line;
    EXPECT_EQ(std::string::npos, line.find("Failed to get surface capabilities")) << line;
  }
}

}  // namespace
}  // namespace vexa
