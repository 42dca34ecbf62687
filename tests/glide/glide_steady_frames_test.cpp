// Frames a game draws over and over, through the Glide 2.x exports linked
// into this program, in a 640x480 window on lavapipe with the validation
// layer on: once the first frames are done, what the library keeps for
// them (decoded textures, cache entries, saved states) stays as it was.
// The frames are the soak benchmark's shapes, which follow the calls of a
// game frame by frame; the benchmark measures the memory over minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "glide_soak_calls.h"
#include "glide_soak_counters.h"
#include "glide_soak_shapes.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

struct Kept {
  int64_t textures = 0;
  uint64_t cacheEntries = 0;
  uint64_t keptStates = 0;

  static Kept Now() {
    return {test::GlideLiveCacheTextures(), test::GlideCacheEntries(), test::GlideKeptStates()};
  }
};

// Long enough for every shape to come round to where it started (the
// rotating textures wrap around their region every few dozen frames).
constexpr uint64_t kFirstFrames = 80;
constexpr uint64_t kLaterFrames = 240;

class GlideSteadyFrames : public testing::TestWithParam<const char*> {};

TEST_P(GlideSteadyFrames, KeepNoMoreThanTheFirstFrames) {
  const test::ScopedEnv debug("VEXA_DEBUG", "validation");
  test::LogWatch log{"glide2x.log"};
  ASSERT_TRUE(log.available()) << "run through tools/screen-test";
  const std::string name = GetParam();
  const auto* shape = std::find_if(std::begin(test::kGlideSoakShapes), std::end(test::kGlideSoakShapes),
                                   [&](const test::GlideSoakShapeName& s) { return name == s.name; });
  ASSERT_NE(std::end(test::kGlideSoakShapes), shape);
  test::GlideSoakCalls gr;
  ASSERT_TRUE(test::BindGlideSoakCalls(nullptr, gr));

  const test::TestWindow window(WS_POPUP, 0, {0, 0, 640, 480});
  gr.GlideInit();
  gr.SstSelect(0);
  ASSERT_TRUE(gr.SstWinOpen(uintptr_t(window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz,
                            GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1));
  {
    test::GlideSoakScene scene(gr, shape->shape);
    // The most of each that the first frames kept at the end of a frame.
    Kept first;
    for (uint64_t frame = 0; frame < kFirstFrames; frame++) {
      test::TestWindow::pumpMessages();
      scene.Frame(frame, 0);
      const Kept now = Kept::Now();
      first = {std::max(first.textures, now.textures), std::max(first.cacheEntries, now.cacheEntries),
               std::max(first.keptStates, now.keptStates)};
    }
    EXPECT_LT(0, first.textures);
    for (uint64_t frame = kFirstFrames; frame < kFirstFrames + kLaterFrames; frame++) {
      test::TestWindow::pumpMessages();
      scene.Frame(frame, 0);
      const Kept now = Kept::Now();
      ASSERT_LE(now.textures, first.textures) << "frame " << frame;
      ASSERT_LE(now.cacheEntries, first.cacheEntries) << "frame " << frame;
      ASSERT_LE(now.keptStates, first.keptStates) << "frame " << frame;
    }
  }
  gr.SstWinClose();
  gr.GlideShutdown();
  for (const std::string& line : log.lines()) {
    EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
    EXPECT_EQ(std::string::npos, line.find("VUID")) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, GlideSteadyFrames, testing::Values("test22", "animated", "rotating"),
                         [](const testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
}  // namespace vexa
