/*
 * Draws the benchmark's frames by calling Glide through a table of function pointers, with one
 * set-up path and one frame path for each shape. The constructor builds texels in memory, places
 * them in texture memory and sets the state that stays the same from frame to frame; Frame then
 * draws the shape's picture and swaps. Frame functions set again what their own passes change, and
 * rely on the constructor for the rest. Pictures are computed from the frame number, except that
 * the rotating textures also carry their download address from one frame to the next.
 */
#include "glide_soak_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vexa::test {

namespace {

// Floats, so that the cell sizes derived from them are not cut to whole numbers.
constexpr float kWidth = 640.0f;
constexpr float kHeight = 480.0f;
constexpr int kColumns = kSoakGridColumns;
constexpr int kRows = kSoakGridRows;
constexpr FxU32 kPanelWidth = 64;
constexpr FxU32 kPanelHeight = 32;
constexpr int kConsoleRows = 2;
constexpr int kConsoleColumns = 24;

// A textured, white corner at (x, y) with 1/w `w` and texture coordinates
// (s, t) in texels.
GrVertex TexturedCorner(float x, float y, float w, float s, float t) {
  // Glide interpolates s/w and t/w linearly over the screen, so the coordinates are stored already
  // multiplied by 1/w. Fields not set here stay zero. The depth is a default that the grid
  // overwrites for each quad.
  GrVertex v = {};
  v.x = x;
  v.y = y;
  v.r = v.g = v.b = v.a = 255.0f;
  v.ooz = 1000.0f;
  v.oow = w;
  v.tmuvtx[0].sow = s * w;
  v.tmuvtx[0].tow = t * w;
  v.tmuvtx[0].oow = w;
  return v;
}

// Packs 5-6-5 colour: red grows with x, green with y and blue with both. At (3, 2) they are 6, 8
// and 5, which gives 0x3105. The pattern repeats every 32 texels along x, and AnimatedTextureFrame
// relies on that to scroll without a jump.
FxU16 BaseTexel(int x, int y) {
  return FxU16((x * 2 % 32) << 11 | (y * 4 % 64) << 5 | ((x + y) % 32));
}

// A checker of 4x4 blocks in two dark greys, 8-16-8 and 2-4-2 as 5-6-5 values, so that adding it
// to the base brightens only a little.
FxU16 DetailTexel(int x, int y) {
  return ((x / 4 + y / 4) % 2) ? 0x4208 : 0x1082;
}

// A glyph-like block, clear around it (alpha 8 takes the low byte).
FxU16 FontTexel(int x, int y) {
  // Lit texels keep to the left 6 columns and top 7 rows of an 8x8 cell, which leaves a gap
  // between glyphs. One cell to the right adds 56 to the sum, 1 modulo 5, so neighbouring glyphs
  // have their holes in different places.
  return (x % 8 < 6 && y % 8 < 7 && (x * 7 + y * 3) % 5 != 0) ? 0xFFFF : 0x0000;
}

}  // namespace

// Cells are 80x80, so the radius is 24 and a turning quad stays inside its cell without touching
// its neighbours. Quad 10 is in column 2, row 1, with its centre at (200, 120).
void SoakGridQuadCorners(int index, uint64_t frame, float (&x)[4], float (&y)[4]) {
  const float cellWidth = kWidth / kColumns;
  const float cellHeight = kHeight / kRows;
  const float cx = (float(index % kColumns) + 0.5f) * cellWidth;
  const float cy = (float(index / kColumns) + 0.5f) * cellHeight;
  const float radius = 0.3f * std::min(cellWidth, cellHeight);
  // The remainder keeps the angle small enough for a float to resolve one frame's step however
  // long the run; the angles repeat after 1000 frames. Adding the index gives the quads different
  // phases.
  const float angle = float(frame % 1000) * 0.0125f + float(index);
  for (int corner = 0; corner < 4; corner++) {
    x[corner] = cx + radius * std::cos(angle + float(corner) * 1.5707964f);
    y[corner] = cy + radius * std::sin(angle + float(corner) * 1.5707964f);
  }
}

