// The 1.x entry points linked into the test program with a device on
// lavapipe (validation on), so what they leave in the device's state can be
// read directly.
#include <gtest/gtest.h>

#include <string>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

GLIDE2X_ENTRY void glide1x_grGlideInit();
GLIDE2X_ENTRY void grLfbBegin();
GLIDE2X_ENTRY void* grLfbGetReadPtr(GrBuffer_t buffer);
GLIDE2X_ENTRY FxBool grSstOpen(GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                               GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 unused,
                               FxI32 colorBuffers);

namespace vexa {
namespace {

class Glide1xLayer : public testing::Test {
protected:
  Glide1xLayer() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override { ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH"; }

  void TearDown() override {
    Glide2xSlot().Destroy();
    for (const std::string& line : m_log.lines()) {
      if (line.find(kNoWindow) == std::string::npos) {
        EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      }
    }
  }

  static constexpr const char* kNoWindow = "err:   grSstOpen: no window to open the output on";

  test::ScopedEnv m_debug;
  test::LogWatch m_log{"glide1x_layer_test.log"};
};

// The vertex record of 1.x games, in window coordinates, entered again by
// every grGlideInit on the device the first one made.
TEST_F(Glide1xLayer, InitEntersTheVertexRecordEachTime) {
  struct Param {
    uint32_t code;
    int32_t offset;
  };
  const Param record[] = {{GR_PARAM_XY, 0}, {GR_PARAM_RGB, 12}, {GR_PARAM_Z, 24}, {GR_PARAM_A, 28}, {GR_PARAM_W, 32},
                          {GR_PARAM_ST0, 36}, {GR_PARAM_Q0, 44}, {GR_PARAM_ST1, 48}, {GR_PARAM_Q1, 56}};
  glide1x_grGlideInit();
  GlideDevice* device = Glide2xSlot().Get();
  ASSERT_NE(nullptr, device);
  EXPECT_EQ(GLIDEAPI::Glide1x, device->Api());
  GlideStateMachine& state = device->StateMachine();
  state.SetCoordinateSpace(1);
  state.SetVertexLayoutParam(GR_PARAM_A, 0, 28);

  glide1x_grGlideInit();
  EXPECT_EQ(device, Glide2xSlot().Get());
  EXPECT_EQ(0, state.State().coordinateSpace);
  const GlideVertexLayout& layout = state.State().vertexLayout;
  for (const Param& p : record) {
    EXPECT_TRUE(layout.IsEnabled(p.code)) << p.code;
    EXPECT_EQ(p.offset, layout.offsets.at(p.code)) << p.code;
  }
  EXPECT_EQ(60u, layout.stride);
}

// 1.x names no window: the output goes to the active one, else to the only
// visible one (a game's window not activated yet), never with an aux
// buffer; no window means no output.
TEST_F(Glide1xLayer, OutputOpensOnTheGamesWindow) {
  constexpr GrScreenResolution_t kVga = 7;
  glide1x_grGlideInit();
  EXPECT_EQ(0, grSstOpen(kVga, 0, 0, 0, 0, 2));
  EXPECT_EQ(1u, m_log.count(kNoWindow));
  EXPECT_EQ(nullptr, Glide2xSlot().Get()->SwapChain());

  test::TestWindow game(WS_OVERLAPPEDWINDOW, 0, test::TestWindow::kDefaultRect, test::TestWindow::Show::Inactive);
  ASSERT_EQ(nullptr, GetActiveWindow());
  // A fifth argument of any value is not used.
  EXPECT_EQ(1, grSstOpen(kVga, 0, 0, 0, 0x7FFFFFFF, 2));
  EXPECT_NE(nullptr, Glide2xSlot().Get()->SwapChain());

  // The active window wins over another visible one.
  test::TestWindow other;
  SetActiveWindow(other.handle());
  ASSERT_EQ(other.handle(), GetActiveWindow());
  EXPECT_EQ(1, grSstOpen(kVga, 0, 0, 0, 0, 2));
  EXPECT_EQ(1u, m_log.count(kNoWindow));
  // The swap chain goes before its window: Wine's surface of a destroyed
  // window cannot be taken down again.
  Glide2xSlot().Destroy();
}

// Without an open output no buffer can be locked, begun or not.
TEST_F(Glide1xLayer, PointersNeedAnOutput) {
  glide1x_grGlideInit();
  EXPECT_EQ(nullptr, grLfbGetReadPtr(1));
  grLfbBegin();
  EXPECT_EQ(nullptr, grLfbGetReadPtr(1));
}

}  // namespace
}  // namespace vexa
