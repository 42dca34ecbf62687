// Saved states through glide.dll, glide2x.dll and glide3x.dll as a game
// saves them around its interface each frame while the state changes, and
// saved vertex layouts through glide3x.dll as a game saves them each time
// it switches between two: the process's memory stays where it was
// whatever the number of saves, no save writes past the buffer the game set
// aside, and a state or layout saved first, or a copy of its buffer,
// restores after all the newer ones. The full million
// of each kind, with its time per hundred thousand, is
// glide_saved_states_benchmark's.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "glide/glide_saved_states_loop.h"

namespace vexa {
namespace {

// Enough to have grown by over a hundred megabytes while every save was
// kept.
constexpr uint32_t kSaves = 50000;
constexpr uint64_t kAllowedGrowth = 4 << 20;
constexpr uint8_t kGuard = 0xCD;

class GlideSavedStates : public testing::TestWithParam<const wchar_t*> {};

TEST_P(GlideSavedStates, ManySavesKeepTheMemoryOfTheFirst) {
  test::GlideLibrary library(GetParam());
  ASSERT_TRUE(library.loaded());
  const test::GlideStateCalls gr(library);
  ASSERT_TRUE(gr.bound());
  gr.init();
  const uint32_t size = gr.stateSize;
  // Each buffer with guard bytes after what the game set aside.
  const auto buffer = [&] { return std::vector<uint8_t>(size + 64, kGuard); };

  gr.constantColor(0x11223344);
  gr.clipWindow(3, 5, 300, 200);
  std::vector<uint8_t> first = buffer();
  gr.save(first.data());
  std::vector<uint8_t> copy = buffer();
  std::memcpy(copy.data(), first.data(), size);

  std::vector<uint8_t> saved = buffer();
  // Whatever one-time work the first saves do.
  gr.SaveDistinctStates(saved.data(), 0, 1000, true);
  const uint64_t start = test::ProcessBytes();
  // Weighed every few thousand saves: kept saves would pass the limit in
  // the first block, long before the saves grow slow.
  constexpr uint32_t kBlock = 5000;
  for (const bool restoreEach : {true, false}) {
    for (uint32_t done = 0; done < kSaves; done += kBlock) {
      gr.SaveDistinctStates(saved.data(), 1000 + done + (restoreEach ? 0 : kSaves), kBlock, restoreEach);
      ASSERT_LT(test::ProcessBytes(), start + kAllowedGrowth)
          << "after " << done + kBlock << " saves" << (restoreEach ? ", each restored" : " after those restored");
    }
  }

  // Saved again after the restore, the state gives the first buffer's bytes.
  for (const std::vector<uint8_t>* source : {&copy, &first}) {
    gr.restore(source->data());
    std::vector<uint8_t> again = buffer();
    gr.save(again.data());
    EXPECT_EQ(0, std::memcmp(first.data(), again.data(), size)) << (source == &copy ? "the copy" : "the first");
  }
  for (const std::vector<uint8_t>* written : {&first, &saved}) {
    for (size_t i = size; i < written->size(); i++)
      ASSERT_EQ(kGuard, (*written)[i]) << "written past the game's " << size << " bytes, at " << i;
  }
  gr.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Libraries, GlideSavedStates, testing::Values(L"glide.dll", L"glide2x.dll", L"glide3x.dll"),
                         [](const testing::TestParamInfo<const wchar_t*>& info) {
                           const std::wstring file = info.param;
                           return file == L"glide.dll" ? std::string("Glide1x")
                                  : file == L"glide2x.dll" ? std::string("Glide2x")
                                                           : std::string("Glide3x");
                         });

// Vertex parameters of the 3.x layer.
constexpr uint32_t kParamXY = 0x01, kParamZ = 0x02, kParamW = 0x03, kParamQ = 0x04, kParamFog = 0x05, kParamA = 0x10,
                   kParamRGB = 0x20, kParamPARGB = 0x30, kParamST0 = 0x40, kParamST1 = 0x41, kParamQ1 = 0x51;

// The offset the scene's layout starts at: its layouts fit the game's 56
// bytes, or, at offsets no vertex has, are kept in the library.
class GlideSavedLayouts : public testing::TestWithParam<int32_t> {};

TEST_P(GlideSavedLayouts, AlternatingSavesKeepTheMemoryOfTheFirst) {
  test::GlideLibrary library(L"glide3x.dll");
  ASSERT_TRUE(library.loaded());
  const test::GlideStateCalls gr(library);
  ASSERT_TRUE(gr.layoutsBound());
  EXPECT_EQ(56u, gr.layoutSize);
  gr.init();
  const int32_t base = GetParam();
  const uint32_t size = gr.layoutSize;
  const auto buffer = [&](uint32_t bytes) { return std::vector<uint8_t>(bytes + 64, kGuard); };
  const uint32_t scene[][2] = {{kParamXY, 0},   {kParamZ, 8},     {kParamW, 12},   {kParamQ, 16}, {kParamFog, 20},
                               {kParamA, 24},   {kParamRGB, 28},  {kParamPARGB, 40}, {kParamST1, 44},
                               {kParamQ1, 52}};
  for (const auto& [param, offset] : scene)
    gr.vertexLayout(param, base + int32_t(offset), 1);
  std::vector<uint8_t> first = buffer(size), firstState = buffer(gr.stateSize);
  gr.saveLayout(first.data());
  gr.save(firstState.data());
  std::vector<uint8_t> copy = buffer(size);
  std::memcpy(copy.data(), first.data(), size);

  std::vector<uint8_t> saved = buffer(size);
  gr.SaveAlternatingLayouts(saved.data(), kParamST0, base + 56, 1000);
  const uint64_t start = test::ProcessBytes();
  // A run of handles kept for each save would pass the limit in a few
  // blocks, on i686 too.
  constexpr uint32_t kLayoutSaves = 1000000;
  constexpr uint32_t kBlock = 50000;
  constexpr uint64_t kAllowedLayoutGrowth = 2 << 20;
  for (uint32_t done = 0; done < kLayoutSaves; done += kBlock) {
    gr.SaveAlternatingLayouts(saved.data(), kParamST0, base + 56, kBlock);
    ASSERT_LT(test::ProcessBytes(), start + kAllowedLayoutGrowth) << "after " << done + kBlock << " saves";
  }

  // Restored, each gives its bytes again when saved, and the state is the
  // one saved beside the first.
  std::vector<uint8_t> last(saved.begin(), saved.begin() + size);
  for (const std::vector<uint8_t>* source : {&last, &copy, &first}) {
    // Each from a layout other than its own.
    gr.vertexLayout(kParamST0, base + 56, source == &last ? 0 : 1);
    gr.restoreLayout(source->data());
    std::vector<uint8_t> again = buffer(size);
    gr.saveLayout(again.data());
    EXPECT_EQ(0, std::memcmp(source->data(), again.data(), size)) << (source == &copy ? "the copy" : "a saved one");
  }
  std::vector<uint8_t> state = buffer(gr.stateSize);
  gr.save(state.data());
  EXPECT_EQ(0, std::memcmp(firstState.data(), state.data(), gr.stateSize));
  for (const std::vector<uint8_t>* written : {&first, &saved}) {
    for (size_t i = size; i < written->size(); i++)
      ASSERT_EQ(kGuard, (*written)[i]) << "written past the game's " << size << " bytes, at " << i;
  }
  gr.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Offsets, GlideSavedLayouts, testing::Values(0, 0x40000000),
                         [](const testing::TestParamInfo<int32_t>& info) {
                           return std::string(info.param ? "KeptInTheLibrary" : "InTheBuffer");
                         });

}  // namespace
}  // namespace vexa