// Keeps a reference to the call table, so the table must be completely bound and must outlive the
// scene.
GlideSoakScene::GlideSoakScene(const GlideSoakCalls& gr, GlideSoakShape shape) : m_gr(gr), m_shape(shape) {
  // Must come before the first Download, which places its texture here and moves the address on.
  m_nextAddress = m_gr.TexMinAddress(GR_TMU0);
  switch (m_shape) {
  case GlideSoakShape::Grid:
    Download(m_base, GR_LOD_16, GR_TEXFMT_RGB_565, BaseTexel);
    Download(m_detail, GR_LOD_16, GR_TEXFMT_RGB_565, DetailTexel);
    SetUpTextured(GR_DEPTHBUFFER_ZBUFFER);
    m_panel.resize(kPanelWidth * kPanelHeight);
    // Opaque pixels with red rising by column and green by row. The last one, column 63 of row 31,
    // is 0xFFFCF800, so neither channel overflows its byte.
    for (size_t i = 0; i < m_panel.size(); i++)
      m_panel[i] = 0xFF000000u | FxU32(i % kPanelWidth * 4) << 16 | FxU32(i / kPanelWidth * 8) << 8;
    break;
  case GlideSoakShape::FoggedQuad:
    Download(m_base, GR_LOD_256, GR_TEXFMT_RGB_565, BaseTexel);
    Download(m_detail, GR_LOD_16, GR_TEXFMT_RGB_565, DetailTexel);
    // The console's font at the top of texture memory, where the frame
    // downloads it again each time it writes the console.
    Fill(m_font, GR_LOD_256, GR_ASPECT_4x1, GR_TEXFMT_ALPHA_8, FontTexel);
    // Fill comes first because the size is worked out from m_font.info. Only the address is
    // settled here; DrawConsole does the download.
    m_font.start = m_gr.TexMaxAddress(GR_TMU0) - m_gr.TexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &m_font.info);
    SetUpTextured(GR_DEPTHBUFFER_DISABLE);
    break;
  case GlideSoakShape::AnimatedTexture:
    Download(m_animated, GR_LOD_64, GR_TEXFMT_RGB_565, BaseTexel);
    SetUpTextured(GR_DEPTHBUFFER_DISABLE);
    break;
  case GlideSoakShape::RotatingTextures:
    // A smaller LOD number is a larger texture, so sizes 0, 1 and 2 are 16, 32 and 64 texels a
    // side. Nothing is downloaded yet, since each frame does that itself.
    for (int size = 0; size < kRotatingSizes; size++)
      Fill(m_rotating[size], GR_LOD_16 - size, GR_ASPECT_1x1, GR_TEXFMT_RGB_565, BaseTexel);
    m_rotatingAddress = m_gr.TexMinAddress(GR_TMU0);
    SetUpTextured(GR_DEPTHBUFFER_DISABLE);
    break;
  case GlideSoakShape::Clear:
    break;
  case GlideSoakShape::OneMoving:
  case GlideSoakShape::FourMoving:
  case GlideSoakShape::FourFixed:
  case GlideSoakShape::FortyMoving:
    SetUpGouraud();
    break;
  }
}

// Rotating textures depend on how many frames were drawn before, not only on `frame`, so a
// repeated run needs a new scene to match.
void GlideSoakScene::Frame(uint64_t frame, int interval) {
  switch (m_shape) {
  case GlideSoakShape::Grid:
    GridFrame(frame);
    break;
  case GlideSoakShape::FoggedQuad:
    FoggedQuadFrame(frame);
    break;
  case GlideSoakShape::AnimatedTexture:
    AnimatedTextureFrame(frame);
    break;
  case GlideSoakShape::RotatingTextures:
    RotatingTexturesFrame(frame);
    break;
  case GlideSoakShape::Clear:
    m_gr.BufferClear(0x00182838, 0, 0xFFFF);
    break;
  case GlideSoakShape::OneMoving:
    DrawTriangles(frame, 1, true);
    break;
  case GlideSoakShape::FourMoving:
    DrawTriangles(frame, 4, true);
    break;
  case GlideSoakShape::FourFixed:
    DrawTriangles(frame, 4, false);
    break;
  case GlideSoakShape::FortyMoving:
    DrawTriangles(frame, 40, true);
    break;
  }
  // The swap is shared by all the shapes, so the frame functions must not swap themselves.
  m_gr.BufferSwap(interval);
  if (m_shape == GlideSoakShape::FoggedQuad)
    m_gr.SstIdle();
}

