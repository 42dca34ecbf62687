// What a 3.x program is answered through glide3x.dll with its output open
// on its own 640x480 screen, where games act on the answer: the colour bits
// beside the pixels a lock gives, every sized query with a buffer too
// short, and the context handle.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "glide3x_pictures_fixture.h"
#include "util/env.h"

namespace vexa {
namespace {

using namespace test;

using SelectContextFn = int32_t __stdcall(uint32_t);
using WinCloseFn = int32_t __stdcall(uint32_t);

constexpr uint32_t kBitsRgba = 2;
constexpr int32_t kLfbWriteModeAny = 0xFF;
constexpr int32_t kOriginAny = 0xFF;

// A game sizes its pixels from GR_BITS_RGBA and then locks in
// GR_LFBWRITEMODE_ANY: the bits must describe the pixels of that lock, at
// its stride (3dfx's test37 expects 5, 6, 5, 0 on a 16-bit board).
TEST_F(Glide3xPictures, BitsRgbaDescribeThePixelsOfAnAnyLock) {
  std::array<int32_t, 4> bits = {};
  ASSERT_EQ(16u, Entry<GetFn>("grGet")(kBitsRgba, 16, bits.data()));
  LfbInfo info;
  ASSERT_NE(0, Entry<LfbLockFn>("grLfbLock")(kLfbReadOnly, kBackBuffer, kLfbWriteModeAny, kOriginAny, 0, &info));
  Entry<LfbUnlockFn>("grLfbUnlock")(kLfbReadOnly, kBackBuffer);
  // The colour write modes and their pixels: 565, 555, 1555, 888, 8888.
  struct Mode {
    int32_t writeMode;
    std::array<int32_t, 4> bits;
    uint32_t bytes;
  };
  const Mode modes[] = {
      {0, {5, 6, 5, 0}, 2}, {1, {5, 5, 5, 0}, 2}, {2, {5, 5, 5, 1}, 2}, {4, {8, 8, 8, 0}, 4}, {5, {8, 8, 8, 8}, 4},
  };
  const Mode* locked = nullptr;
  for (const Mode& mode : modes)
    locked = mode.writeMode == info.writeMode ? &mode : locked;
  const char* board = Entry<GetStringFn>("grGetString")(0xA1);
  // The run on the 16-bit board must have reached it.
  if (env::getEnvVar("VEXA_CONFIG").find("glide.card=voodoo2") != std::string::npos) {
    EXPECT_STREQ("Voodoo 2", board);
  }
  ASSERT_NE(nullptr, locked) << "write mode " << info.writeMode << " on " << board;
  EXPECT_EQ(locked->bits, bits) << "write mode " << info.writeMode << " on " << board;
  EXPECT_EQ(640 * locked->bytes, info.strideInBytes) << board;
}

// Every query the API sizes, asked with a buffer one word short of its
// answer, writes nothing and answers 0, which 3dfx's programs take for a
// failure; with room for the answer it answers the length. The two the
// library has no answer for, 18 and 41, answer 0 like any word.
TEST_F(Glide3xPictures, QueriesWithTooShortABufferAnswerZero) {
  constexpr int32_t kUntouched = 0x55555555;
  for (uint32_t pname = 1; pname <= 42; pname++) {
    const uint32_t words = pname == 2 || pname == 38 ? 4 : pname == 3 || (pname >= 37 && pname <= 40) ? 2 : 1;
    std::array<int32_t, 5> params;
    params.fill(kUntouched);
    EXPECT_EQ(0u, Entry<GetFn>("grGet")(pname, 4 * words - 4, params.data())) << pname;
    for (size_t i = 0; i < params.size(); i++)
      EXPECT_EQ(kUntouched, params[i]) << "pname " << pname << " word " << i;
    EXPECT_EQ(4 * words, Entry<GetFn>("grGet")(pname, 4 * words, params.data())) << pname;
    EXPECT_EQ(kUntouched, params[words]) << "pname " << pname << " wrote past its answer";
  }
}

// The board answers FXTRUE for its context while it is valid: 3dfx's h5
// test25 drops a context that reads FXFALSE and stops drawing. Valid is the
// handle of the open output, while its window lives.
TEST_F(Glide3xPictures, SelectContextAnswersForTheOpenOutputOnly) {
  SelectContextFn* select = Entry<SelectContextFn>("grSelectContext");
  EXPECT_EQ(1, select(1));
  EXPECT_EQ(0, select(0));
  EXPECT_EQ(0, select(2));

  ASSERT_EQ(1, Entry<WinCloseFn>("grSstWinClose")(1));
  EXPECT_EQ(0, select(1)) << "closed";

  std::optional<TestWindow> other;
  other.emplace();
  ASSERT_NE(0u, Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(other->handle()), 7, 0, 0, 0, 2, 1));
  EXPECT_EQ(1, select(1)) << "reopened";
  other.reset();
  EXPECT_EQ(0, select(1)) << "its window destroyed";
  Entry<WinCloseFn>("grSstWinClose")(1);

  ASSERT_NE(0u, Entry<WinOpenFn>("grSstWinOpen")(uintptr_t(m_window.handle()), 7, 0, 0, 0, 2, 1));
  EXPECT_EQ(1, select(1));
}

}  // namespace
}  // namespace vexa
