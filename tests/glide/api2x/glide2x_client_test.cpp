// glide2x.dll as a program built on the public header sees it: linked
// through the client import library, drawing on its own 640x480 screen on
// lavapipe, with the pixels read back through the LFB.
#include <tesk/glide2x.h>

#include <gtest/gtest.h>

#include <cstdint>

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

// A vertex list steps by the header's record: a record of another size
// than the library reads puts every corner after the first elsewhere.
TEST(Glide2xClient, VertexListOfHeaderRecordsDrawsItsQuad) {
  test::ScopedEnv debug("VEXA_DEBUG", "validation");
  test::TestWindow window;
  grGlideInit();
  ASSERT_TRUE(grSstWinOpen(reinterpret_cast<uintptr_t>(window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz,
                           GR_COLORFORMAT_ARGB, GR_ORIGIN_UPPER_LEFT, 2, 1));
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
  grGlideShutdown();
}

}  // namespace
}  // namespace vexa