void GlideSoakScene::Fill(Texture& texture, GrLOD_t lod, GrAspectRatio_t aspect, GrTextureFormat_t format,
                          FxU16 (*texel)(int x, int y)) {
  // LOD numbers count halvings from 256, and the aspect's distance from 1x1 counts halvings of the
  // short side. The font, LOD 256 at 4x1, comes out 256 wide and 256 >> 2 = 64 high, room for 32x8
  // glyphs.
  const int longSide = 256 >> lod;
  const int width = aspect <= GR_ASPECT_1x1 ? longSide : longSide >> (aspect - GR_ASPECT_1x1);
  const int height = aspect >= GR_ASPECT_1x1 ? longSide : longSide >> (GR_ASPECT_1x1 - aspect);
  const size_t bytes = format == GR_TEXFMT_ALPHA_8 ? 1 : 2;
  texture.texels.resize(size_t(width * height) * bytes);
  for (int i = 0; i < width * height; i++) {
    const FxU16 value = texel(i % width, i / width);
    std::memcpy(&texture.texels[size_t(i) * bytes], &value, bytes);
  }
  // Both LODs are equal, so there is a single level. The info points into the vector's own
  // storage, so it is set after the resize; a later resize, or a copy of the Texture, would leave
  // it pointing at the wrong texels.
  texture.info = {lod, lod, aspect, format, texture.texels.data()};
}

void GlideSoakScene::Download(Texture& texture, GrLOD_t lod, GrTextureFormat_t format, FxU16 (*texel)(int x, int y)) {
  Fill(texture, lod, GR_ASPECT_1x1, format, texel);
  texture.start = m_nextAddress;
  m_gr.TexDownloadMipMap(GR_TMU0, texture.start, GR_MIPMAPLEVELMASK_BOTH, &texture.info);
  m_nextAddress += m_gr.TexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &texture.info);
}

// Takes colour and alpha straight from the vertices. Depth, blending and fog are left as they were
// found.
void GlideSoakScene::SetUpGouraud() {
  m_gr.CullMode(GR_CULL_DISABLE);
  m_gr.ColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                    GR_COMBINE_OTHER_NONE, FXFALSE);
  m_gr.AlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                    GR_COMBINE_OTHER_NONE, FXFALSE);
}

// Multiplies the texel by the vertex colour, which TexturedCorner makes white, so the texture
// shows unchanged. Texture source and blending are left to the frame functions.
void GlideSoakScene::SetUpTextured(GrDepthBufferMode_t depth) {
  m_gr.DepthBufferMode(depth);
  m_gr.CullMode(GR_CULL_DISABLE);
  m_gr.ColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_LOCAL, GR_COMBINE_LOCAL_ITERATED,
                    GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  m_gr.AlphaCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED,
                    GR_COMBINE_OTHER_NONE, FXFALSE);
  m_gr.TexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                  GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
  m_gr.TexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
  m_gr.TexClampMode(GR_TMU0, GR_TEXTURECLAMP_WRAP, GR_TEXTURECLAMP_WRAP);
  m_gr.TexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
  GrFog_t fog[GR_FOG_TABLE_SIZE];
  // Exponential fog grows about as 1 - e^(-0.0005 w). In the grid, where w is 1 + 4x, that is
  // about 8% at x = 40 and 70% at x = 600.
  m_gr.FogGenerateExp(fog, 0.0005f);
  m_gr.FogTable(fog);
  m_gr.FogColorValue(0x00607080);
  m_gr.FogMode(GR_FOG_WITH_TABLE);
}

// Triangle i stands in cell i of a 8x5 grid, 60 pixels a side; a moving one
// circles about its place, a full turn every 256 frames.
void GlideSoakScene::DrawTriangles(uint64_t frame, int count, bool moving) {
  m_gr.BufferClear(0x00182838, 0, 0xFFFF);
  // Frame 64 gives a quarter turn. Standing triangles use angle 0, but the index added below still
  // moves each off its cell's centre in a direction of its own.
  const float angle = moving ? float(frame % 256) * (6.2831853f / 256.0f) : 0.0f;
  for (int i = 0; i < count; i++) {
    const float cx = (float(i % 8) + 0.5f) * (kWidth / 8) + 20.0f * std::cos(angle + float(i));
    const float cy = (float(i / 8) + 0.5f) * (kHeight / 5) + 20.0f * std::sin(angle + float(i));
    GrVertex v[3] = {};
    for (int corner = 0; corner < 3; corner++) {
      // Corners are a third of a turn apart and do not use `angle`, so a triangle moves without
      // rotating.
      v[corner].x = cx + 30.0f * std::cos(float(corner) * 2.0943951f);
      v[corner].y = cy + 30.0f * std::sin(float(corner) * 2.0943951f);
      v[corner].r = corner == 0 ? 255.0f : 32.0f;
      v[corner].g = corner == 1 ? 255.0f : 32.0f;
      v[corner].b = corner == 2 ? 255.0f : 32.0f;
      v[corner].a = 255.0f;
      v[corner].oow = 1.0f;
    }
    m_gr.DrawTriangle(&v[0], &v[1], &v[2]);
  }
}

