// A game calling glide3x.dll from two threads with glide.multithread on: one
// thread changes the vertex layout while the other restores saved states or
// draws, many rounds, on lavapipe with the validation layer on. A program of
// its own: the options are read once, by the process's first device.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include "glide3x_entry.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using namespace test;

using SaveFn = void __stdcall(void*);
using StateFn = void __stdcall(const void*);

constexpr uint32_t kGlideStateSize = 6;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

// A saved state, in a buffer of the size the library asks for.
std::vector<uint8_t> SaveState() {
  int32_t size = 0;
  Entry<GetFn>("grGet")(kGlideStateSize, sizeof(size), &size);
  std::vector<uint8_t> state(static_cast<size_t>(size));
  Entry<SaveFn>("grGlideGetState")(state.data());
  return state;
}

class Glide3xMultithread : public testing::Test {
protected:
  Glide3xMultithread() : m_config("VEXA_CONFIG", "glide.multithread=true") {}

  void SetUp() override {
    ASSERT_TRUE(Glide3x().loaded());
    Entry<VoidFn>("grGlideInit")();
    ASSERT_NE(0u, Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(m_window.handle()), 7, 0, 0, 0, 2, 1));
    Entry<LayoutFn>("grVertexLayout")(kParamXY, 0, kEnable);
    // A red constant colour: local constant scaled by one.
    Entry<Int5Fn>("grColorCombine")(3, 8, 1, 2, 0);
    Entry<ColorFn>("grConstantColorValue")(0xFFFF0000);
  }

  void TearDown() override { Entry<VoidFn>("grGlideShutdown")(); }

  // A triangle pointing down from the top of a square of `size` at (x, y).
  static void DrawTriangle(float x, float y, float size) {
    // Room behind the depth for the parameters a draw may leave unused.
    struct Vertex {
      float x, y, z, unused[2];
    };
    const Vertex triangle[3] = {{x, y, 0, {}}, {x + size, y, 0, {}}, {x + size / 2, y + size, 0, {}}};
    Entry<ArrayFn>("grDrawVertexArrayContiguous")(kTriangles, 3, triangle, sizeof(Vertex));
  }

  // Draws a triangle around (200, 200) over a cleared back buffer and reads
  // that pixel back.
  static uint16_t DrawAndReadBack() {
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0);
    DrawTriangle(100, 100, 200);
    uint16_t pixel = 0;
    EXPECT_NE(0, Entry<ReadRegionFn>("grLfbReadRegion")(kBackBuffer, 200, 180, 1, 1, 2, &pixel));
    return pixel;
  }

  test::ScopedEnv m_config;
  test::TestWindow m_window;
};

// Restoring a state copies its whole vertex layout; a layout change on the
// other thread must not rebuild the same layout meanwhile. Each restore
// drops the parameters the other thread adds again.
TEST_F(Glide3xMultithread, LayoutChangesBesideRestoresOfSavedStates) {
  const std::vector<uint8_t> plain = SaveState();
  for (const uint32_t param : {kParamZ, kParamW, kParamA, kParamRGB, kParamST0})
    Entry<LayoutFn>("grVertexLayout")(param, int32_t(4 * param + 8), kEnable);
  const std::vector<uint8_t> rich = SaveState();

  std::atomic<bool> changed = false;
  std::thread restorer([&] {
    while (!changed.load()) {
      Entry<StateFn>("grGlideSetState")(plain.data());
      Entry<StateFn>("grGlideSetState")(rich.data());
    }
  });
  constexpr int kRounds = 20000;
  for (int i = 0; i < kRounds; i++) {
    for (const uint32_t param : {kParamFogExt, kParamZ, kParamRGB, kParamST1, kParamQ0, kParamQ1})
      Entry<LayoutFn>("grVertexLayout")(param, int32_t(4 * param + 8), i & 1 ? kEnable : kDisable);
  }
  changed = true;
  restorer.join();

  // What the restores left still draws.
  Entry<StateFn>("grGlideSetState")(plain.data());
  EXPECT_EQ(kRed, DrawAndReadBack());
}

