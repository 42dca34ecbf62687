// The Glide depth buffer through linear frame buffer access on its own
// 640x480 screen, lavapipe with the validation layer on: ZA16 words written
// through a write lock reach the D16 image with the next draw and come back
// from the image unchanged on the next read lock, cycle after cycle.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_lfb.h"
#include "glide/glide_swap_chain.h"
#include "glide_draw_targets.h"
#include "support/log_watch.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"

namespace vexa {
namespace {

using test::glideVertex;

constexpr FxU32 kRead = 0;
constexpr FxU32 kWrite = 1;
constexpr FxU32 kAux = 2;
constexpr FxU32 kModeZA16 = 0xF;
constexpr FxU32 kSrcZA16 = 0xF;
constexpr uint32_t kWidth = 640;
constexpr uint32_t kHeight = 480;

class GlideLfbDepthTest : public testing::Test {
protected:
  GlideLfbDepthTest() : m_debug("VEXA_DEBUG", "validation"), m_device(GLIDEAPI::Glide2x) {}

  void SetUp() override {
    ASSERT_TRUE(m_log.available()) << "run through tools/screen-test";
    test::enterGlide2xLayout(m_device.StateMachine());
    ASSERT_EQ(1u, m_device.WindowOpen(m_window.handle(), 7, 0, 0, 0, 2, 1));
    ASSERT_TRUE(m_device.SwapChain()->GetBufferTexture(GlideSwapChain::DepthBuffer, m_depth));
    ASSERT_EQ(VK_FORMAT_D16_UNORM, m_depth->Format());
  }

  void TearDown() override {
    for (const std::string& line : m_log.lines())
      EXPECT_EQ(std::string::npos, line.find("err:   ")) << line;
  }

  // A triangle with depth testing and writing off, as the state machine
  // starts: it leaves the depth buffer alone.
  void DrawWithoutDepth() {
    const test::Glide2xVertex v[3] = {glideVertex(10, 10, 255, 0, 0), glideVertex(200, 10, 255, 0, 0),
                                      glideVertex(100, 150, 255, 0, 0)};
    m_device.DrawTriangle(&v[0], &v[1], &v[2]);
  }

  std::vector<uint16_t> ReadLock() {
    GrLfbInfo_t info = {};
    std::vector<uint16_t> words;
    EXPECT_EQ(1u, m_device.LfbLock(kRead, kAux, kModeZA16, 0, 0, &info));
    if (!info.lfbPtr)
      return words;
    EXPECT_EQ(kWidth * 2, info.strideInBytes);
    words.resize(size_t(kWidth) * kHeight);
    std::memcpy(words.data(), info.lfbPtr, words.size() * 2);
    EXPECT_EQ(1u, m_device.LfbUnlock(kRead, kAux));
    return words;
  }

  test::ScopedEnv m_debug;
  test::LogWatch m_log;
  test::TestWindow m_window;
  GlideDevice m_device;
  Rc<GlideCommonTexture> m_depth;
};

// Every word of the buffer differs from its neighbours and 0 and 0xFFFF
// are among them; the copy is scribbled over between the draw and the read
// lock, so what the read lock shows came from the image.
TEST_F(GlideLfbDepthTest, WrittenWordsComeBackFromTheImageEveryCycle) {
  std::vector<uint16_t> pattern(size_t(kWidth) * kHeight);
  for (uint32_t i = 0; i < pattern.size(); i++)
    pattern[i] = uint16_t(i * 40503u);
  pattern[1] = 0xFFFF;

  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kAux, kModeZA16, 0, 0, &info));
  ASSERT_NE(nullptr, info.lfbPtr);
  auto* copy = static_cast<uint16_t*>(info.lfbPtr);
  std::memcpy(copy, pattern.data(), pattern.size() * 2);
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kAux));

  for (int cycle = 0; cycle <= 10; cycle++) {
    DrawWithoutDepth();
    ASSERT_EQ(uint32_t(GlideCommonTexture::GpuNewer), m_depth->GetState());
    std::memset(copy, 0x5A, pattern.size() * 2);
    ASSERT_EQ(pattern, ReadLock()) << "cycle " << cycle;
    // A write lock that changes nothing: the words go up again.
    ASSERT_EQ(1u, m_device.LfbLock(kWrite, kAux, kModeZA16, 0, 0, &info));
    ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kAux));
  }
}

// A region written with grLfbWriteRegion lands at its place among the
// words the image held.
TEST_F(GlideLfbDepthTest, WrittenRegionReachesTheImage) {
  std::vector<uint16_t> region(32 * 16);
  for (uint32_t i = 0; i < region.size(); i++)
    region[i] = uint16_t(0x8000 + i * 3);
  GrLfbInfo_t info = {};
  ASSERT_EQ(1u, m_device.LfbLock(kWrite, kAux, kModeZA16, 0, 0, &info));
  ASSERT_NE(nullptr, info.lfbPtr);
  std::vector<uint16_t> fill(size_t(kWidth) * kHeight, 0x1234);
  std::memcpy(info.lfbPtr, fill.data(), fill.size() * 2);
  ASSERT_EQ(1u, m_device.LfbUnlock(kWrite, kAux));
  ASSERT_EQ(1u, m_device.LfbWriteRegion(kAux, 100, 60, kSrcZA16, 32, 16, 64, region.data()));
  DrawWithoutDepth();
  std::memset(info.lfbPtr, 0, fill.size() * 2);
  const std::vector<uint16_t> words = ReadLock();
  ASSERT_EQ(size_t(kWidth) * kHeight, words.size());
  for (uint32_t y = 0; y < 16; y++)
    for (uint32_t x = 0; x < 32; x++)
      EXPECT_EQ(region[y * 32 + x], words[(60 + y) * kWidth + 100 + x]) << x << "," << y;
  EXPECT_EQ(0x1234, words[59 * kWidth + 100]);
  EXPECT_EQ(0x1234, words[60 * kWidth + 132]);
}

}  // namespace
}  // namespace vexa