// Both passes must give the same positions, 1/w and depth for a frame, because the second is
// tested against the depth the first wrote. Only the texture coordinates depend on the pass.
void GlideSoakScene::DrawGridPass(uint64_t frame, int pass) {
  for (int quad = 0; quad < kColumns * kRows; quad++) {
    float x[4], y[4];
    SoakGridQuadCorners(quad, frame, x, y);
    GrVertex v[4];
    for (int corner = 0; corner < 4; corner++) {
      // Farther to the right: more fog.
      const float w = 1.0f / (1.0f + x[corner] * 4.0f);
      // Pass 0 spans 16 texels, the base texture once; pass 1 spans 32, so the detail texture
      // repeats twice each way through wrapping.
      const float texels = 16.0f * float(pass + 1);
      v[corner] = TexturedCorner(x[corner], y[corner], w, corner == 1 || corner == 2 ? texels : 0.0f,
                                 corner >= 2 ? texels : 0.0f);
      // Depths run from 1000 to 5700 over the 48 quads.
      v[corner].ooz = 1000.0f + float(quad) * 100.0f;
    }
    m_gr.DrawTriangle(&v[0], &v[1], &v[2]);
    m_gr.DrawTriangle(&v[0], &v[2], &v[3]);
  }
}

void GlideSoakScene::GridFrame(uint64_t frame) {
  m_gr.BufferClear(0x00182838, 0, 0xFFFF);
  // The base pass writes depth; the detail pass adds its texture where the
  // base is, as games light or detail a surface.
  m_gr.TexSource(GR_TMU0, m_base.start, GR_MIPMAPLEVELMASK_BOTH, &m_base.info);
  // Set again every frame, because the detail pass leaves its own depth and blend state behind.
  m_gr.DepthBufferFunction(GR_CMP_LESS);
  m_gr.DepthMask(FXTRUE);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
  DrawGridPass(frame, 0);
  m_gr.TexSource(GR_TMU0, m_detail.start, GR_MIPMAPLEVELMASK_BOTH, &m_detail.info);
  // The detail lies at exactly the base's depth, so GR_CMP_LESS would reject it.
  m_gr.DepthBufferFunction(GR_CMP_LEQUAL);
  m_gr.DepthMask(FXFALSE);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ONE, GR_BLEND_ZERO);
  DrawGridPass(frame, 1);
  // A status panel written through the frame buffer, as games draw theirs.
  m_gr.LfbWriteRegion(GR_BUFFER_BACKBUFFER, 8, 8, GR_LFB_SRC_FMT_8888, kPanelWidth, kPanelHeight, kPanelWidth * 4,
                      m_panel.data());
}

// Nearer at the bottom, farther and more fogged at the top; the whole quad
// swings between near and far over 256 frames, and its texture scrolls a
// texel a frame.
void GlideSoakScene::DrawFoggedQuad(uint64_t frame, float repeat) {
  // Swing is 0 at frame 0 and 1 at frame 128, which takes the near edge's w from 1 to 21 and the
  // far edge's from 2000 to 42000.
  const float swing = 0.5f - 0.5f * std::cos(float(frame % 256) * (6.2831853f / 256.0f));
  const float nearW = 1.0f / (1.0f + 20.0f * swing), farW = nearW / 2000.0f;
  // Wrapping at 256 does not show, as 256 is a whole number of repeats of both the 256-texel base
  // and the 16-texel detail.
  const float scroll = float(frame % 256);
  const float s = 256.0f * repeat;
  GrVertex v[4] = {TexturedCorner(0.0f, 0.0f, farW, scroll, scroll),
                   TexturedCorner(kWidth, 0.0f, farW, scroll + s, scroll),
                   TexturedCorner(kWidth, kHeight, nearW, scroll + s, scroll + s),
                   TexturedCorner(0.0f, kHeight, nearW, scroll, scroll + s)};
  m_gr.DrawTriangle(&v[0], &v[1], &v[2]);
  m_gr.DrawTriangle(&v[0], &v[2], &v[3]);
}

