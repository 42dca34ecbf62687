// Textured draws of the Glide device on lavapipe with the validation layer
// on: decoded texels on screen, and the uploads the texture cache records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include <windows.h>

#include "glide/glide_device.h"
#include "glide_draw_pixels_fixture.h"
#include "glide_draw_targets.h"
#include "glide_recorded_names.h"
#include "support/allocation_counter.h"
#include "support/eventually.h"
#include "util/env.h"

namespace vexa {
namespace {

// A 640x480 target with the colour combine taking TMU 0's texture as it is,
// point sampled.
class GlideTexturedDrawTest : public test::GlideDrawPixelsTest {
protected:
  void SetUp() override {
    GlideDrawPixelsTest::SetUp();
    if (HasFatalFailure())
      return;
    // Scale other by one, other = the texture.
    state().SetColorCombine(3, 8, 0, 1, 0);
  }

  void TearDown() override {
    if (m_device)
      m_device->SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
    GlideDrawPixelsTest::TearDown();
  }

  GlideTMU& tmu0() { return *m_device->GetTMU(0); }

  void TexturedSquare(float side) { test::drawTexturedSquare(device(), side); }

  // The texel's colour as one word, its bytes as the image holds them.
  static uint32_t Rgb(const std::vector<uint32_t>& texels, uint32_t x, uint32_t y) {
    return texels[y * kWidth + x] & 0xFFFFFF;
  }
};

// Once the pools and buffers behind them have grown, draws of unchanged
// state with one texture on two TMUs leave the heap alone on the game's
// thread: every command lives in its chunk.
TEST_F(GlideTexturedDrawTest, SteadyDrawsAllocateNothingOnTheGameThread) {
  ASSERT_TRUE(test::useCheckerboardTexture(device()));
  ASSERT_LE(2, device().Board().numTMUs);
  state().SetTexSource(1, 0x1000, GR_MIPMAPLEVELMASK_BOTH, 3, 3, 0, GR_TEXFMT_RGB_565);
  ASSERT_TRUE(device().GetTMU(1)->DownloadMipMap(0x1000, 3, 3, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH,
                                                 std::vector<uint16_t>(64, 0xF800).data()));
  const test::Glide2xVertex v[3] = {test::glideVertex(0, 0, 255, 255, 255), test::glideVertex(64, 0, 255, 255, 255),
                                    test::glideVertex(0, 64, 255, 255, 255)};
  auto draw = [&](int count) {
    for (int i = 0; i < count; i++)
      device().DrawTriangle(&v[0], &v[1], &v[2]);
  };
  // While "vexa-cs" is held, the draws take more chunks than a window of
  // them ever keeps in flight, a flush (which hands over a part-filled
  // chunk) after every few of them included: the pool and the queue's
  // storage grow to that once and are reused from then on, however far
  // "vexa-cs" falls behind later.
  std::atomic<bool> release = false;
  std::atomic<bool> heldThrough = false;
  device().Record([&release, &heldThrough](VexaContext*) {
    heldThrough = test::eventually([&release] { return release.load(); });
  });
  for (int i = 0; i < 200; i++) {
    draw(5);
    device().ExecuteFlush();
  }
  release = true;
  device().ExecuteFlush();
  device().SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  device().Device()->waitForIdle();
  ASSERT_TRUE(heldThrough) << "\"vexa-cs\" was let go before the chunks were recorded";
  EXPECT_EQ(6u, CommandsOf([&] { draw(1); })) << "texture and sampler of both TMUs, fixed function, draw";

  // Every 4 MiB of vertices (some 16,000 of these draws) the staging
  // buffer starts a new Vulkan buffer, whose object and GPU-use tracking
  // entry are allocated: each window starts where the current buffer still
  // has room for all its draws.
  constexpr VkDeviceSize kWindowBytes = 1000 * 256;
  VexaStagingBuffer<VexaDevice>& staging = device().StagingBuffer();
  for (int window = 0; window < 3; window++) {
    while (staging.offset() + kWindowBytes > staging.currentBuffer()->info().size)
      draw(1);
    t_allocations = 0;
    t_countAllocations = true;
    draw(1000);
    t_countAllocations = false;
    EXPECT_EQ(0u, t_allocations) << "allocations in window " << window << " of 1,000 draws";
  }
}

// An 8x8 RGB_565 checkerboard over 256x256 pixels: blocks of 32 pixels,
// each exactly its texel's colour up to its edges.
TEST_F(GlideTexturedDrawTest, CheckerboardTexelsFillTheirPixelBlocks) {
  ASSERT_TRUE(test::useCheckerboardTexture(*m_device));
  TexturedSquare(256);

  const std::vector<uint32_t> pixels = m_targets->readColor();
  for (uint32_t block = 0; block < 64; block++) {
    const uint32_t bx = block % 8, by = block / 8;
    const uint32_t expected = (bx + by) % 2 ? 0xFF0000 : 0x0000FF;  // RGBA bytes, red lowest
    for (uint32_t dy : {0u, 16u, 31u}) {
      for (uint32_t dx : {0u, 16u, 31u})
        ASSERT_EQ(expected, Rgb(pixels, bx * 32 + dx, by * 32 + dy)) << "block " << bx << "," << by;
    }
  }
}

// A P_8 texture shows the palette of the moment: downloading another one
// changes the picture without any texel download.
TEST_F(GlideTexturedDrawTest, PaletteDownloadsRecolourTheSameTexels) {
  const std::array<uint8_t, 4> indices = {0, 1, 1, 0};
  ASSERT_TRUE(tmu0().DownloadMipMap(0, 1, 1, 0, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_BOTH, indices.data()));
  state().SetTexSource(0, 0, GR_MIPMAPLEVELMASK_BOTH, 1, 1, 0, GR_TEXFMT_P_8);
  const std::array<uint32_t, 2> paletteA = {0xFF102030, 0xFF405060};
  const std::array<uint32_t, 2> paletteB = {0xFFA0B0C0, 0xFFD0E0F0};
  for (const std::array<uint32_t, 2>& palette : {paletteA, paletteB}) {
    ASSERT_TRUE(tmu0().DownloadTable(GlideTMU::kTablePalette, palette.data(), 0, 1));
    TexturedSquare(64);
    const std::vector<uint32_t> pixels = m_targets->readColor();
    // 0xAARRGGBB entries read back as RGBA bytes, red lowest.
    auto rgb = [](uint32_t entry) { return (entry >> 16 & 0xFF) | (entry & 0xFF00) | (entry & 0xFF) << 16; };
    EXPECT_EQ(rgb(palette[0]), Rgb(pixels, 16, 16));
    EXPECT_EQ(rgb(palette[1]), Rgb(pixels, 48, 16));
    EXPECT_EQ(rgb(palette[1]), Rgb(pixels, 16, 48));
  }
}

// The second draw of an unchanged texture records only its bindings; a
// palette download makes the next draw upload again.
TEST_F(GlideTexturedDrawTest, UnchangedTexturesRecordNoUpload) {
  const std::array<uint8_t, 16> indices = {};
  ASSERT_TRUE(tmu0().DownloadMipMap(0, 2, 2, 0, GR_TEXFMT_P_8, GR_MIPMAPLEVELMASK_BOTH, indices.data()));
  state().SetTexSource(0, 0, GR_MIPMAPLEVELMASK_BOTH, 2, 2, 0, GR_TEXFMT_P_8);
  const uint64_t first = CommandsOf([&] { TexturedSquare(64); });
  const uint64_t again = CommandsOf([&] { TexturedSquare(64); });
  const std::array<uint32_t, 1> palette = {0xFF00FF00};
  ASSERT_TRUE(tmu0().DownloadTable(GlideTMU::kTablePalette, palette.data(), 0, 0));
  const uint64_t stale = CommandsOf([&] { TexturedSquare(64); });
  const uint64_t last = CommandsOf([&] { TexturedSquare(64); });
  EXPECT_EQ(again, last);
  EXPECT_EQ(again + 1, stale);  // the one level's upload
  EXPECT_LT(again, first);
}

// A 256x256 chain of nine levels as the device records it. The options
// are read once per process: tests/glide/CMakeLists.txt runs this again
// under each of them.
TEST_F(GlideTexturedDrawTest, MipChainUploadsFollowTheOptions) {
  struct Case {
    bool noMipMaps;
    bool autoGenMipMaps;
    size_t uploads;
    size_t mipGenerations;
    uint32_t mipLevels;
  };
  const Case cases[] = {{false, false, 9, 0, 9}, {false, true, 1, 1, 9}, {true, false, 1, 0, 1}};
  const GlideOptions& options = device().Options();
  const std::string config = env::getEnvVar("VEXA_CONFIG");
  ASSERT_EQ(config.find("glide.hackNoMipMaps=True") != std::string::npos, options.hackNoMipMaps);
  ASSERT_EQ(config.find("glide.autoGenMipMaps=True") != std::string::npos, options.autoGenMipMaps);
  const Case* c = nullptr;
  for (const Case& candidate : cases) {
    if (candidate.noMipMaps == options.hackNoMipMaps && candidate.autoGenMipMaps == options.autoGenMipMaps)
      c = &candidate;
  }
  ASSERT_NE(nullptr, c) << "no case for the run's configuration " << config;

  std::vector<uint16_t> texels(256 * 256 * 4 / 3 + 1, 0x07E0);
  ASSERT_TRUE(tmu0().DownloadMipMap(0, 0, 8, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, texels.data()));
  state().SetTexSource(0, 0, GR_MIPMAPLEVELMASK_BOTH, 0, 8, 0, GR_TEXFMT_RGB_565);
  const std::vector<std::string> recorded = test::recordedNames(device(), [&] { TexturedSquare(64); });
  EXPECT_EQ(c->uploads, test::countOf(recorded, "texture upload"));
  EXPECT_EQ(c->mipGenerations, test::countOf(recorded, "mip generation"));
  const GlideTMU::CacheEntry* entry = tmu0().FindTexture(state().State().texSource[0]);
  ASSERT_NE(nullptr, entry);
  EXPECT_EQ(c->mipLevels, (*entry->texture->ImageView())->image()->info().mipLevels);
  // Green all over, whichever levels were uploaded or generated.
  EXPECT_EQ(0x00FF00u, Rgb(m_targets->readColor(), 32, 32));
}

// Draws sample at most three TMUs: a board with four binds the textures
// of TMUs 0 to 2 only. The four-TMU board runs under its own configuration.
TEST_F(GlideTexturedDrawTest, OnlyTheFirstThreeTMUsAreSampled) {
  const uint32_t tmus = device().GetNumTMUs();
  ASSERT_EQ(env::getEnvVar("VEXA_CONFIG").find("glide.card=voodoo5") != std::string::npos ? 4u : 2u, tmus);
  const std::array<uint16_t, 4> texels = {0xF800, 0x07E0, 0x001F, 0xFFFF};
  for (uint32_t tmu = 0; tmu < tmus; tmu++) {
    ASSERT_TRUE(device().GetTMU(int32_t(tmu))->DownloadMipMap(0, 1, 1, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH,
                                                               texels.data()));
    state().SetTexSource(int32_t(tmu), 0, GR_MIPMAPLEVELMASK_BOTH, 1, 1, 0, GR_TEXFMT_RGB_565);
  }
  TexturedSquare(64);
  const std::vector<std::string> recorded = test::recordedNames(device(), [&] { TexturedSquare(64); });
  const size_t sampled = std::min(tmus, 3u);
  // Two triangles, each binding the texture and sampler of every sampled TMU.
  EXPECT_EQ(2 * sampled, test::countOf(recorded, "texture"));
  EXPECT_EQ(2 * sampled, test::countOf(recorded, "sampler"));
  // The fourth TMU holds the same texture as the first, never decoded.
  if (tmus > 3) {
    EXPECT_EQ(nullptr, device().GetTMU(3)->FindTexture(state().State().texSource[0]));
  }
}

}  // namespace
}  // namespace vexa
