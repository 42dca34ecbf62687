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
  // 3dfx's test22, call by call: a fogged quad whose distance swings, in
  // two textured passes, the second multiplied over the first; then console
  // text between a saved and a restored state, its font downloaded again to
  // the same address every frame; grSstIdle after each swap.
  FoggedQuad,
  // A quad whose texture changes every frame, downloaded each time to the
  // same address, as a game animates water or a screen.
  AnimatedTexture,
  // Textures of three sizes downloaded in turn to addresses that move on
  // every time and wrap around a region of texture memory, each drawn once,
  // as a game streams its textures through a cache of its own.
  RotatingTextures,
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
    {"test22", GlideSoakShape::FoggedQuad},   {"animated", GlideSoakShape::AnimatedTexture},
    {"rotating", GlideSoakShape::RotatingTextures},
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
    std::vector<FxU8> texels;
  };

  // Fills one level of 16-bit texels, or of 8-bit ones for the alpha
  // format, with texel(x, y).
  static void Fill(Texture& texture, GrLOD_t lod, GrAspectRatio_t aspect, GrTextureFormat_t format,
                   FxU16 (*texel)(int x, int y));
  // Fills the texture and downloads it to the next free address.
  void Download(Texture& texture, GrLOD_t lod, GrTextureFormat_t format, FxU16 (*texel)(int x, int y));
  void SetUpGouraud();
  void SetUpTextured(GrDepthBufferMode_t depth);
  void DrawTriangles(uint64_t frame, int count, bool moving);
  void DrawGridPass(uint64_t frame, int pass);
  void DrawFoggedQuad(uint64_t frame, float repeat);
  void DrawConsole(uint64_t frame);
  void DrawTexturedQuad(float x, float y, float side, float texels);
  void GridFrame(uint64_t frame);
  void FoggedQuadFrame(uint64_t frame);
  void AnimatedTextureFrame(uint64_t frame);
  void RotatingTexturesFrame(uint64_t frame);

  const GlideSoakCalls& m_gr;
  GlideSoakShape m_shape;
  FxU32 m_nextAddress = 0;
  Texture m_base;
  Texture m_detail;
  Texture m_font;
  Texture m_animated;
  static constexpr int kRotatingSizes = 3;
  static constexpr int kRotatingPerFrame = 8;
  // About 300 textures of the three sizes at a time.
  static constexpr FxU32 kRotatingRegionBytes = 1 << 20;
  Texture m_rotating[kRotatingSizes];
  // The next address of the rotating textures.
  FxU32 m_rotatingAddress = 0;
  std::vector<FxU32> m_panel;
};

}  // namespace vexa::test