// Lines of glyphs, 8x8 texels each, blended over the picture in a state of
// their own that the frame's state comes back from.
void GlideSoakScene::DrawConsole(uint64_t frame) {
  GrState saved;
  m_gr.GlideGetState(&saved);
  m_gr.ColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_CONSTANT,
                    GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  m_gr.AlphaCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_NONE,
                    GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  m_gr.TexCombine(GR_TMU0, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                  GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
  // Clear texels have alpha 0 and leave the picture as it is, so only the glyph shapes cover it.
  m_gr.AlphaBlendFunction(GR_BLEND_SRC_ALPHA, GR_BLEND_ONE_MINUS_SRC_ALPHA, GR_BLEND_ONE, GR_BLEND_ZERO);
  m_gr.AlphaTestFunction(GR_CMP_ALWAYS);
  m_gr.TexFilterMode(GR_TMU0, GR_TEXTUREFILTER_BILINEAR, GR_TEXTUREFILTER_BILINEAR);
  m_gr.TexMipMapMode(GR_TMU0, GR_MIPMAP_DISABLE, FXFALSE);
  m_gr.DepthBufferFunction(GR_CMP_ALWAYS);
  m_gr.SstOrigin(GR_ORIGIN_UPPER_LEFT);
  m_gr.CullMode(GR_CULL_DISABLE);
  // Goes to the same address with the same texels each time, and must precede the draws that read
  // it.
  m_gr.TexDownloadMipMap(GR_TMU0, m_font.start, GR_MIPMAPLEVELMASK_BOTH, &m_font.info);
  m_gr.TexSource(GR_TMU0, m_font.start, GR_MIPMAPLEVELMASK_BOTH, &m_font.info);
  m_gr.ClipWindow(0, 0, FxU32(kWidth), FxU32(kHeight));
  for (int row = 0; row < kConsoleRows; row++) {
    for (int column = 0; column < kConsoleColumns; column++) {
      // A glyph of the 32x8 in the font, changing with the frame count.
      const int glyph = int((frame / 8 + uint64_t(row * kConsoleColumns + column)) % 256);
      const float x = 8.0f + float(column) * 8.0f, y = 8.0f + float(row) * 8.0f;
      // At frame 80, row 1 and column 3 show glyph 10 + 27 = 37, which is column 5, row 1 of the
      // font, so s = 40 and t = 8.
      const float s = float(glyph % 32 * 8), t = float(glyph / 32 * 8);
      GrVertex v[4] = {TexturedCorner(x, y, 1.0f, s, t), TexturedCorner(x + 8.0f, y, 1.0f, s + 8.0f, t),
                       TexturedCorner(x + 8.0f, y + 8.0f, 1.0f, s + 8.0f, t + 8.0f),
                       TexturedCorner(x, y + 8.0f, 1.0f, s, t + 8.0f)};
      m_gr.DrawTriangle(&v[0], &v[1], &v[2]);
      m_gr.DrawTriangle(&v[0], &v[2], &v[3]);
    }
  }
  // The colour and alpha combines of the fogged quad are set only in the constructor, so without
  // this the next frame would draw it with the console's.
  m_gr.GlideSetState(&saved);
}

void GlideSoakScene::FoggedQuadFrame(uint64_t frame) {
  m_gr.BufferClear(0x00000000, 0, 0xFFFF);
  // The base, fog added to it.
  m_gr.TexSource(GR_TMU0, m_base.start, GR_MIPMAPLEVELMASK_BOTH, &m_base.info);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
  m_gr.FogMode(GR_FOG_ADD2 | GR_FOG_WITH_TABLE);
  DrawFoggedQuad(frame, 1.0f);
  // The light multiplied over the base as it was before its fog.
  m_gr.TexSource(GR_TMU0, m_detail.start, GR_MIPMAPLEVELMASK_BOTH, &m_detail.info);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_PREFOG_COLOR, GR_BLEND_ZERO, GR_BLEND_ZERO);
  m_gr.FogMode(GR_FOG_MULT2 | GR_FOG_WITH_TABLE);
  // Covers the same pixels as the base, but 256 / 16 = 16 texels stretch one copy of the detail
  // over the whole quad.
  DrawFoggedQuad(frame, 1.0f / 16.0f);
  // Comes last because this shape has depth buffering disabled, so drawing order alone decides
  // what is on top.
  DrawConsole(frame);
}