// Draws read the layout whole while the other thread turns a parameter the
// picture does not use on and off: the depth, with the depth buffer off;
// those behind it in the attribute list, which the constant colour leaves
// unused too, move by one place each time, and the stride stays. Each round
// draws a grid of triangles, one draw each, and reads every one back.
TEST_F(Glide3xMultithread, DrawsBesideLayoutChangesReadTheWholeLayout) {
  for (const uint32_t param : {kParamQ, kParamA, kParamRGB, kParamPARGB, kParamST0, kParamST1, kParamST2, kParamQ0,
                               kParamQ1, kParamQ2, kParamFogExt})
    Entry<LayoutFn>("grVertexLayout")(param, 8, kEnable);
  std::atomic<bool> drawn = false;
  std::thread changer([&] {
    for (uint32_t i = 0; !drawn.load(); i++)
      Entry<LayoutFn>("grVertexLayout")(kParamZ, 8, i & 1 ? kEnable : kDisable);
  });
  constexpr int kRounds = 60;
  constexpr uint32_t kCell = 20;
  constexpr uint32_t kColumns = kWidth / kCell;
  constexpr uint32_t kRows = kHeight / kCell;
  std::vector<uint16_t> pixels(kWidth * kHeight);
  int wrong = 0;
  for (int i = 0; i < kRounds; i++) {
    Entry<ClearFn>("grBufferClear")(kBackdrop, 0, 0);
    for (uint32_t cell = 0; cell < kColumns * kRows; cell++)
      DrawTriangle(float(cell % kColumns * kCell), float(cell / kColumns * kCell), float(kCell));
    EXPECT_NE(0, Entry<ReadRegionFn>("grLfbReadRegion")(kBackBuffer, 0, 0, kWidth, kHeight, kWidth * 2,
                                                         pixels.data()));
    for (uint32_t cell = 0; cell < kColumns * kRows; cell++) {
      const uint32_t x = cell % kColumns * kCell + kCell / 2;
      const uint32_t y = cell / kColumns * kCell + kCell / 3;
      wrong += pixels[y * kWidth + x] != kRed;
    }
  }
  drawn = true;
  changer.join();
  EXPECT_EQ(0, wrong) << "of " << kRounds * kColumns * kRows << " triangles";
}

// A game asks grSelectContext on one thread (3dfx's tlib from its window
// procedure) while another draws and then closes the output: each answer is
// FXTRUE while the output is open, and every one asked after the close
// returned is FXFALSE.
TEST_F(Glide3xMultithread, SelectContextBesideDrawsAndTheClose) {
  using SelectContextFn = int32_t __stdcall(uint32_t);
  using WinCloseFn = int32_t __stdcall(uint32_t);
  SelectContextFn* select = Entry<SelectContextFn>("grSelectContext");
  constexpr uint32_t kContext = 1;  // what grSstWinOpen answered
  std::atomic<bool> closing = false;
  std::atomic<bool> closed = false;
  int wrongWhileOpen = 0;
  int afterClose = 0;
  int trueAfterClose = 0;
  std::thread asker([&] {
    while (afterClose < 100) {
      const bool wasClosed = closed.load();
      const int32_t answer = select(kContext);
      if (wasClosed) {
        afterClose++;
        trueAfterClose += answer != 0;
      } else if (!closing.load()) {
        wrongWhileOpen += answer != 1;
      }
    }
  });
  for (int i = 0; i < 20; i++)
    EXPECT_EQ(kRed, DrawAndReadBack());
  closing = true;
  EXPECT_EQ(1, Entry<WinCloseFn>("grSstWinClose")(kContext));
  closed = true;
  asker.join();
  EXPECT_EQ(0, wrongWhileOpen);
  EXPECT_EQ(0, trueAfterClose) << "of " << afterClose;
}

}  // namespace
}  // namespace vexa
