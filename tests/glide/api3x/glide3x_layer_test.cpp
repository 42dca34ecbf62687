// The 3.x entry points linked into the test program with a device on
// lavapipe (validation on), so what they leave in the device's state can be
// read directly.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <thread>

#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

GLIDE3X_ENTRY void glide3x_grGlideInit();
GLIDE2X_ENTRY void grGlideShutdown();
GLIDE3X_ENTRY void glide3x_grDepthBiasLevel(FxI32 level);
GLIDE3X_ENTRY void glide3x_grTexSource(GrChipID_t tmu, FxU32 startAddress, FxU32 evenOdd, GrTexInfo* info);
GLIDE3X_ENTRY FxBool glide3x_grTexDownloadMipMapLevelPartial(GrChipID_t tmu, FxU32 startAddress, GrLOD_t thisLod,
                                                             GrLOD_t largeLod, GrAspectRatio_t aspect,
                                                             GrTextureFormat_t format, FxU32 evenOdd, void* data,
                                                             FxI32 firstRow, FxI32 lastRow);
GLIDE3X_ENTRY GrContext_t glide3x_grSstWinOpen(FxWindowHandle window, GrScreenResolution_t resolution,
                                               GrScreenRefresh_t refresh, GrColorFormat_t colorFormat,
                                               GrOriginLocation_t origin, FxI32 colorBuffers, FxI32 auxBuffers);
GLIDE3X_ENTRY FxBool glide3x_grSstWinClose(GrContext_t context);
GLIDE3X_ENTRY void glide3x_grBufferClear(GrColor_t color, FxU32 alpha, FxU32 depth);
GLIDE2X_ENTRY void grBufferSwap(FxI32 interval);
GLIDE2X_ENTRY FxBool grLfbReadRegion(GrBuffer_t buffer, FxU32 x, FxU32 y, FxU32 width, FxU32 height,
                                     FxU32 dstStride, void* dst);
GLIDE3X_ENTRY void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode);
GLIDE3X_ENTRY void grGlideGetVertexLayout(void* layout);
GLIDE3X_ENTRY void grGlideSetVertexLayout(const void* layout);
GLIDE3X_ENTRY void grViewport(FxI32 x, FxI32 y, FxI32 width, FxI32 height);
GLIDE3X_ENTRY FxU32 grGet(FxU32 pname, FxU32 plength, FxI32* params);
GLIDE3X_ENTRY const char* grGetString(FxU32 pname);

namespace vexa {
namespace {

class Glide3xLayer : public testing::Test {
protected:
  Glide3xLayer() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
    glide3x_grGlideInit();
    device = Glide2xSlot().Get();
    ASSERT_NE(nullptr, device);
  }

  void TearDown() override {
    Glide2xSlot().Destroy();
    for (const std::string& line : m_log.lines()) {
      if (line.find(kNoWindow) == std::string::npos) {
        EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
      }
    }
  }

  static constexpr const char* kNoWindow = "err:   grSstWinOpen: no window to open the output on";

  const GlideVertexLayout& Layout() const { return device->StateMachine().State().vertexLayout; }

