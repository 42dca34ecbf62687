#pragma once

// A Glide 2.x device showing in a real window on the test's own 640x480
// screen (tools/screen-test), lavapipe with the validation layer on: what
// its buffers hold, and what the screen shows.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/log_watch.h"
#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa::test {

class GlideScreenTest : public testing::Test {
protected:
  GlideScreenTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    enterGlide2xLayout(m_device.StateMachine());
    // 640x480 at 60 Hz, ARGB, upper-left origin, double buffered, one aux
    // buffer: what grSstWinOpen(hwnd, 7, 0, 0, 0, 2, 1) asks for.
    ASSERT_EQ(1u, m_device.WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
  }

  void TearDown() override {
    for (const std::string& line : m_log.lines()) {
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
    }
  }

  GlideStateMachine& state() { return m_device.StateMachine(); }

  // The RGBA texels of buffer 0 (front), 1 (back) or 3 after everything
  // recorded so far has run.
  std::vector<uint32_t> ReadBuffer(uint32_t buffer) {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(m_device.SwapChain()->GetBufferTexture(buffer, texture));
    return readImage(m_device, *texture->Image());
  }

  static std::array<int, 3> Rgb(const std::vector<uint32_t>& texels, uint32_t x, uint32_t y) {
    const uint32_t texel = texels[y * 640 + x];
    return {int(texel & 0xFF), int((texel >> 8) & 0xFF), int((texel >> 16) & 0xFF)};
  }

  // The screen once the frame drawn into the back buffer is shown, which
  // the pixel at (x, y) taking the colour given marks: a swap presents the
  // front buffer as it was before the exchange, so it takes two, and the
  // image reaches the screen some time after the frame's signal.
  ScreenCapture ShowFrame(uint32_t x, uint32_t y, const std::array<int, 3>& rgb) {
    m_device.BufferSwap(1);
    m_device.BufferSwap(1);
    GlideSwapChain& swapChain = *m_device.SwapChain();
    swapChain.FrameSignal()->wait(swapChain.FrameId());
    EXPECT_TRUE(screenCaptureAvailable()) << "run through tools/screen-test";
    ScreenCapture capture = captureScreenShowing(x, y, {uint8_t(rgb[0]), uint8_t(rgb[1]), uint8_t(rgb[2])});
    EXPECT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
    return capture;
  }

  static std::array<int, 3> Rgb(const ScreenCapture& capture, uint32_t x, uint32_t y) {
    const std::array<uint8_t, 3> pixel = capture.pixel(x, y);
    return {pixel[0], pixel[1], pixel[2]};
  }

  ScopedEnv m_debug;
  LogWatch m_log;
  TestWindow m_window;
  GlideDevice m_device{GLIDEAPI::Glide2x};
};

}  // namespace vexa::test
