#pragma once

// glide3x.dll as a 3.x test program reaches it: the library, loaded once and
// kept to the end of the program as a game keeps it, its entry points by
// name, and the signatures the tests call them through.

#include <cstdint>

#include "glide/glide_library.h"

namespace vexa::test {

using VoidFn = void __stdcall();
using Int1Fn = void __stdcall(int32_t);
using Int3Fn = void __stdcall(int32_t, int32_t, int32_t);
using Int5Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t);
using Int7Fn = void __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t);
using ColorFn = void __stdcall(uint32_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using LayoutFn = void __stdcall(uint32_t, int32_t, uint32_t);
using ArrayFn = void __stdcall(uint32_t, uint32_t, const void*, uint32_t);
using WinOpenFn = uint32_t __stdcall(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);

// Glide codes: the vertex parameters of grVertexLayout, its modes, the draw
// mode of triangles and the back buffer.
constexpr uint32_t kParamXY = 0x01;
constexpr uint32_t kParamZ = 0x02;
constexpr uint32_t kParamW = 0x03;
constexpr uint32_t kParamQ = 0x04;
constexpr uint32_t kParamFogExt = 0x05;
constexpr uint32_t kParamA = 0x10;
constexpr uint32_t kParamRGB = 0x20;
constexpr uint32_t kParamPARGB = 0x30;
constexpr uint32_t kParamST0 = 0x40;
constexpr uint32_t kParamST1 = 0x41;
constexpr uint32_t kParamST2 = 0x42;
constexpr uint32_t kParamQ0 = 0x50;
constexpr uint32_t kParamQ1 = 0x51;
constexpr uint32_t kParamQ2 = 0x52;
constexpr uint32_t kEnable = 1;
constexpr uint32_t kDisable = 0;
constexpr uint32_t kTriangles = 6;
constexpr int32_t kBackBuffer = 1;

// The tests' backdrop, as the ARGB a clear takes and as a 565 pixel, and
// 565 pixels of the back buffer.
constexpr uint32_t kBackdrop = 0x00404040;
constexpr uint16_t kBackdrop565 = 0x4208;
constexpr uint16_t kRed = 0xF800;
constexpr uint16_t kGreen = 0x07E0;
constexpr uint16_t kBlue = 0x001F;
constexpr uint16_t kWhite = 0xFFFF;

inline const test::GlideLibrary& Glide3x() {
  static const test::GlideLibrary* library = new test::GlideLibrary(L"glide3x.dll");
  return *library;
}

template <typename Fn>
Fn* Entry(const char* name) {
  return Glide3x().get<Fn>(name);
}

}  // namespace vexa::test