  int32_t Get(uint32_t pname) {
    int32_t value = 0x55555555;
    grGet(pname, 4, &value);
    return value;
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log{"glide3x_layer_test.log"};
  GlideDevice* device = nullptr;
};

// Games that enable only Z or colour rely on XY at offset 0, from the start
// and again after a state reset.
TEST_F(Glide3xLayer, InitEntersOnlyXYAndKeepsTheDevice) {
  const auto onlyXY = [this] {
    EXPECT_TRUE(Layout().IsEnabled(GR_PARAM_XY));
    EXPECT_EQ(0, Layout().offsets.at(GR_PARAM_XY));
    EXPECT_EQ(8u, Layout().stride);
    EXPECT_EQ(1u, Layout().offsets.size());
  };
  onlyXY();
  glide3x_grGlideInit();
  EXPECT_EQ(device, Glide2xSlot().Get());

  grVertexLayout(GR_PARAM_XY, 4, 1);
  grVertexLayout(GR_PARAM_Z, 12, 1);
  EXPECT_EQ(4, Layout().offsets.at(GR_PARAM_XY));
  grGlideShutdown();
  glide3x_grGlideInit();
  device = Glide2xSlot().Get();
  ASSERT_NE(nullptr, device);
  onlyXY();
}

// The export takes offset before mode, the device mode before offset.
TEST_F(Glide3xLayer, VertexLayoutPassesModeAndOffsetInTheDeviceOrder) {
  grVertexLayout(GR_PARAM_XY, 0, 1);
  grVertexLayout(GR_PARAM_A, 28, 1);
  EXPECT_TRUE(Layout().IsEnabled(GR_PARAM_A));
  EXPECT_EQ(28, Layout().offsets.at(GR_PARAM_A));
  grVertexLayout(GR_PARAM_A, 28, 0);
  EXPECT_FALSE(Layout().IsEnabled(GR_PARAM_A));
}

TEST_F(Glide3xLayer, SavedLayoutComesBackAndUnknownHandlesWarnOnce) {
  grVertexLayout(GR_PARAM_XY, 0, 1);
  std::array<uint8_t, GlideStateMachine::kVertexLayoutSize> saved = {};
  grGlideGetVertexLayout(saved.data());
  const GlideVertexLayout before = Layout();

  grVertexLayout(GR_PARAM_A, 8, 1);
  ASSERT_NE(before, Layout());
  grGlideSetVertexLayout(saved.data());
  EXPECT_EQ(before, Layout());

  grVertexLayout(GR_PARAM_A, 8, 1);
  const GlideVertexLayout changed = Layout();
  std::array<uint8_t, GlideStateMachine::kVertexLayoutSize> unknown;
  unknown.fill(0xEE);
  grGlideSetVertexLayout(unknown.data());
  grGlideSetVertexLayout(unknown.data());
  grGlideSetVertexLayout(nullptr);
  EXPECT_EQ(changed, Layout());
  EXPECT_EQ(1u, m_log.count("warn:  grGlideSetVertexLayout: unknown layout handle"));
}

// The default 3.x board, a Voodoo 4 4500: two TMUs of 16 MB, unified memory.
TEST_F(Glide3xLayer, GetAnswersFromTheBoard) {
  EXPECT_EQ(684, Get(6));
  EXPECT_EQ(56, Get(7));
  EXPECT_EQ(2048, Get(10));
  EXPECT_EQ(0, Get(12));
  EXPECT_EQ(33554432, Get(13));
  EXPECT_EQ(33554432, Get(14));
  EXPECT_EQ(1, Get(15));
  EXPECT_EQ(2, Get(19));
  EXPECT_EQ(1, Get(21));
  EXPECT_EQ(1, Get(22));
  EXPECT_EQ(0, Get(35));
  grViewport(1, 2, 300, 200);
  std::array<int32_t, 4> viewport = {};
  EXPECT_EQ(16u, grGet(38, 16, viewport.data()));
  EXPECT_EQ((std::array<int32_t, 4>{1, 2, 300, 200}), viewport);
  EXPECT_STREQ("Voodoo 4 4500", grGetString(0xA1));
}

TEST_F(Glide3xLayer, ArgumentsKeepTheir3xForm) {
  // A bias beyond 16 bits reaches the device whole.
  glide3x_grDepthBiasLevel(0x12345);
  EXPECT_EQ(0x12345, device->StateMachine().State().depthBias);

  // Log2 codes go to the TMU unchanged.
  GrTexInfo info = {.smallLod = 0, .largeLod = 8, .aspectRatio = -3, .format = 0xA, .data = nullptr};
  glide3x_grTexSource(1, 0x1000, 3, &info);
  const GlideTMUMetadata& source = device->StateMachine().State().texSource[1];
  EXPECT_EQ(0, source.smallLod);
  EXPECT_EQ(8, source.largeLod);
  EXPECT_EQ(-3, source.aspect);
  EXPECT_EQ(0x1000u, source.startAddress);
}

constexpr GrScreenResolution_t kVga = 7;

// No window handle: the output goes to the game's active window, which
// also gets the keyboard.
TEST_F(Glide3xLayer, OutputOpensOnTheActiveWindowAndFocusesIt) {
  test::TestWindow window;
  SetActiveWindow(window.handle());
  SetFocus(nullptr);
  ASSERT_EQ(window.handle(), GetActiveWindow());
  EXPECT_EQ(1u, glide3x_grSstWinOpen(0, kVga, 0, 0, 0, 2, 1));
  EXPECT_EQ(window.handle(), GetFocus());
  EXPECT_NE(nullptr, device->SwapChain());
  EXPECT_EQ(0, glide3x_grSstWinClose(2));
  EXPECT_EQ(1, glide3x_grSstWinClose(1));
  Glide2xSlot().Destroy();
}

// A game that has just shown its window may open before Windows activates
// it: its only visible window is the one. Without a window, or with two to
// choose from, the open is refused and an open output stays as it was.
TEST_F(Glide3xLayer, NullWindowFallsBackToTheOnlyVisibleWindow) {
  ASSERT_EQ(nullptr, GetActiveWindow());
  EXPECT_EQ(0u, glide3x_grSstWinOpen(0, kVga, 0, 0, 0, 2, 1));
  EXPECT_EQ(nullptr, device->SwapChain());
  EXPECT_EQ(1u, m_log.count(kNoWindow));

  test::TestWindow game(WS_OVERLAPPEDWINDOW, 0, test::TestWindow::kDefaultRect, test::TestWindow::Show::Inactive);
  ASSERT_EQ(nullptr, GetActiveWindow());
  EXPECT_EQ(1u, glide3x_grSstWinOpen(0, kVga, 0, 0, 0, 2, 1));
  GlideSwapChain* opened = device->SwapChain();
  ASSERT_NE(nullptr, opened);
  EXPECT_EQ(game.handle(), GetFocus());

  // A thread of the game with no window, then with two, refuses: the
  // active window and the visible ones are each thread's own.
  std::thread([&] {
    EXPECT_EQ(0u, glide3x_grSstWinOpen(0, kVga, 0, 0, 0, 2, 1));
    const test::TestWindow first(WS_OVERLAPPEDWINDOW, 0, test::TestWindow::kDefaultRect,
                                 test::TestWindow::Show::Inactive);
    const test::TestWindow second(WS_OVERLAPPEDWINDOW, 0, test::TestWindow::kDefaultRect,
                                  test::TestWindow::Show::Inactive);
    ASSERT_EQ(nullptr, GetActiveWindow());
    EXPECT_EQ(0u, glide3x_grSstWinOpen(0, kVga, 0, 0, 0, 2, 1));
  }).join();
  EXPECT_EQ(opened, device->SwapChain());
  EXPECT_EQ(3u, m_log.count(kNoWindow));
  EXPECT_EQ(1, glide3x_grSstWinClose(1));
  // The swap chain goes before its window: Wine's surface of a destroyed
  // window cannot be taken down again.
  Glide2xSlot().Destroy();
}

// Closing lets the output go, the device stays: a game whose window is gone
// before it closes, and one that closes first, both end clean (the
// fixture fails on any error line), and a new output on a new window
// draws and reads back.
TEST_F(Glide3xLayer, ClosingLetsTheOutputGoWhicheverGoesFirst) {
  constexpr uint32_t kRed565 = 0xF800;
  const auto drawRedAndReadBack = [] {
    glide3x_grBufferClear(0xFFFF0000u, 0xFF, 0);
    uint16_t pixel = 0;
    EXPECT_EQ(1, grLfbReadRegion(1, 320, 240, 1, 1, 2, &pixel));
    return uint32_t(pixel);
  };
  {
    test::TestWindow first;
    ASSERT_EQ(1u, glide3x_grSstWinOpen(reinterpret_cast<FxWindowHandle>(first.handle()), kVga, 0, 0, 0, 2, 1));
    EXPECT_EQ(kRed565, drawRedAndReadBack());
    for (int frame = 0; frame < 3; frame++)
      grBufferSwap(1);
  }
  EXPECT_EQ(1, glide3x_grSstWinClose(1));
  EXPECT_EQ(nullptr, device->SwapChain());
  EXPECT_EQ(device, Glide2xSlot().Get());

  test::TestWindow second;
  ASSERT_EQ(1u, glide3x_grSstWinOpen(reinterpret_cast<FxWindowHandle>(second.handle()), kVga, 0, 0, 0, 2, 1));
  ASSERT_NE(nullptr, device->SwapChain());
  EXPECT_EQ(second.handle(), device->SwapChain()->Window());
  EXPECT_EQ(kRed565, drawRedAndReadBack());
  grBufferSwap(1);
  // grGlideShutdown closes the output too, before the window goes.
  grGlideShutdown();
  EXPECT_EQ(nullptr, device->SwapChain());
  EXPECT_EQ(device, Glide2xSlot().Get());
}

TEST_F(Glide3xLayer, ContextHandleAndTMUChecks) {
  EXPECT_EQ(0, glide3x_grSstWinClose(2));
  EXPECT_EQ(1, glide3x_grSstWinClose(1));
  uint16_t texels[4] = {};
  // The partial download answers whether the TMU exists.
  EXPECT_EQ(1, glide3x_grTexDownloadMipMapLevelPartial(1, 0, 1, 1, 0, 0xA, 3, texels, 0, 1));
  EXPECT_EQ(0, glide3x_grTexDownloadMipMapLevelPartial(2, 0, 1, 1, 0, 0xA, 3, texels, 0, 1));
  EXPECT_EQ(0, glide3x_grTexDownloadMipMapLevelPartial(0, 0, 1, 1, 0, 0xA, 3, nullptr, 0, 1));
}

}  // namespace
}  // namespace vexa
