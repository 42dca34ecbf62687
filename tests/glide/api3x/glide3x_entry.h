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

inline const test::GlideLibrary& Glide3x() {
  static const test::GlideLibrary* library = new test::GlideLibrary(L"glide3x.dll");
  return *library;
}

template <typename Fn>
Fn* Entry(const char* name) {
  return Glide3x().get<Fn>(name);
}

}  // namespace vexa::test
