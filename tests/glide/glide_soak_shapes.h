#pragma once

// The frames the soak benchmark draws through Glide, from a bare clear to
// a grid of textured quads in two passes. How much of a frame is the
// game's own calls and how much the library's threads and the driver
// decides how their work interleaves, and with it whether per-frame
// storage can grow; each shape is one such balance.

#include <cstdint>
#include <vector>

#include "glide_soak_calls.h"

namespace vexa::test {

enum class GlideSoakShape {
  // A grid of 48 textured quads turning, in two fogged passes, the second
  // blended over the first, and a panel written through the frame buffer.
  Grid,
  // A clear and a swap.
  Clear,
  // Gouraud-shaded triangles, moving each frame or standing still.
  OneMoving,
  FourMoving,
  FourFixed,
  FortyMoving,
  // A fogged quad over the whole window in two textured passes, the second
  // multiplied over the first, console text as blended textured quads and
  // grSstIdle after each swap, like 3dfx's test22: a frame whose cost is
  // the fill.
  FoggedQuad,
};

// The grid: quads of two triangles, drawn once per pass.
inline constexpr int kSoakGridColumns = 8;
inline constexpr int kSoakGridRows = 6;

// Where quad `index` of the grid stands in frame `frame` of a 640x480
// picture: each turns about its centre, so no two frames draw the same.
void SoakGridQuadCorners(int index, uint64_t frame, float (&x)[4], float (&y)[4]);

struct GlideSoakShapeName {
  const char* name;
  GlideSoakShape shape;
};

inline constexpr GlideSoakShapeName kGlideSoakShapes[] = {
    {"grid", GlideSoakShape::Grid},           {"clear", GlideSoakShape::Clear},
    {"1-moving", GlideSoakShape::OneMoving},  {"4-moving", GlideSoakShape::FourMoving},
    {"4-fixed", GlideSoakShape::FourFixed},   {"40-moving", GlideSoakShape::FortyMoving},
    {"test22", GlideSoakShape::FoggedQuad},
};

// Draws the frames of one shape into an open 640x480 output.
class GlideSoakScene {
public:
  // Downloads the shape's textures and sets its state.
  GlideSoakScene(const GlideSoakCalls& gr, GlideSoakShape shape);

  // Draws frame `frame` and swaps with `interval`.
  void Frame(uint64_t frame, int interval);

private:
  struct Texture {
    GrTexInfo info = {};
    FxU32 start = 0;
    std::vector<FxU16> texels;
  };

  void Download(Texture& texture, GrLOD_t lod, GrTextureFormat_t format, FxU16 (*texel)(int x, int y));
  void SetUpGouraud();
  void SetUpTextured();
  void DrawTriangles(uint64_t frame, int count, bool moving);
  void DrawGridPass(uint64_t frame, int pass);
  void DrawFoggedQuad(uint64_t frame, float repeat);
  void DrawConsoleText(uint64_t frame);
  void GridFrame(uint64_t frame);
  void FoggedQuadFrame(uint64_t frame);

  const GlideSoakCalls& m_gr;
  GlideSoakShape m_shape;
  FxU32 m_nextAddress = 0;
  Texture m_base;
  Texture m_detail;
  Texture m_font;
  std::vector<FxU32> m_panel;
};

}  // namespace vexa::test