// A square at (x, y) showing `texels` texels of the current texture a side.
void GlideSoakScene::DrawTexturedQuad(float x, float y, float side, float texels) {
  // Shows whichever texture TexSource last selected. With 1/w at 1 in every corner there is no
  // perspective, and s and t are plain texels.
  GrVertex v[4] = {TexturedCorner(x, y, 1.0f, 0.0f, 0.0f), TexturedCorner(x + side, y, 1.0f, texels, 0.0f),
                   TexturedCorner(x + side, y + side, 1.0f, texels, texels),
                   TexturedCorner(x, y + side, 1.0f, 0.0f, texels)};
  m_gr.DrawTriangle(&v[0], &v[1], &v[2]);
  m_gr.DrawTriangle(&v[0], &v[2], &v[3]);
}

// The texels move on a texel a frame before each download.
void GlideSoakScene::AnimatedTextureFrame(uint64_t frame) {
  m_gr.BufferClear(0x00182838, 0, 0xFFFF);
  const int side = 256 >> m_animated.info.largeLod;
  // Valid because this texture is 5-6-5, two bytes a texel. Writing in place keeps the data
  // pointer in m_animated.info good.
  auto* texels = reinterpret_cast<FxU16*>(m_animated.texels.data());
  for (int i = 0; i < side * side; i++)
    texels[i] = BaseTexel(i % side + int(frame % 64), i / side);
  m_gr.TexDownloadMipMap(GR_TMU0, m_animated.start, GR_MIPMAPLEVELMASK_BOTH, &m_animated.info);
  m_gr.TexSource(GR_TMU0, m_animated.start, GR_MIPMAPLEVELMASK_BOTH, &m_animated.info);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
  DrawTexturedQuad(64.0f, 32.0f, 416.0f, float(side));
}

// Each download lands past the last one, so it overlaps older textures of
// other sizes at other start addresses; at the end of the region the next
// starts again at its beginning.
void GlideSoakScene::RotatingTexturesFrame(uint64_t frame) {
  m_gr.BufferClear(0x00182838, 0, 0xFFFF);
  m_gr.AlphaBlendFunction(GR_BLEND_ONE, GR_BLEND_ZERO, GR_BLEND_ONE, GR_BLEND_ZERO);
  const FxU32 regionStart = m_gr.TexMinAddress(GR_TMU0);
  for (int i = 0; i < kRotatingPerFrame; i++) {
    // The order runs on across frames: frame 0 uses sizes 0 1 2 0 1 2 0 1 and frame 1 starts with
    // 2. The three entries are reused within a frame, so `start` holds only the latest address.
    Texture& texture = m_rotating[(frame * kRotatingPerFrame + uint64_t(i)) % kRotatingSizes];
    const FxU32 size = m_gr.TexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &texture.info);
    // Tested before placing, so no texture straddles the end. At 512, 2048 and 8192 bytes, 97
    // rounds leave 5632; the two smaller sizes still fit, and the next large one goes to the
    // region's start.
    if (m_rotatingAddress + size > regionStart + kRotatingRegionBytes)
      m_rotatingAddress = regionStart;
    texture.start = m_rotatingAddress;
    m_rotatingAddress += size;
    m_gr.TexDownloadMipMap(GR_TMU0, texture.start, GR_MIPMAPLEVELMASK_BOTH, &texture.info);
    m_gr.TexSource(GR_TMU0, texture.start, GR_MIPMAPLEVELMASK_BOTH, &texture.info);
    // Eight squares in a row with gaps of 6 pixels, the last ending at 8 + 546 + 72 = 626, inside
    // the 640 of the picture.
    DrawTexturedQuad(8.0f + float(i) * 78.0f, 200.0f, 72.0f, float(256 >> texture.info.largeLod));
  }
}

}  // namespace vexa::test
