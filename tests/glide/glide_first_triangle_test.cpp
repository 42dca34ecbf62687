// The first Gouraud-shaded triangle of a Glide 2.x program on its own
// 640x480 screen, lavapipe with the validation layer on: the front buffer
// read back after the first swap, the screen captured after the second.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "glide_screen_fixture.h"

namespace vexa {
namespace {

using test::glideVertex;

constexpr GrColor_t kBackground = 0x00204080;  // ARGB
constexpr std::array<int, 3> kBackgroundRgb = {32, 64, 128};

class GlideFirstTriangleTest : public test::GlideScreenTest {
protected:
  void Frame() {
    const test::Glide2xVertex v[3] = {glideVertex(100, 100, 255, 0, 0), glideVertex(540, 100, 0, 255, 0),
                                      glideVertex(320, 400, 0, 0, 255)};
    m_device.BufferClear(kBackground, 0, 0);
    m_device.DrawTriangle(&v[0], &v[1], &v[2]);
    m_device.BufferSwap(1);
  }

  static void ExpectTriangle(const std::array<int, 3>& centroid, const std::array<int, 3>& corner) {
    for (int channel : centroid)
      EXPECT_NEAR(85, channel, 8);
    EXPECT_EQ(kBackgroundRgb, corner);
  }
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
  const test::ScreenCapture capture = test::captureScreenShowing(
      20, 20, {uint8_t(kBackgroundRgb[0]), uint8_t(kBackgroundRgb[1]), uint8_t(kBackgroundRgb[2])});
  ASSERT_EQ(size_t(capture.width) * capture.height * 3, capture.rgb.size());
  ExpectTriangle(Rgb(capture, 320, 200), Rgb(capture, 20, 20));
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
