// The 3.x vertex arrays and clear drawing into the window's back buffer on
// its own 640x480 screen, lavapipe with the validation layer on; each case
// reads the buffer back and looks at its pixels.
#include <gtest/gtest.h>

#include <windows.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_common_texture.h"
#include "glide/glide_draw_targets.h"
#include "glide/glide_swap_chain.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

GLIDE3X_ENTRY void glide3x_grGlideInit();
GLIDE3X_ENTRY GrContext_t glide3x_grSstWinOpen(FxWindowHandle window, GrScreenResolution_t resolution,
                                               GrScreenRefresh_t refresh, GrColorFormat_t colorFormat,
                                               GrOriginLocation_t origin, FxI32 colorBuffers, FxI32 auxBuffers);
GLIDE3X_ENTRY void glide3x_grBufferClear(GrColor_t color, FxU32 alpha, FxU32 depth);
GLIDE3X_ENTRY void grDrawVertexArray(FxU32 mode, FxU32 count, void* pointers);
GLIDE3X_ENTRY void grDrawVertexArrayContiguous(FxU32 mode, FxU32 count, void* vertices, FxU32 stride);
GLIDE3X_ENTRY void grVertexLayout(FxU32 param, FxI32 offset, FxU32 mode);
GLIDE2X_ENTRY void grDrawPoint(const GrVertex* v);
GLIDE2X_ENTRY void grDrawLine(const GrVertex* a, const GrVertex* b);
GLIDE2X_ENTRY void grDrawTriangle(const GrVertex* a, const GrVertex* b, const GrVertex* c);
GLIDE3X_ENTRY void grDepthRange(float nearZ, float farZ);
GLIDE2X_ENTRY void grDepthBufferMode(FxI32 mode);
GLIDE2X_ENTRY void grDepthBufferFunction(FxI32 function);
GLIDE2X_ENTRY void grAlphaBlendFunction(FxI32 rgbSrc, FxI32 rgbDst, FxI32 alphaSrc, FxI32 alphaDst);
GLIDE2X_ENTRY void grAlphaCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxBool invert);
GLIDE2X_ENTRY void grColorCombine(FxI32 function, FxI32 factor, FxI32 local, FxI32 other, FxBool invert);
GLIDE2X_ENTRY void grConstantColorValue(GrColor_t color);
GLIDE2X_ENTRY void grSstOrigin(GrOriginLocation_t origin);
GLIDE3X_ENTRY FxU32 grGet(FxU32 pname, FxU32 plength, FxI32* params);

namespace vexa {
namespace {

constexpr GrColor_t kBackdrop = 0x00204080;  // ARGB
constexpr std::array<int, 3> kBackdropRgb = {32, 64, 128};

// The game's vertex: window position, depth and colour 0-255, entered with
// grVertexLayout. Records in the game's arrays are padded to 32 bytes.
struct Vertex3x {
  float x, y, z;
  float r, g, b;
  float pad[2];
};
static_assert(sizeof(Vertex3x) == 32);

struct Pixel {
  uint32_t x, y;
};

// The output open with the layout a 3.x game starts with.
class Glide3xWindow : public testing::Test {
protected:
  Glide3xWindow() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    glide3x_grGlideInit();
    m_device = Glide2xSlot().Get();
    ASSERT_NE(nullptr, m_device);
    // 640x480 at 60 Hz, ARGB, upper-left origin, two colour buffers, one aux.
    ASSERT_EQ(1u, glide3x_grSstWinOpen(FxWindowHandle(m_window.handle()), 7, 0, 0, 0, 2, 1));
  }

