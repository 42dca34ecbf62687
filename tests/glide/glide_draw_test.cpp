// Draws, their state preparation and the clear commands of the Glide device
// on lavapipe with the validation layer on: what each draw records, and
// the pixels the fixed-function shaders leave in render targets of the
// test's own.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>
#include <string>

#include "backend/pipelines/worker_wait.h"
#include "glide_draw_pixels_fixture.h"

namespace vexa {
namespace {

using test::Glide2xVertex;
using test::glideVertex;

using test::GlideDrawPixelsTest;
using test::GlideDrawTest;

const Glide2xVertex kTriangle[3] = {glideVertex(100, 100, 255, 0, 0), glideVertex(540, 100, 0, 255, 0),
                                    glideVertex(320, 400, 0, 0, 255)};

TEST_F(GlideDrawTest, UnchangedStateRecordsTheFixedFunctionCommandAndTheDraw) {
  Triangle(kTriangle);
  EXPECT_EQ(2000u, CommandsOf([&] {
              for (int i = 0; i < 1000; i++)
                Triangle(kTriangle);
            }));

  // A null vertex records nothing, state included.
  state().SetCullMode(1);
  const uint32_t dirty = state().Dirty();
  EXPECT_EQ(0u, CommandsOf([&] { device().DrawTriangle(&kTriangle[0], nullptr, &kTriangle[2]); }));
  EXPECT_EQ(0u, CommandsOf([&] { device().DrawPoint(nullptr); }));
  EXPECT_EQ(0u, CommandsOf([&] { device().DrawLine(&kTriangle[0], nullptr); }));
  EXPECT_EQ(0u, CommandsOf([&] {
              device().DrawVertexArrayIndexed(glide3x::GR_POLYGON, 3, kTriangle, nullptr, 0);
            }));
  EXPECT_EQ(dirty, state().Dirty());
}

// Runs of vertices that follow each other in the game's memory are copied
// together; whatever the runs, the staging slice holds the vertices in draw
// order.
TEST_F(GlideDrawTest, DrawnVerticesReachTheStagingSliceInDrawOrder) {
  Glide2xVertex vertices[4];
  for (int i = 0; i < 4; i++)
    vertices[i] = glideVertex(float(10 * i), float(20 * i), float(i), 0, 0);
  const uint32_t indices[] = {0, 1, 3, 2, 3, 3};
  auto staged = [&](uint32_t count) {
    const VexaStagingBuffer<VexaDevice>& staging = device().StagingBuffer();
    const VkDeviceSize size = count * sizeof(Glide2xVertex);
    const auto* bytes = static_cast<const uint8_t*>(staging.currentBuffer()->mapAddress()) + staging.offset() -
                        ((size + 255) & ~VkDeviceSize(255));
    return std::vector<uint8_t>(bytes, bytes + size);
  };
  auto expected = [&](std::initializer_list<uint32_t> order) {
    std::vector<uint8_t> bytes;
    for (uint32_t k : order) {
      const auto* vertex = reinterpret_cast<const uint8_t*>(&vertices[k]);
      bytes.insert(bytes.end(), vertex, vertex + sizeof(Glide2xVertex));
    }
    return bytes;
  };

  device().DrawVertexArrayIndexed(glide3x::GR_POINTS, 6, vertices, indices, 0);
  EXPECT_EQ(expected({0, 1, 3, 2, 3, 3}), staged(6));
  device().DrawVertexArrayContiguous(glide3x::GR_POINTS, 4, vertices, 0);
  EXPECT_EQ(expected({0, 1, 2, 3}), staged(4));
  device().DrawTriangle(&vertices[2], &vertices[3], &vertices[0]);
  EXPECT_EQ(expected({2, 3, 0}), staged(3));
}

TEST_F(GlideDrawTest, OneStateChangeRecordsItsOwnCommandBeforeTheDraw) {
  Triangle(kTriangle);
  struct Case {
    const char* name;
    void (*change)(GlideStateMachine&);
  };
  const Case cases[] = {
      {"cull mode", [](GlideStateMachine& s) { s.SetCullMode(2); }},
      {"blend", [](GlideStateMachine& s) { s.SetBlendFunction(1, 5, 4, 0); }},
      {"depth function", [](GlideStateMachine& s) { s.SetDepthFunction(3); }},
      {"clip window", [](GlideStateMachine& s) { s.SetClipWindow(0, 0, 10, 10); }},
      {"chroma-key mode", [](GlideStateMachine& s) { s.SetChromakeyMode(1); }},
      {"fog mode", [](GlideStateMachine& s) { s.SetFogMode(1); }},
  };
  for (const Case& c : cases) {
    c.change(state());
    EXPECT_EQ(3u, CommandsOf([&] { Triangle(kTriangle); })) << c.name;
    EXPECT_EQ(2u, CommandsOf([&] { Triangle(kTriangle); })) << c.name;
  }
  // Alternating draw modes record their topology each time.
  EXPECT_EQ(3u, CommandsOf([&] { device().DrawPoint(&kTriangle[0]); }));
  EXPECT_EQ(3u, CommandsOf([&] { Triangle(kTriangle); }));
}

TEST_F(GlideDrawTest, VertexCountsAndSizes) {
  Triangle(kTriangle);
  // Nothing for a negative count; a count of 0 still prepares and draws.
  EXPECT_EQ(0u, CommandsOf([&] {
              device().DrawVertexArrayContiguous(glide3x::GR_POLYGON, -3, kTriangle, 0);
            }));
  EXPECT_EQ(3u, CommandsOf([&] {
              device().DrawVertexArrayContiguous(glide3x::GR_POLYGON, 0, kTriangle, 0);
            }));

  // 2^31 / 60 vertices and more are refused before anything is read.
  EXPECT_EQ(0u, CommandsOf([&] {
              device().DrawVertexArrayContiguous(glide3x::GR_POLYGON, 0x7FFFFFFF, kTriangle, 0);
            }));
  EXPECT_EQ(1u, m_log.count("Draw: 2147483647 vertices of 60 bytes exceed the largest draw"));
  m_expectedError = "exceed the largest draw";
}

TEST_F(GlideDrawTest, ContinuationModesAndPrefogColorWarnOnce) {
  // The pre-fog colour differs from the source colour only under fog.
  state().SetFogMode(2);
  for (int i = 0; i < 2; i++) {
    device().DrawVertexArrayContiguous(glide3x::GR_TRIANGLE_STRIP_CONTINUE, 3, kTriangle, 0);
    device().DrawVertexArrayContiguous(glide3x::GR_TRIANGLE_FAN_CONTINUE, 3, kTriangle, 0);
    state().SetBlendFunction(15, 0, 4, 0);
    Triangle(kTriangle);
    state().SetBlendFunction(4, 15, 4, 0);
    Triangle(kTriangle);
  }
  EXPECT_EQ(1u, m_log.count("Triangle strip continuation is currently unsupported!"));
  EXPECT_EQ(1u, m_log.count("Triangle fan continuation is currently unsupported!"));
  EXPECT_EQ(1u, m_log.count("Pre-fog colour blend (GR_BLEND_PREFOG_COLOR) is unsupported: blending with ONE"));
}

TEST_F(GlideDrawPixelsTest, TheFirstShadedTriangle) {
  device().ClearColor(m_targets->color(), kBackground);
  Triangle(kTriangle);
  const std::vector<uint32_t> texels = m_targets->readColor();
  EXPECT_EQ(kBackgroundRgb, Rgb(texels, 20, 20));
  // The centroid mixes the three vertex colours in equal parts.
  for (int channel : Rgb(texels, 320, 200))
    EXPECT_NEAR(85, channel, 8);
  // Next to the first vertex: its red.
  const std::array<int, 3> nearRed = Rgb(texels, 102, 101);
  EXPECT_NEAR(255, nearRed[0], 8);
  EXPECT_NEAR(0, nearRed[1], 8);
  EXPECT_NEAR(0, nearRed[2], 8);
}

// With pipeline libraries the fixed-function pair links from them: a state
// never drawn before is drawn at once through a linked pipeline while a
// compiler worker builds its complete one, which the next draws use, pixel
// for pixel alike. Without, the first draw compiles the complete one.
TEST_F(GlideDrawPixelsTest, ANewStateDrawsThroughItsLinkedPipelineThenItsCompleteOne) {
  VexaPipelineWorkers& workers = device().Device()->objects().pipelineManager.getWorkers();
  auto drawAndSettle = [&] {
    device().ClearColor(m_targets->color(), kBackground);
    Triangle(kTriangle);
    VexaContextFlags flags;
    NoteContextFlags(flags);
    device().SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    return flags.test(VexaContextFlag::BasePipelineBound);
  };
  drawAndSettle();
  test::waitForJobs(workers);

  // Gamma and blending new to the device: the gamma now reaches the pixels
  // through the shared pixel data of both pipelines.
  state().SetGamma(1.3f, 1.3f, 1.3f);
  state().SetBlendFunction(1, 5, 4, 0);  // source alpha, one minus source alpha; one, zero
  const uint64_t queued = workers.tasksTotal.load();
  const bool libraries = LibrariesInUse();
  EXPECT_EQ(libraries, drawAndSettle()) << "the first draw binds the linked pipeline";
  EXPECT_EQ(queued + (libraries ? 1 : 0), workers.tasksTotal.load()) << "the complete compile is a worker's";
  const std::vector<uint32_t> linked = m_targets->readColor();
  // 85 of 255 raised to 1 / 1.3.
  for (int channel : Rgb(linked, 320, 200))
    EXPECT_NEAR(110, channel, 8);

  test::waitForJobs(workers);
  EXPECT_FALSE(drawAndSettle()) << "later draws bind the complete pipeline";
  EXPECT_EQ(linked, m_targets->readColor());
}

// A layout whose last parameter lies at an odd offset gives vertices of an
// odd size; the draw still reads every attribute at an aligned address
// (the fixture fails on any validation message) and shades as before.
TEST_F(GlideDrawPixelsTest, VerticesOfAnOddSizeDrawAlignedAndRight) {
  constexpr uint32_t kStride = sizeof(Glide2xVertex) + 1;
  state().SetVertexLayoutParam(GR_PARAM_FOG_EXT, 1, int32_t(sizeof(Glide2xVertex)) - 3);
  uint8_t bytes[3 * kStride] = {};
  for (int i = 0; i < 3; i++)
    std::memcpy(bytes + i * kStride, &kTriangle[i], sizeof(Glide2xVertex));
  device().ClearColor(m_targets->color(), kBackground);
  device().DrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, bytes, kStride);
  const std::vector<uint32_t> texels = m_targets->readColor();
  EXPECT_EQ(kBackgroundRgb, Rgb(texels, 20, 20));
  for (int channel : Rgb(texels, 320, 200))
    EXPECT_NEAR(85, channel, 8);
}

TEST_F(GlideDrawPixelsTest, DepthClearHidesOrShowsAHalfwayTriangle) {
  state().SetDepthBufferMode(1);  // Z buffering
  state().SetDepthFunction(1);    // less
  Glide2xVertex halfway[3];
  for (int i = 0; i < 3; i++) {
    halfway[i] = kTriangle[i];
    halfway[i].ooz = 32768.0f;
  }
  struct Case {
    FxU32 depth;
    bool shown;
  };
  for (const Case c : {Case{0, false}, Case{0xFFFF, true}}) {
    device().ClearColor(m_targets->color(), kBackground);
    device().ClearDepth(m_targets->depth(), c.depth);
    Triangle(halfway);
    const std::vector<uint32_t> texels = m_targets->readColor();
    EXPECT_EQ(c.shown, Rgb(texels, 320, 200) != kBackgroundRgb) << c.depth;
  }
}

// Decals and coplanar passes: a second polygon in the plane of the first
// wins the depth test or loses it by the sign of its bias level, counted in
// steps of the 16-bit depth value, in Z and W buffering alike; the
// compare-to-bias modes test the level itself against the depth stored.
TEST_F(GlideDrawPixelsTest, DepthBiasMovesACoplanarPolygon) {
  constexpr FxI32 kZBuffer = 1;
  constexpr FxI32 kWBuffer = 2;
  constexpr FxI32 kZCompareToBias = 3;
  constexpr FxI32 kWCompareToBias = 4;
  struct Case {
    FxI32 mode;
    FxI32 level;
    bool wins;
  };
  // Both polygons lie at 32768 of Z and at w 1000; with compare to bias,
  // the first is drawn in the plain mode of the same kind.
  const Case cases[] = {
      {kZBuffer, -400, true},         {kZBuffer, 400, false},         {kZBuffer, -1, true},
      {kZBuffer, 0, false},           {kWBuffer, -400, true},         {kWBuffer, 400, false},
      {kWBuffer, -1, true},           {kZCompareToBias, 30000, true}, {kZCompareToBias, 40000, false},
      {kWCompareToBias, 900, true},   {kWCompareToBias, 1100, false},
  };
  const auto plane = [](float r, float g) {
    std::array<Glide2xVertex, 3> v;
    for (int i = 0; i < 3; i++) {
      v[i] = kTriangle[i];
      v[i].r = r;
      v[i].g = g;
      v[i].b = 0.0f;
      v[i].ooz = 32768.0f;
      v[i].oow = 1.0f / 1000.0f;
    }
    return v;
  };
  const std::array<Glide2xVertex, 3> red = plane(255, 0);
  const std::array<Glide2xVertex, 3> green = plane(0, 255);
  state().SetDepthFunction(1);  // less
  for (const Case& c : cases) {
    device().ClearColor(m_targets->color(), kBackground);
    device().ClearDepth(m_targets->depth(), 0xFFFF);
    state().SetDepthBufferMode(c.mode == kZCompareToBias ? kZBuffer : c.mode == kWCompareToBias ? kWBuffer : c.mode);
    state().SetDepthBiasLevel(0);
    device().DrawTriangle(&red[0], &red[1], &red[2]);
    state().SetDepthBufferMode(c.mode);
    state().SetDepthBiasLevel(c.level);
    device().DrawTriangle(&green[0], &green[1], &green[2]);
    const std::array<int, 3> expected = c.wins ? std::array<int, 3>{0, 255, 0} : std::array<int, 3>{255, 0, 0};
    EXPECT_EQ(expected, Rgb(m_targets->readColor(), 320, 200)) << "mode " << c.mode << " level " << c.level;
  }
}

TEST_F(GlideDrawPixelsTest, ColourClearsOnlyTheClipWindow) {
  struct Case {
    int32_t origin;
    uint32_t insideY;
  };
  // Clip rows 20 to 70: with the lower-left origin rows 410 to 460.
  for (const Case c : {Case{0, 40}, Case{1, 430}}) {
    state().SetOrigin(c.origin);
    state().SetClipWindow(0, 0, kWidth, kHeight);
    device().ClearColor(m_targets->color(), kBackground);
    state().SetClipWindow(10, 20, 110, 70);
    device().ClearColor(m_targets->color(), 0x00FF0000);
    const std::vector<uint32_t> texels = m_targets->readColor();
    EXPECT_EQ((std::array<int, 3>{255, 0, 0}), Rgb(texels, 50, c.insideY)) << c.origin;
    EXPECT_EQ(kBackgroundRgb, Rgb(texels, 50, kHeight - c.insideY)) << c.origin;
    EXPECT_EQ(kBackgroundRgb, Rgb(texels, 5, c.insideY)) << c.origin;
    EXPECT_EQ(kBackgroundRgb, Rgb(texels, 120, c.insideY)) << c.origin;
  }
  // A clip window with max below min clears nothing and records nothing.
  state().SetClipWindow(300, 200, 100, 50);
  EXPECT_EQ(0u, CommandsOf([&] { device().ClearColor(m_targets->color(), 0x00FF0000); }));
}

TEST_F(GlideDrawPixelsTest, AnEmptyColourMaskDrawsNothing) {
  device().ClearColor(m_targets->color(), kBackground);
  state().SetColorMask(0, 0);
  Triangle(kTriangle);
  EXPECT_EQ(kBackgroundRgb, Rgb(m_targets->readColor(), 320, 200));
}

}  // namespace
}  // namespace vexa
