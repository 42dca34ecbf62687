// Fog and chroma key reach the pixels through the pipelines' specialization
// constants: compiled into complete pipelines, read from memory by the ones
// linked from libraries, which draw every state new to the device first.
// Each run of the test takes the binding model and the pipeline kinds its
// configuration asks for.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "backend/context/context_flag_sets.h"
#include "glide_draw_pixels_fixture.h"

namespace vexa {
namespace {

using test::Glide2xVertex;
using test::glideVertex;

using GlideDrawConstantsTest = test::GlideDrawPixelsTest;

constexpr GrColor_t kGreen = 0x0000FF00;  // ARGB
constexpr std::array<int, 3> kRed = {255, 0, 0};
constexpr std::array<int, 3> kGreenRgb = {0, 255, 0};
constexpr std::array<int, 3> kBlack = {0, 0, 0};

// An opaque triangle of one colour from `left` to `right` on row 100 down to
// row 400.
std::array<Glide2xVertex, 3> flatTriangle(float left, float right, std::array<int, 3> rgb) {
  const auto vertex = [&](float x, float y) { return glideVertex(x, y, float(rgb[0]), float(rgb[1]), float(rgb[2])); };
  return {vertex(left, 100), vertex(right, 100), vertex((left + right) / 2, 400)};
}

TEST_F(GlideDrawConstantsTest, FogModesColourTheTriangle) {
  std::array<FxU8, 64> fullFog;
  fullFog.fill(255);
  state().SetFogTable(fullFog.data());
  state().SetFogColor(kGreen);
  struct Case {
    const char* name;
    FxI32 mode;
    std::array<int, 3> expected;
  };
  const Case cases[] = {
      {"no fog", 0, kRed},
      {"iterated alpha", 1, kGreenRgb},
      {"table", 2, kGreenRgb},
      // The table's factor darkens the colour instead of blending in fog.
      {"table, add2", 2 | 0x200, kBlack},
  };
  const std::array<Glide2xVertex, 3> red = flatTriangle(100, 540, kRed);
  for (const Case& c : cases) {
    device().ClearColor(m_targets->color(), kBackground);
    state().SetFogMode(c.mode);
    device().DrawTriangle(&red[0], &red[1], &red[2]);
    VexaContextFlags flags;
    NoteContextFlags(flags);
    EXPECT_EQ(c.expected, Rgb(m_targets->readColor(), 320, 200)) << c.name;
    EXPECT_EQ(LibrariesInUse(), flags.test(VexaContextFlag::BasePipelineBound)) << c.name << ": a new state";
    // The next draws of the state commit no bindings again.
    EXPECT_FALSE(vexaSpecDataPending(flags)) << c.name;
  }
}

TEST_F(GlideDrawConstantsTest, ChromaKeyDropsOnlyTheKeyedColour) {
  state().SetChromakeyValue(kGreen);
  struct Case {
    const char* name;
    FxI32 mode;
    std::array<int, 3> colour;
    std::array<int, 3> expected;
  };
  const Case cases[] = {
      {"key off", 0, kGreenRgb, kGreenRgb},
      {"keyed colour", 1, kGreenRgb, kBackgroundRgb},
      {"other colour", 1, kRed, kRed},
  };
  for (const Case& c : cases) {
    device().ClearColor(m_targets->color(), kBackground);
    state().SetChromakeyMode(c.mode);
    const std::array<Glide2xVertex, 3> triangle = flatTriangle(100, 540, c.colour);
    device().DrawTriangle(&triangle[0], &triangle[1], &triangle[2]);
    EXPECT_EQ(c.expected, Rgb(m_targets->readColor(), 320, 200)) << c.name;
  }
}

// Linked draws of one command list with different constants each read
// their own: a later block never overwrites one an earlier draw reads.
TEST_F(GlideDrawConstantsTest, DrawsOfOneListKeepTheirOwnConstants) {
  state().SetFogColor(kGreen);
  const std::array<Glide2xVertex, 3> left = flatTriangle(20, 300, kRed);
  const std::array<Glide2xVertex, 3> right = flatTriangle(340, 620, kRed);
  VexaContextFlags flags[2];
  device().ClearColor(m_targets->color(), kBackground);
  state().SetFogMode(1);  // iterated alpha, opaque: all fog
  device().DrawTriangle(&left[0], &left[1], &left[2]);
  NoteContextFlags(flags[0]);
  state().SetFogMode(0);
  device().DrawTriangle(&right[0], &right[1], &right[2]);
  NoteContextFlags(flags[1]);
  const std::vector<uint32_t> texels = m_targets->readColor();
  EXPECT_EQ(kGreenRgb, Rgb(texels, 160, 200));
  EXPECT_EQ(kRed, Rgb(texels, 480, 200));
  for (const VexaContextFlags& f : flags)
    EXPECT_EQ(LibrariesInUse(), f.test(VexaContextFlag::BasePipelineBound));
}

}  // namespace
}  // namespace vexa