  void TearDown() override {
    Glide2xSlot().Destroy();
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  std::vector<uint32_t> ReadBackBuffer() {
    Rc<GlideCommonTexture> texture;
    EXPECT_TRUE(m_device->SwapChain()->GetBufferTexture(GlideSwapChain::BackBuffer, texture));
    return test::readImage(*m_device, *texture->Image());
  }

  static std::array<int, 3> Rgb(const std::vector<uint32_t>& texels, Pixel p) {
    const uint32_t texel = texels[p.y * 640 + p.x];
    return {int(texel & 0xFF), int((texel >> 8) & 0xFF), int((texel >> 16) & 0xFF)};
  }

  static bool Drawn(const std::vector<uint32_t>& texels, Pixel p) { return Rgb(texels, p) != kBackdropRgb; }

  test::ScopedEnv m_debug;
  test::LogWatch m_log{"glide3x_layer_test.log"};
  test::TestWindow m_window;
  GlideDevice* m_device = nullptr;
};

class Glide3xDraw : public Glide3xWindow {
protected:
  void SetUp() override {
    Glide3xWindow::SetUp();
    grVertexLayout(GR_PARAM_XY, 0, 1);
    grVertexLayout(GR_PARAM_Z, 8, 1);
    grVertexLayout(GR_PARAM_RGB, 12, 1);
  }
};

Vertex3x Green(float x, float y, float z = 0.0f) { return {x, y, z, 0.0f, 255.0f, 0.0f, {}}; }

struct ModeCase {
  const char* name;
  glide3x::GrDrawVertexArrayMode_t mode;
  std::vector<Vertex3x> vertices;
  std::vector<Pixel> drawn;
  std::vector<Pixel> untouched;
};

// One vertex list, read as each mode: the square's corners in turn make the
// whole square as a fan, two triangles over different halves as a strip
// and one triangle as a list. Lines and points sit on pixel centres.
std::vector<ModeCase> ModeCases() {
  const std::vector<Vertex3x> square = {Green(100, 100), Green(100, 200), Green(200, 200), Green(200, 100)};
  const std::vector<Vertex3x> bend = {Green(300, 150.5f), Green(400.5f, 150.5f), Green(400.5f, 250)};
  const Pixel lowerLeft = {130, 170};
  const Pixel upperRight = {150, 110};
  const Pixel right = {180, 140};
  return {
      {"Triangles", glide3x::GR_TRIANGLES, square, {lowerLeft}, {upperRight, right}},
      {"TriangleStrip", glide3x::GR_TRIANGLE_STRIP, square, {lowerLeft, right}, {upperRight}},
      {"TriangleFan", glide3x::GR_TRIANGLE_FAN, square, {lowerLeft, upperRight, right}, {{250, 150}}},
      {"Polygon", glide3x::GR_POLYGON, square, {lowerLeft, upperRight, right}, {{250, 150}}},
      {"Lines", glide3x::GR_LINES, bend, {{350, 150}}, {{400, 200}, {350, 152}}},
      {"LineStrip", glide3x::GR_LINE_STRIP, bend, {{350, 150}, {400, 200}}, {{350, 200}}},
      {"Points",
       glide3x::GR_POINTS,
       {Green(300.5f, 100.5f), Green(310.5f, 100.5f), Green(320.5f, 100.5f)},
       {{300, 100}, {310, 100}, {320, 100}},
       {{305, 100}, {300, 102}}},
  };
}

// Each mode through both entry points: an array of pointers to records kept
// in reverse order, and the records themselves 32 bytes apart, wider than
// the 24 bytes of the layout.
TEST_F(Glide3xDraw, VertexArraysDrawEachMode) {
  for (const ModeCase& c : ModeCases()) {
    std::vector<Vertex3x> reversed(c.vertices.rbegin(), c.vertices.rend());
    std::vector<void*> pointers;
    for (size_t k = reversed.size(); k-- > 0;)
      pointers.push_back(&reversed[k]);
    std::vector<Vertex3x> records = c.vertices;

    for (const bool contiguous : {false, true}) {
      glide3x_grBufferClear(kBackdrop, 0, 0);
      if (contiguous)
        grDrawVertexArrayContiguous(c.mode, FxU32(records.size()), records.data(), sizeof(Vertex3x));
      else
        grDrawVertexArray(c.mode, FxU32(pointers.size()), pointers.data());
      const std::vector<uint32_t> texels = ReadBackBuffer();
      const std::string where = std::string(c.name) + (contiguous ? " contiguous" : " pointers");
      for (const Pixel p : c.drawn)
        EXPECT_TRUE(Drawn(texels, p)) << where << " at " << p.x << "," << p.y;
      for (const Pixel p : c.untouched)
        EXPECT_FALSE(Drawn(texels, p)) << where << " at " << p.x << "," << p.y;
    }
  }
}

// Room for the game's vertex records with a page after it that cannot be
// read, as at the end of a game's allocation: a draw that reads past the
// used size of the last record faults there.
class GuardedRecords {
public:
  // The bytes of a Vertex3x that Glide3xDraw's layout reads.
  static constexpr size_t kUsedBytes = 24;

