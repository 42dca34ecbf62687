// The first Gouraud-shaded triangle of a Glide 2.x program on its own
// 640x480 screen, lavapipe with the validation layer on: the front buffer
// read back after the first swap, the screen captured after the second.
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

namespace vexa {
namespace {

using test::glideVertex;

constexpr GrColor_t kBackground = 0x00204080;  // ARGB
constexpr std::array<int, 3> kBackgroundRgb = {32, 64, 128};

class GlideFirstTriangleTest : public testing::Test {
protected:
  GlideFirstTriangleTest() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    test::enterGlide2xLayout(m_device.StateMachine());
    // 640x480 at 60 Hz, ARGB, upper-left origin, double buffered, one aux
    // buffer: what grSstWinOpen(hwnd, 7, 0, 0, 0, 2, 1) asks for.
    ASSERT_EQ(1u, m_device.WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
  }

  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  void Frame() {
    const test::Glide2xVertex v[3] = {glideVertex(100, 100, 255, 0, 0), glideVertex(540, 100, 0, 255, 0),
                                      glideVertex(320, 400, 0, 0, 255)};
    m_device.BufferClear(kBackground, 0, 0);
    m_device.DrawTriangle(&v[0], &v[1], &v[2]);
    m_device.BufferSwap(1);
  }

  std::vector<uint32_t> ReadBuffer(uint32_t buffer) {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(m_device.SwapChain()->GetBufferTexture(buffer, texture));
    return test::readImage(m_device, *texture->Image());
  }

  static std::array<int, 3> Rgb(const std::vector<uint32_t>& texels, uint32_t x, uint32_t y) {
    const uint32_t texel = texels[y * 640 + x];
    return {int(texel & 0xFF), int((texel >> 8) & 0xFF), int((texel >> 16) & 0xFF)};
  }

  static void ExpectTriangle(const std::array<int, 3>& centroid, const std::array<int, 3>& corner) {
    for (int channel : centroid)
      EXPECT_NEAR(85, channel, 8);
    EXPECT_EQ(kBackgroundRgb, corner);
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
  test::TestWindow m_window;
  GlideDevice m_device{GLIDEAPI::Glide2x};
};

TEST_F(GlideFirstTriangleTest, ShownAfterTheSwaps) {
  Frame();
  // The frame drawn is now the front buffer.
  const std::vector<uint32_t> front = ReadBuffer(GlideSwapChain::FrontBuffer);
  ExpectTriangle(Rgb(front, 320, 200), Rgb(front, 20, 20));

  // The next swap presents it.
  Frame();
  GlideSwapChain& swapChain = *m_device.SwapChain();
  swapChain.FrameSignal()->wait(swapChain.FrameId());
  ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
  const test::ScreenCapture capture = test::captureScreen();
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  const auto rgb = [&](uint32_t x, uint32_t y) {
    const std::array<uint8_t, 3> pixel = capture.pixel(x, y);
    return std::array<int, 3>{pixel[0], pixel[1], pixel[2]};
  };
  ExpectTriangle(rgb(320, 200), rgb(20, 20));
}

TEST_F(GlideFirstTriangleTest, DepthClearHidesOrShowsAHalfwayTriangle) {
  m_device.StateMachine().SetDepthBufferMode(1);  // Z buffering
  m_device.StateMachine().SetDepthFunction(1);    // less
  test::Glide2xVertex v[3] = {glideVertex(100, 100, 255, 0, 0), glideVertex(540, 100, 0, 255, 0),
                              glideVertex(320, 400, 0, 0, 255)};
  for (test::Glide2xVertex& vertex : v)
    vertex.ooz = 32768.0f;
  struct Case {
    FxU32 depth;
    bool shown;
  };
  for (const Case c : {Case{0, false}, Case{0xFFFF, true}}) {
    m_device.BufferClear(kBackground, 0, c.depth);
    m_device.DrawTriangle(&v[0], &v[1], &v[2]);
    const std::vector<uint32_t> back = ReadBuffer(GlideSwapChain::BackBuffer);
    EXPECT_EQ(c.shown, Rgb(back, 320, 200) != kBackgroundRgb) << c.depth;
  }
}

TEST_F(GlideFirstTriangleTest, ClearsFollowTheClipWindowAndTheColourMask) {
  GlideStateMachine& state = m_device.StateMachine();
  struct Case {
    int32_t origin;
    uint32_t insideY;
  };
  // Clip rows 20 to 70: with the lower-left origin rows 410 to 460.
  for (const Case c : {Case{0, 40}, Case{1, 430}}) {
    state.SetOrigin(c.origin);
    state.SetClipWindow(0, 0, 640, 480);
    m_device.BufferClear(kBackground, 0, 0);
    state.SetClipWindow(10, 20, 110, 70);
    m_device.BufferClear(0x00FF0000, 0, 0);
    const std::vector<uint32_t> back = ReadBuffer(GlideSwapChain::BackBuffer);
    EXPECT_EQ((std::array<int, 3>{255, 0, 0}), Rgb(back, 50, c.insideY)) << c.origin;
    EXPECT_EQ(kBackgroundRgb, Rgb(back, 50, 480 - c.insideY)) << c.origin;
    EXPECT_EQ(kBackgroundRgb, Rgb(back, 120, c.insideY)) << c.origin;
  }
  // No colour written: the clear leaves the buffer as it was.
  state.SetClipWindow(0, 0, 640, 480);
  state.SetColorMask(0, 0);
  m_device.BufferClear(0x00FF0000, 0, 0);
  EXPECT_EQ(kBackgroundRgb, Rgb(ReadBuffer(GlideSwapChain::BackBuffer), 320, 240));
}

}  // namespace
}  // namespace vexa
