// The entry points of glide.dll that answer without a device, in a process
// where no device is ever made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "glide/glide_library.h"

namespace vexa {
namespace {

using VoidFn = void __stdcall();
using VersionFn = void __stdcall(char*);
using PointerFn = void* __stdcall(int32_t);
using OpenFn = int32_t __stdcall(uint32_t, uint32_t, int32_t, int32_t, int32_t, int32_t);
using U32Fn = uint32_t __stdcall();

class Glide1xNoDevice : public testing::Test {
protected:
  // GoogleTest builds a new fixture for each test, so each has its own GlideLibrary object and
  // asserts loaded() before looking up exports.
  test::GlideLibrary glide{L"glide.dll"};
};

TEST_F(Glide1xNoDevice, VersionIsTheOneOf1xFillingSeventyNineBytes) {
  ASSERT_TRUE(glide.loaded());
  char version[81];
  // The 0x55 fill tells bytes the call zeroed from bytes it never touched.
  std::memset(version, 0x55, sizeof(version));
  glide.get<VersionFn>("grGlideGetVersion")(version);
  EXPECT_STREQ("2.11", version);
  // "2.11" takes bytes 0 to 3, so zeros from 4 to 78 make 79 bytes written, and byte 79 must keep
  // its fill.
  for (size_t i = 4; i < 79; i++)
    EXPECT_EQ(0, version[i]) << i;
  EXPECT_EQ(0x55, version[79]);
  glide.get<VersionFn>("grGlideGetVersion")(nullptr);
}

TEST_F(Glide1xNoDevice, FrameBufferAndOutputNeedTheDevice) {
  ASSERT_TRUE(glide.loaded());
  PointerFn* writePtr = glide.get<PointerFn>("grLfbGetWritePtr");
  PointerFn* readPtr = glide.get<PointerFn>("grLfbGetReadPtr");
  EXPECT_EQ(nullptr, writePtr(1));
  glide.get<VoidFn>("grLfbBegin")();
  // Still null inside the begin/end pair, so here it is the absent device that denies the pointer,
  // not a missing grLfbBegin.
  EXPECT_EQ(nullptr, writePtr(1));
  EXPECT_EQ(nullptr, readPtr(0));
  glide.get<VoidFn>("grLfbEnd")();
  // The same arguments open the output and return 1 once grGlideInit has made a device.
  EXPECT_EQ(0, glide.get<OpenFn>("grSstOpen")(7, 0, 0, 0, 0, 2));
}

TEST_F(Glide1xNoDevice, OwnFixedAnswers) {
  ASSERT_TRUE(glide.loaded());
  EXPECT_EQ(1u, glide.get<U32Fn>("pciOpenEx")());
  // These two return nothing, so the test only requires that they come back without a device.
  glide.get<VoidFn>("grSplash")();
  glide.get<VoidFn>("grSstDetectResources")();
  // Only 2.x and 3.x have these.
  for (const char* name : {"grLfbLock", "grSstWinOpen", "grSstControl", "grQueryResolutions", "pciSetPassThroughBase"})
    EXPECT_EQ(nullptr, glide.get<VoidFn>(name)) << name;
}

}  // namespace
}  // namespace vexa
