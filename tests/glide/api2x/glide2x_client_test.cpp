// glide2x.dll as a program built on the public header sees it: linked
// through the client import library, drawing on its own 640x480 screen on
// lavapipe, with the pixels read back through the LFB.
#include <tesk/glide2x.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

GrVertex White(float x, float y) {
  GrVertex v = {};
  v.x = x;
  v.y = y;
  v.r = v.g = v.b = v.a = 255.0f;
  v.oow = 1.0f;
  return v;
}

// Its output open at 640x480 on a window of its own, with the validation
// layer on.
class Glide2xClient : public testing::Test {
protected:
  Glide2xClient() : m_debug("VEXA_DEBUG", "validation") {}

  void SetUp() override {
    grGlideInit();
    ASSERT_TRUE(grSstWinOpen(reinterpret_cast<uintptr_t>(m_window.handle()), GR_RESOLUTION_640x480,
                             GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1));
  }

  void TearDown() override { grGlideShutdown(); }

  test::ScopedEnv m_debug;
  test::TestWindow m_window;
};

// A vertex list steps by the header's record: a record of another size
// than the library reads puts every corner after the first elsewhere.
TEST_F(Glide2xClient, VertexListOfHeaderRecordsDrawsItsQuad) {
  grColorCombine(GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_LOCAL_ITERATED, GR_COMBINE_OTHER_NONE,
                 FXFALSE);
  grBufferClear(0, 0, 0);
  const GrVertex quad[4] = {White(100, 100), White(300, 100), White(300, 300), White(100, 300)};
  grDrawPolygonVertexList(4, quad);

  struct Probe {
    FxU32 x, y;
  };
  for (const Probe p : {Probe{110, 110}, Probe{290, 110}, Probe{290, 290}, Probe{110, 290}, Probe{200, 200}}) {
    uint16_t pixel = 0;
    ASSERT_TRUE(grLfbReadRegion(GR_BUFFER_BACKBUFFER, p.x, p.y, 1, 1, 2, &pixel));
    EXPECT_EQ(0xFFFF, pixel) << p.x << "," << p.y;
  }
}

// Under the alpha mask the clear writes its alpha argument, whatever the
// colour's top byte holds (the board's alpha buffer), read back through a
// lock in 8888.
TEST_F(Glide2xClient, ClearWritesItsAlphaArgumentUnderTheAlphaMask) {
  grColorMask(FXTRUE, FXTRUE);
  struct Case {
    GrColor_t color;
    GrAlpha_t alpha;
    FxU32 expected;
  };
  for (const Case c : {Case{0x00204060, 0xC0, 0xC0204060}, Case{0xFF204060, 0x00, 0x00204060}}) {
    grBufferClear(c.color, c.alpha, 0);
    GrLfbInfo_t info = {};
    info.size = sizeof(info);
    ASSERT_TRUE(grLfbLock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER, GR_LFBWRITEMODE_8888, GR_ORIGIN_UPPER_LEFT, FXFALSE,
                          &info));
    FxU32 pixel = 0;
    std::memcpy(&pixel, static_cast<const uint8_t*>(info.lfbPtr) + 240 * info.strideInBytes + 320 * 4, 4);
    grLfbUnlock(GR_LFB_READ_ONLY, GR_BUFFER_BACKBUFFER);
    EXPECT_EQ(c.expected, pixel) << std::hex << "colour " << c.color << " alpha " << int(c.alpha);
  }
}

}  // namespace
}  // namespace vexa
