// The demo program as a user runs it: 30 frames on lavapipe with the
// validation layer on, then the screen checked where its scene is known.
// The places and colours are the demo's (demo/glide2x_demo.cpp lists them).
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "support/screen_capture.h"
#include "support/win32_env.h"
#include "support/win32_process.h"
#include "util/env.h"

namespace vexa {
namespace {

using Rgb = std::array<int, 3>;

class Glide2xDemoTest : public testing::Test {
protected:
  // One run serves every check: it is the slow part.
  static void SetUpTestSuite() {
    if (!test::screenCaptureAvailable())
      return;
    test::ScopedEnv debug("VEXA_DEBUG", "validation");
    test::TempFolder folder;
    const std::string path = folder.file("frame30.rgb");
    s_exitCode = test::runHelperProgram(L"glide2x_demo", L"--frames 30 --capture " + str::tows(path.c_str()));
    s_capture = test::readFile(path);
    // tools/wine-test gives every run a fresh log folder.
    s_log = test::readFile(env::getEnvVar("TESK_LOG_PATH") + "glide2x_demo_glide2x.log");
  }

  void SetUp() override {
    ASSERT_TRUE(test::screenCaptureAvailable()) << "run through tools/screen-test";
    ASSERT_EQ(0u, s_exitCode);
    ASSERT_TRUE(s_capture);
    ASSERT_EQ(size_t(640 * 480 * 3), s_capture->size());
  }

  static Rgb At(int x, int y) {
    const size_t at = (size_t(y) * 640 + size_t(x)) * 3;
    return {uint8_t((*s_capture)[at]), uint8_t((*s_capture)[at + 1]), uint8_t((*s_capture)[at + 2])};
  }

  static void ExpectNear(const Rgb& expected, int x, int y, int tolerance) {
    const Rgb actual = At(x, y);
    for (size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(expected[c], actual[c], tolerance) << "channel " << c << " at " << x << "," << y;
  }

  // Counts the pixels of a rectangle that differ from expected(x, y) and
  // names the first few, so a wrong area reports once rather than per pixel.
  template <typename Expected>
  static void ExpectArea(const char* what, int x0, int y0, int x1, int y1, Expected&& expected) {
    int wrong = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) {
        const Rgb want = expected(x, y);
        const Rgb got = At(x, y);
        if (got != want && ++wrong <= 5)
          ADD_FAILURE() << what << " at " << x << "," << y << ": " << got[0] << "," << got[1] << "," << got[2]
                        << " instead of " << want[0] << "," << want[1] << "," << want[2];
      }
    EXPECT_EQ(0, wrong) << what << ": pixels that differ";
  }

  static inline DWORD s_exitCode = ~0u;
  static inline std::optional<std::string> s_capture;
  static inline std::optional<std::string> s_log;
};

TEST_F(Glide2xDemoTest, RuntimeLogsNoError) {
  ASSERT_TRUE(s_log);
  EXPECT_EQ(std::string::npos, s_log->find("err:")) << *s_log;
}

TEST_F(Glide2xDemoTest, ClearColourInTheCorner) {
  EXPECT_EQ((Rgb{0x18, 0x28, 0x38}), At(636, 476));
  EXPECT_EQ((Rgb{0x18, 0x28, 0x38}), At(3, 476));
}

TEST_F(Glide2xDemoTest, NearSquareHidesTheFarOneDrawnAfterIt) {
  ExpectNear({255, 224, 0}, 160, 380, 1);  // both squares cover it
  ExpectNear({0, 192, 64}, 240, 440, 1);   // the far one alone
}

TEST_F(Glide2xDemoTest, FarBarFoggedToTheFogColour) {
  ExpectNear({0x60, 0x70, 0x80}, 490, 290, 6);
}

TEST_F(Glide2xDemoTest, VeilMixesWithWhatIsBehindIt) {
  // Half of the blue veil, half of the red bar or the background.
  ExpectNear({127, 0, 128}, 490, 390, 3);
  ExpectNear({12, 20, 156}, 490, 440, 3);
  ExpectNear({255, 0, 0}, 400, 390, 1);
}

TEST_F(Glide2xDemoTest, PaletteTexelsReachTheScreenAsThePaletteHoldsThem) {
  // The 8x8 checker of palette indices on the square at 40..200, one texel
  // to 20 pixels, tinted by white: each texel's inner 14x14 pixels, away
  // from the edges where point sampling and snapping decide.
  const Rgb palette[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}};
  for (int ty = 0; ty < 8; ++ty)
    for (int tx = 0; tx < 8; ++tx) {
      const Rgb texel = palette[(tx + ty) % 2 + 2 * ((tx / 4 + ty / 4) % 2)];
      const int x0 = 40 + tx * 20 + 3, y0 = 40 + ty * 20 + 3;
      ExpectArea("palette texel", x0, y0, x0 + 14, y0 + 14, [&](int, int) { return texel; });
    }
}

TEST_F(Glide2xDemoTest, LfbPanelIsOnScreenPixelForPixel) {
  // grLfbWriteRegion's 8888 panel at (560, 8), 64x32: red from the column,
  // green from the row, blue from an 8x8 checker.
  ExpectArea("LFB panel", 560, 8, 624, 40, [](int x, int y) {
    const int px = x - 560, py = y - 8;
    return Rgb{px * 4, py * 8, (px / 8 + py / 8) % 2 ? 0xF0 : 0x10};
  });
  // The clear colour right beside it: the panel covers nothing more.
  EXPECT_EQ((Rgb{0x18, 0x28, 0x38}), At(559, 20));
  EXPECT_EQ((Rgb{0x18, 0x28, 0x38}), At(600, 40));
}

}  // namespace
}  // namespace vexa