  explicit GuardedRecords(size_t readable) : m_readable(readable) {
    SYSTEM_INFO info = {};
    GetSystemInfo(&info);
    m_base = static_cast<uint8_t*>(
        VirtualAlloc(nullptr, readable + info.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    DWORD previous = 0;
    m_guarded = m_base && VirtualProtect(m_base + readable, info.dwPageSize, PAGE_NOACCESS, &previous);
  }
  ~GuardedRecords() {
    if (m_base)
      VirtualFree(m_base, 0, MEM_RELEASE);
  }
  GuardedRecords(const GuardedRecords&) = delete;
  GuardedRecords& operator=(const GuardedRecords&) = delete;

  bool Guarded() const { return m_guarded; }

  // The records 32 bytes apart from the start of the room, or with the used
  // bytes of the last one ending right at the guard page.
  Vertex3x* Place(const std::vector<Vertex3x>& records, bool atGuard) {
    const size_t span = (records.size() - 1) * sizeof(Vertex3x) + kUsedBytes;
    uint8_t* first = atGuard ? m_base + m_readable - span : m_base;
    for (size_t k = 0; k < records.size(); k++)
      std::memcpy(first + k * sizeof(Vertex3x), &records[k], k + 1 < records.size() ? sizeof(Vertex3x) : kUsedBytes);
    return reinterpret_cast<Vertex3x*>(first);
  }

private:
  size_t m_readable;
  uint8_t* m_base = nullptr;
  bool m_guarded = false;
};

const GrVertex* AsGrVertex(const Vertex3x& v) { return reinterpret_cast<const GrVertex*>(&v); }

// A layout entry no shader reads: a known parameter at an offset an
// attribute cannot hold, or a code the library does not know. It once
// sized every vertex a draw copied and the stride it bound, so draws read
// far past the game's vertex and bound strides above the device's limit.
TEST_F(Glide3xDraw, IgnoredLayoutEntriesReadNothingPastTheVertex) {
  struct IgnoredCase {
    const char* name;
    FxU32 param;
    FxI32 offset;
  };
  const IgnoredCase ignored[] = {
      {"Q far out", GR_PARAM_Q, 0x2000000},      {"Q past the attribute word", GR_PARAM_Q, 0x10000},
      {"unknown code", 0x0A, 0xA83},              {"W off a 4-byte boundary", GR_PARAM_W, 0x1A},
      {"A before the vertex", GR_PARAM_A, -8},
  };
  enum class Form { Pointers, Contiguous, Single };
  constexpr const char* kFormNames[] = {" pointers", " contiguous", " one call"};
  // Room for the farthest a 65,540-byte stride read from three records.
  GuardedRecords room(256 << 10);
  ASSERT_TRUE(room.Guarded());
  for (const IgnoredCase& entry : ignored) {
    grVertexLayout(entry.param, entry.offset, 1);
    for (const ModeCase& c : ModeCases()) {
      const bool single = c.mode == glide3x::GR_POINTS || c.mode == glide3x::GR_LINES ||
                          c.mode == glide3x::GR_TRIANGLES;
      for (const Form form : {Form::Pointers, Form::Contiguous, Form::Single}) {
        if (form == Form::Single && !single)
          continue;
        for (const bool atGuard : {true, false}) {
          // One call each takes a point, the first two vertices or the first three.
          std::vector<Vertex3x> records = c.vertices;
          if (form == Form::Single && c.mode != glide3x::GR_POINTS)
            records.resize(c.mode == glide3x::GR_LINES ? 2 : 3);
          Vertex3x* v = room.Place(records, atGuard);
          glide3x_grBufferClear(kBackdrop, 0, 0);
          if (form == Form::Contiguous) {
            grDrawVertexArrayContiguous(c.mode, FxU32(records.size()), v, sizeof(Vertex3x));
          } else if (form == Form::Pointers) {
            std::vector<void*> pointers;
            for (size_t k = 0; k < records.size(); k++)
              pointers.push_back(&v[k]);
            grDrawVertexArray(c.mode, FxU32(pointers.size()), pointers.data());
          } else if (c.mode == glide3x::GR_POINTS) {
            for (size_t k = 0; k < records.size(); k++)
              grDrawPoint(AsGrVertex(v[k]));
          } else if (c.mode == glide3x::GR_LINES) {
            grDrawLine(AsGrVertex(v[0]), AsGrVertex(v[1]));
          } else {
            grDrawTriangle(AsGrVertex(v[0]), AsGrVertex(v[1]), AsGrVertex(v[2]));
          }
          const std::vector<uint32_t> texels = ReadBackBuffer();
          const std::string where = std::string(entry.name) + ", " + c.name + kFormNames[int(form)] +
                                    (atGuard ? " at the guard page" : "");
          for (const Pixel p : c.drawn)
            EXPECT_TRUE(Drawn(texels, p)) << where << " at " << p.x << "," << p.y;
          for (const Pixel p : c.untouched)
            EXPECT_FALSE(Drawn(texels, p)) << where << " at " << p.x << "," << p.y;
        }
      }
    }
    grVertexLayout(entry.param, entry.offset, 0);
  }
}

// Null arrays record nothing; a count of 0 draws nothing.
TEST_F(Glide3xDraw, EmptyVertexArraysDrawNothing) {
  glide3x_grBufferClear(kBackdrop, 0, 0);
  std::vector<Vertex3x> square = {Green(100, 100), Green(100, 200), Green(200, 200)};
  void* pointers[3] = {&square[0], &square[1], &square[2]};
  const uint64_t before = m_device->RecordedCommands();
  grDrawVertexArray(glide3x::GR_TRIANGLES, 3, nullptr);
  grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, nullptr, sizeof(Vertex3x));
  EXPECT_EQ(before, m_device->RecordedCommands());
  grDrawVertexArray(glide3x::GR_TRIANGLES, 0, pointers);
  grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 0, square.data(), sizeof(Vertex3x));
  EXPECT_FALSE(Drawn(ReadBackBuffer(), {130, 170}));
}

// A 3.x clear depth is measured against the game's depth range with all
// of its 32 bits; kept to its low 16 bits it would sit near 0 and hide
// every triangle below. The triangles' depths follow each new range too.
TEST_F(Glide3xDraw, ClearDepthKeepsAll32Bits) {
  grDepthBufferMode(1);      // Z buffering
  grDepthBufferFunction(1);  // less
  struct Case {
    float nearZ;
    FxU32 clearDepth;
    float z;
    bool drawn;
  };
  // 65535 x 256: each 16-bit depth step is 256 units of this range.
  constexpr float kWideRange = 16776960.0f;
  const Case cases[] = {
      {65535.0f, 0x00010000, 32768.0f, true},
      {kWideRange, 0x00808000, 8388608.0f, true},
      {kWideRange, 0x00808000, 8454144.0f, false},
  };
  for (const Case& c : cases) {
    grDepthRange(c.nearZ, 0.0f);
    glide3x_grBufferClear(kBackdrop, 0, c.clearDepth);
    Vertex3x triangle[3] = {Green(100, 100, c.z), Green(540, 100, c.z), Green(320, 400, c.z)};
    grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, triangle, sizeof(Vertex3x));
    EXPECT_EQ(c.drawn, Drawn(ReadBackBuffer(), {320, 200})) << std::hex << c.clearDepth << " z " << c.z;
  }
}

// Glide combine, blend and compare codes.
constexpr FxI32 kFunctionLocal = 1;
constexpr FxI32 kFactorZero = 0;
constexpr FxI32 kLocalIterated = 0;
constexpr FxI32 kLocalConstant = 1;
constexpr FxI32 kOtherConstant = 2;
constexpr FxI32 kBlendZero = 0;
constexpr FxI32 kBlendSrcAlpha = 1;
constexpr FxI32 kBlendOne = 4;
constexpr FxI32 kBlendOneMinusSrcAlpha = 5;

// Every colour source a 3.x vertex can carry, at the offsets the layout
// cases enable: XY 0, RGB 8, A 20, packed ARGB 24.
struct ColourVertex {
  float x, y;
  float r, g, b;
  float a;
  uint32_t argb;
  float pad;
};
static_assert(sizeof(ColourVertex) == 32);

struct LayoutCase {
  const char* name;
  bool rgb, a, pargb;
};

// The colour a layout gives: each part from its floats, else from the
// packed colour, else 0.
std::array<int, 4> LayoutColour(const LayoutCase& layout, const std::array<int, 4>& floats,
                                const std::array<int, 4>& packed) {
  std::array<int, 4> colour = {};
  for (int i = 0; i < 3; i++)
    colour[i] = layout.rgb ? floats[i] : layout.pargb ? packed[i] : 0;
  colour[3] = layout.a ? floats[3] : layout.pargb ? packed[3] : 0;
  return colour;
}

// Iterated-alpha triangles over a known background, blended on source
// alpha, with the colour constant or iterated: each layout reads its
// colour and alpha from where it gives them.
TEST_F(Glide3xWindow, ColourComesFromWhereTheLayoutGivesIt) {
  const LayoutCase layouts[] = {
      {"XY+A", false, true, false},          {"XY+RGB", true, false, false},
      {"XY+RGB+A", true, true, false},       {"XY+PARGB", false, false, true},
      {"XY+RGB+PARGB", true, false, true},   {"XY+A+PARGB", false, true, true},
      {"XY", false, false, false},
  };
  const std::array<int, 4> floats = {200, 100, 50, 128};
  const std::array<int, 4> packed = {16, 224, 48, 64};
  const uint32_t packedArgb = uint32_t(packed[3]) << 24 | packed[0] << 16 | packed[1] << 8 | packed[2];
  const std::array<int, 3> constant = {96, 160, 32};
  grConstantColorValue(0xC0000000u | constant[0] << 16 | constant[1] << 8 | constant[2]);
  grAlphaBlendFunction(kBlendSrcAlpha, kBlendOneMinusSrcAlpha, kBlendOne, kBlendZero);
  grAlphaCombine(kFunctionLocal, kFactorZero, kLocalIterated, kOtherConstant, 0);

  for (const LayoutCase& layout : layouts) {
    grVertexLayout(GR_PARAM_RGB, 8, layout.rgb);
    grVertexLayout(GR_PARAM_A, 20, layout.a);
    grVertexLayout(GR_PARAM_PARGB, 24, layout.pargb);
    const std::array<int, 4> given = LayoutColour(layout, floats, packed);
    for (const bool iterated : {false, true}) {
      grColorCombine(kFunctionLocal, kFactorZero, iterated ? kLocalIterated : kLocalConstant, kOtherConstant, 0);
      glide3x_grBufferClear(kBackdrop, 0, 0);
      const auto corner = [&](float x, float y) {
        return ColourVertex{x, y, float(floats[0]), float(floats[1]), float(floats[2]), float(floats[3]), packedArgb,
                            0.0f};
      };
      ColourVertex v[3] = {corner(100, 100), corner(540, 100), corner(320, 400)};
      grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, v, sizeof(ColourVertex));

      const std::array<int, 3> source = iterated ? std::array<int, 3>{given[0], given[1], given[2]} : constant;
      const std::array<int, 3> seen = Rgb(ReadBackBuffer(), {320, 200});
      for (int i = 0; i < 3; i++) {
        const double expected = (source[i] * given[3] + kBackdropRgb[i] * (255 - given[3])) / 255.0;
        EXPECT_NEAR(expected, seen[i], 2.0) << layout.name << (iterated ? " iterated" : " constant") << " channel "
                                            << i;
      }
    }
  }
}

