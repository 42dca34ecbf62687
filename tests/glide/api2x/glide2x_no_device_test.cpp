// The entry points that answer without a device, in a process where no
// device is ever made.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "glide/glide_library.h"
#include "support/log_watch.h"

namespace vexa {
namespace {

using U32Fn = uint32_t __stdcall();
using U32ArgFn = uint32_t __stdcall(uint32_t);
using VersionFn = void __stdcall(char*);
using SelectFn = void __stdcall(int32_t);

// GoogleTest builds a new fixture for each test, so the library object is constructed before a
// body runs and destroyed after it.
class Glide2xNoDevice : public ::testing::Test {
protected:
  test::GlideLibrary glide;
};

TEST_F(Glide2xNoDevice, VersionFillsSeventyNineBytes) {
  ASSERT_TRUE(glide.loaded());
  char version[81];
  // The 0x55 fill tells written bytes from untouched ones: "2.43" takes bytes 0 to 3, bytes 4 to
  // 78 must come back zero, and byte 79 must still hold 0x55.
  std::memset(version, 0x55, sizeof(version));
  glide.get<VersionFn>("grGlideGetVersion")(version);
  EXPECT_STREQ("2.43", version);
  for (size_t i = 4; i < 79; i++)
    EXPECT_EQ(0, version[i]) << i;
  EXPECT_EQ(0x55, version[79]);
  // There is no result to check; a null buffer passes if the call returns.
  glide.get<VersionFn>("grGlideGetVersion")(nullptr);
}

TEST_F(Glide2xNoDevice, FixedAndDeviceBoundAnswers) {
  ASSERT_TRUE(glide.loaded());
  struct Case {
    const char* name;
    uint32_t expected;
  };
  // Hardware-only calls answer as an idle board; device-bound ones as 0.
  const Case cases[] = {
      {"grSstStatus", 0x0FFFF03F}, {"pciOpen", 1},          {"grBufferNumPending", 0}, {"grSstIsBusy", 0},
      {"grSstVRetraceOn", 0},      {"grSstVideoLine", 0},   {"pciGetErrorCode", 0},    {"pciClose", 0},
      {"grSstScreenWidth", 0},     {"grSstScreenHeight", 0},
  };
  for (const Case& c : cases) {
    U32Fn* fn = glide.get<U32Fn>(c.name);
    // Checked before the call, so a missing export fails with its name instead of jumping through
    // a null pointer.
    ASSERT_NE(nullptr, fn) << c.name;
    EXPECT_EQ(c.expected, fn()) << c.name;
  }
  // These take one argument and need their own function type: on 32-bit x86 a stdcall callee pops
  // its arguments, so a call through U32Fn would unbalance the stack.
  const Case withArgument[] = {{"grSstControl", 1}, {"grTexMinAddress", 0}, {"grTexMaxAddress", 0}};
  for (const Case& c : withArgument)
    EXPECT_EQ(c.expected, glide.get<U32ArgFn>(c.name)(0)) << c.name;
}

TEST_F(Glide2xNoDevice, DrawsReadNothing) {
  ASSERT_TRUE(glide.loaded());
  using TriangleFn = void __stdcall(const void*, const void*, const void*);
  using ListFn = void __stdcall(int32_t, const void*);
  using IndexedFn = void __stdcall(int32_t, const int32_t*, const void*);
  // Pointers that fault when read: without a device nothing may read them.
  const void* bad = reinterpret_cast<const void*>(uintptr_t(0x10));
  for (const char* name : {"grDrawTriangle", "guDrawTriangleWithClip", "guAADrawTriangleWithClip"})
    glide.get<TriangleFn>(name)(bad, bad, bad);
  // A count of 3 describes a whole triangle, so an early return for an empty list cannot account
  // for the vertices going unread.
  for (const char* name : {"grDrawPolygonVertexList", "grDrawPlanarPolygonVertexList", "grAADrawPolygonVertexList",
                           "guDrawPolygonVertexListWithClip"})
    glide.get<ListFn>(name)(3, bad);
  // Here the index list is a faulting pointer as well as the vertices.
  for (const char* name : {"grDrawPolygon", "grDrawPlanarPolygon", "grAADrawPolygon"})
    glide.get<IndexedFn>(name)(3, static_cast<const int32_t*>(bad), bad);
}

TEST_F(Glide2xNoDevice, ByteOrderHelpers) {
  ASSERT_TRUE(glide.loaded());
  // The two low bytes trade places and the upper half is dropped: 0x1234 becomes 0x3412 and 0xABCD
  // is gone.
  EXPECT_EQ(0x3412u, glide.get<U32ArgFn>("guEndianSwapBytes")(0xABCD1234));
  // The 16-bit halves trade places while the bytes inside each keep their order.
  EXPECT_EQ(0x5678ABCDu, glide.get<U32ArgFn>("guEndianSwapWords")(0xABCD5678));
}

TEST_F(Glide2xNoDevice, SelectWarnsOfOtherBoards) {
  ASSERT_TRUE(glide.loaded());
  test::LogWatch log;
  // Stops the test when there is no log, so that the zero count for board 0 below rests on a log
  // that can be read.
  ASSERT_TRUE(log.available()) << "run through tools/wine-test, which sets TESK_LOG_PATH";
  glide.get<SelectFn>("grSstSelect")(0);
  glide.get<SelectFn>("grSstSelect")(1);
  EXPECT_EQ(0u, log.count("Unexpected hwcard requested: 0"));
  EXPECT_EQ(1u, log.count("Unexpected hwcard requested: 1"));
}

}  // namespace
}  // namespace vexa
