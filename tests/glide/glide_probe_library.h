#pragma once

// What the programs that drive a Glide library as a game does share: its
// export names, typed entry points, opening the output, and the closing
// check that a fresh output still clears and reads back right.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace vexa::test {

using GlideVoidFn = void __stdcall();

// The names in the library's export directory.
inline std::vector<std::string> GlideExportNames(HMODULE module) {
  const auto* base = reinterpret_cast<const uint8_t*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  std::vector<std::string> result;
  for (DWORD i = 0; i < exports->NumberOfNames; i++)
    result.emplace_back(reinterpret_cast<const char*>(base + names[i]));
  return result;
}

class GlideProbeLibrary {
public:
  GlideProbeLibrary(HMODULE module, std::string library) : m_module(module), m_library(std::move(library)) {}

  template <typename Fn>
  Fn* Entry(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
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
  bool ReopenClearsAndReadsBack(HWND window) const {
    using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
    using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);
    using FbReadRegionFn = void __stdcall(int32_t, int32_t, int32_t, int32_t, void*, int32_t);
    Entry<GlideVoidFn>("grGlideShutdown")();
    Entry<GlideVoidFn>("grGlideInit")();
    if (!Open(window))
      return false;
    Entry<ClearFn>("grBufferClear")(0xFFFF0000u, 0xFF, 0xFFFF);
    // Back buffer, pixel (320, 240), as 565.
    uint16_t pixel = 0;
    int32_t read = 1;
    if (m_library == "glide.dll")
      Entry<FbReadRegionFn>("guFbReadRegion")(320, 240, 1, 1, &pixel, 2);
    else
      read = Entry<ReadRegionFn>("grLfbReadRegion")(1, 320, 240, 1, 1, 2, &pixel);
    Entry<GlideVoidFn>("grGlideShutdown")();
    std::printf("read %d pixel %04x\n", int(read), unsigned(pixel));
    return read && pixel == 0xF800;
  }

private:
  HMODULE m_module;
  std::string m_library;
};

// A visible top-level window of the program's own, made active.
inline HWND GlideProbeWindow(const wchar_t* title) {
  const HWND window = CreateWindowExW(0, L"STATIC", title, WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                                      nullptr, GetModuleHandleW(nullptr), nullptr);
  if (window)
    SetActiveWindow(window);
  return window;
}

}  // namespace vexa::test
