#pragma once

// What the programs that drive a Glide library as a game does share: its
// export names, typed entry points, opening the output, and the closing
// check that a fresh output still clears and reads back right.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "glide/glide_library.h"
#include "support/win32_test_window.h"

namespace vexa::test {

using GlideVoidFn = void __stdcall();

class GlideProbeLibrary {
public:
  GlideProbeLibrary(HMODULE module, std::string library) : m_module(module), m_library(std::move(library)) {}

  bool Loaded() const { return m_module != nullptr; }

  template <typename Fn>
  Fn* Entry(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GlideEntryPoint(m_module, name)));
  }

  // 640x480 at 60 Hz, ARGB, origin upper left, double-buffered with depth.
  bool Open(HWND window) const {
    using SstOpenFn = int32_t __stdcall(uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
    using WinOpenFn = uintptr_t __stdcall(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
    if (m_library == "glide.dll")
      return Entry<SstOpenFn>("grSstOpen")(7, 0, 0, 0, 0, 2) != 0;
    return Entry<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1) != 0;
  }

  // A shutdown and a new start give default state back; the new output
  // must clear to red and read back red through the LFB (Glide 1.x reads
  // the render buffer, the back buffer by default). Ends with Glide shut
  // down.
  bool ReopenClearsAndReadsBack(HWND window) const { return Reopen(window, false); }

  // The same, with a green triangle drawn over the middle of the red: green
  // inside it, red outside.
  bool ReopenDrawsAndReadsBack(HWND window) const { return Reopen(window, true); }

private:
  bool Reopen(HWND window, bool triangle) const {
    using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
    using CombineFn = void __stdcall(int32_t, int32_t, int32_t, int32_t, int32_t);
    using ColorFn = void __stdcall(uint32_t);
    using LayoutFn = void __stdcall(uint32_t, int32_t, uint32_t);
    using TriangleFn = void __stdcall(const void*, const void*, const void*);
    Entry<GlideVoidFn>("grGlideShutdown")();
    Entry<GlideVoidFn>("grGlideInit")();
    if (!Open(window))
      return false;
    Entry<ClearFn>("grBufferClear")(0xFFFF0000u, 0xFF, 0xFFFF);
    if (triangle) {
      // The 60-byte vertex of 1.x and 2.x: x and y, 1/w at byte 32; 3.x
      // reads x and y alone.
      struct Vertex {
        float x, y, rest[13];
      };
      Vertex v[3] = {{220, 180, {}}, {420, 180, {}}, {320, 320, {}}};
      for (Vertex& corner : v)
        corner.rest[6] = 1.0f;
      if (LayoutFn* layout = Entry<LayoutFn>("grVertexLayout"))
        layout(0x01, 0, 1);
      // Local colour from the constant colour.
      Entry<CombineFn>("grColorCombine")(1, 0, 1, 2, 0);
      Entry<ColorFn>("grConstantColorValue")(0xFF00FF00u);
      Entry<TriangleFn>("grDrawTriangle")(&v[0], &v[1], &v[2]);
    }
    const uint16_t inside = ReadPixel(320, 240);
    const uint16_t outside = ReadPixel(320, 100);
    Entry<GlideVoidFn>("grGlideShutdown")();
    std::printf("pixels %04x %04x\n", unsigned(inside), unsigned(outside));
    return inside == (triangle ? 0x07E0 : 0xF800) && outside == 0xF800;
  }

  // One pixel of the back buffer as 565, 0 when it cannot be read.
  uint16_t ReadPixel(uint32_t x, uint32_t y) const {
    using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
    using FbReadRegionFn = void __stdcall(int32_t, int32_t, int32_t, int32_t, void*, int32_t);
    uint16_t pixel = 0;
    if (m_library == "glide.dll")
      Entry<FbReadRegionFn>("guFbReadRegion")(int32_t(x), int32_t(y), 1, 1, &pixel, 2);
    else if (!Entry<ReadRegionFn>("grLfbReadRegion")(1, x, y, 1, 1, 2, &pixel))
      return 0;
    return pixel;
  }

  HMODULE m_module;
  std::string m_library;
};

// A visible top-level window of the program's own, made active.
inline HWND GlideProbeWindow(const wchar_t* title) { return showGameWindow(L"STATIC", title); }

}  // namespace vexa::test
