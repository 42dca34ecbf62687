// What a draw records into a window's buffers, command by command: the
// dirty Glide state in one fixed order, and the options that leave out
// clears and depth. The options are read once per process, so the option
// tests run again under VEXA_CONFIG (tests/glide/CMakeLists.txt) and check
// whichever behaviour the run's configuration asks for.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "glide/glide_state.h"
#include "glide_recorded_names.h"
#include "glide_screen_fixture.h"
#include "util/env.h"

namespace vexa {
namespace {

using test::glideVertex;

constexpr GrColor_t kBackground = 0x00204080;  // ARGB
constexpr std::array<int, 3> kBackgroundRgb = {32, 64, 128};

class GlideDrawOrderTest : public test::GlideScreenTest {
protected:
  // A triangle over the centre of the screen at depth ooz.
  void Triangle(float ooz = 0.0f) {
    const test::Glide2xVertex v[3] = {glideVertex(100, 100, 255, 0, 0, ooz), glideVertex(540, 100, 0, 255, 0, ooz),
                                      glideVertex(320, 400, 0, 0, 255, ooz)};
    m_device.DrawTriangle(&v[0], &v[1], &v[2]);
  }

  // Whether the run's configuration sets `option` to True.
  static bool Configured(const std::string& option) {
    return env::getEnvVar("VEXA_CONFIG").find(option + "=True") != std::string::npos;
  }
};

TEST_F(GlideDrawOrderTest, DirtyStepsRecordInOneFixedOrder) {
  Triangle();
  struct Case {
    const char* name;
    void (*change)(GlideStateMachine&);
    std::vector<std::string> recorded;
  };
  const Case cases[] = {
      {"everything dirty",
       [](GlideStateMachine& s) { s.MarkDirty(GlideDirtyFlag::All); },
       {"vertex layout", "rasterizer", "viewport and scissor", "blend", "render targets", "specialisation",
        "constant range", "depth", "fixed function", "shared push data", "pixel push data", "draw"}},
      // Set in the reverse order: the draw still records its own.
      {"four setters",
       [](GlideStateMachine& s) {
         s.SetDepthFunction(3);
         s.SetFogMode(1);
         s.SetBlendFunction(1, 5, 4, 0);
         s.SetCullMode(2);
       },
       {"rasterizer", "blend", "specialisation", "depth", "fixed function", "draw"}},
  };
  for (const Case& c : cases) {
    c.change(state());
    EXPECT_EQ(c.recorded, test::recordedNames(m_device, [&] { Triangle(); })) << c.name;
  }
  // Another draw mode puts its topology first.
  state().MarkDirty(GlideDirtyFlag::Rasterizer);
  const test::Glide2xVertex point = glideVertex(10, 10, 255, 255, 255);
  EXPECT_EQ((std::vector<std::string>{"topology", "rasterizer", "fixed function", "draw"}),
            test::recordedNames(m_device, [&] { m_device.DrawPoint(&point); }));
}

// glide.hackNoClears: grBufferClear does nothing at all.
TEST_F(GlideDrawOrderTest, BufferClearFollowsHackNoClears) {
  const bool noClears = m_device.Options().hackNoClears;
  ASSERT_EQ(Configured("glide.hackNoClears"), noClears);
  state().SetDepthBufferMode(1);
  const std::vector<std::string> recorded =
      test::recordedNames(m_device, [&] { m_device.BufferClear(0x00FF0000, 0, 0); });
  EXPECT_EQ(noClears ? 0u : 2u, recorded.size());  // colour and depth
  // The new buffer stays black without clears.
  const std::array<int, 3> expected = noClears ? std::array<int, 3>{0, 0, 0} : std::array<int, 3>{255, 0, 0};
  EXPECT_EQ(expected, Rgb(ReadBuffer(GlideSwapChain::BackBuffer), 320, 240));
}

// glide.hackNoDepth: no depth attachment, no depth command and no depth
// clear; the depth step still clears its dirty bit.
TEST_F(GlideDrawOrderTest, DepthFollowsHackNoDepth) {
  const bool noDepth = m_device.Options().hackNoDepth;
  ASSERT_EQ(Configured("glide.hackNoDepth"), noDepth);
  state().SetDepthBufferMode(1);  // Z buffering
  state().SetDepthFunction(1);    // less
  const std::vector<std::string> recorded = test::recordedNames(m_device, [&] { Triangle(); });
  EXPECT_EQ(noDepth ? 0u : 1u, test::countOf(recorded, "depth"));
  EXPECT_EQ(0u, state().Dirty() & GlideDirtyFlag::Depth);

  VkFormat depthFormat = VK_FORMAT_MAX_ENUM;
  m_device.Record([&depthFormat](VexaContext* context) {
    depthFormat = context->boundState().graphicsState.rtFormats.depthFormat();
  });
  m_device.SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  EXPECT_EQ(noDepth, depthFormat == VK_FORMAT_UNDEFINED) << depthFormat;

  // A depth clear of 0 hides a triangle halfway back only with depth.
  struct Case {
    FxU32 depth;
    bool shown;
  };
  for (const Case c : {Case{0, noDepth}, Case{0xFFFF, true}}) {
    m_device.BufferClear(kBackground, 0, c.depth);
    Triangle(32768.0f);
    const std::vector<uint32_t> back = ReadBuffer(GlideSwapChain::BackBuffer);
    EXPECT_EQ(c.shown, Rgb(back, 320, 200) != kBackgroundRgb) << c.depth;
  }
}

}  // namespace
}  // namespace vexa