// A game that enables only Z draws at the XY the layout starts with.
TEST_F(Glide3xWindow, OnlyZEnabledDrawsAtTheDefaultXY) {
  struct ZVertex {
    float x, y, z;
  };
  grVertexLayout(GR_PARAM_Z, 8, 1);
  grDepthBufferMode(1);      // Z buffering
  grDepthBufferFunction(4);  // greater
  std::array<FxI32, 2> range = {};
  ASSERT_EQ(8u, grGet(40, 8, range.data()));
  grConstantColorValue(0x00FF0000);
  grColorCombine(kFunctionLocal, kFactorZero, kLocalConstant, kOtherConstant, 0);
  glide3x_grBufferClear(kBackdrop, 0, FxU32(range[1]));
  ZVertex v[3] = {{100, 100, 32768}, {540, 100, 32768}, {320, 400, 32768}};
  grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, v, sizeof(ZVertex));
  EXPECT_EQ((std::array<int, 3>{255, 0, 0}), Rgb(ReadBackBuffer(), {320, 200}));
}

// A lower-left program switches to upper left mid-frame for its overlay:
// the overlay lands at the top, the scene's triangle at the bottom.
TEST_F(Glide3xWindow, OriginSwitchesMidFrame) {
  struct XYVertex {
    float x, y;
  };
  grColorCombine(kFunctionLocal, kFactorZero, kLocalConstant, kOtherConstant, 0);
  glide3x_grBufferClear(kBackdrop, 0, 0);
  XYVertex band[3] = {{0, 20}, {640, 20}, {320, 80}};
  grSstOrigin(1);  // lower left
  grConstantColorValue(0x00FF0000);
  grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, band, sizeof(XYVertex));
  grSstOrigin(0);  // upper left
  grConstantColorValue(0x0000FF00);
  grDrawVertexArrayContiguous(glide3x::GR_TRIANGLES, 3, band, sizeof(XYVertex));

  const std::vector<uint32_t> texels = ReadBackBuffer();
  EXPECT_EQ((std::array<int, 3>{0, 255, 0}), Rgb(texels, {320, 30}));
  EXPECT_EQ((std::array<int, 3>{255, 0, 0}), Rgb(texels, {320, 449}));
}

}  // namespace
}  // namespace vexa
