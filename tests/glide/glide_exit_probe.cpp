// A windowed Glide program that ends the way games end, so that the test can
// watch its process exit:
//   glide_exit_probe LIBRARY ENDING STAMPFILE
// LIBRARY is glide.dll, glide2x.dll or glide3x.dll. The program opens the
// output on a window of its own, draws and shows a few frames, closes the
// output and shuts Glide down, then ends as ENDING says:
//   return   returns from main with the library still loaded, like a game
//            linked to it
//   free     frees the library first, like a game that loaded it itself;
//            the library must stay mapped, as its threads still run
// Just before returning it writes the performance counter to STAMPFILE, so
// the test can tell how long the process took to end.
// Exit code 0 when every call answered, 2 on a usage or loading error, 3
// when a freed library was unmapped.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

using VoidFn = void __stdcall();
using SstOpenFn = int32_t __stdcall(uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
using WinOpenFn = uintptr_t __stdcall(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
using WinCloseFn = int32_t __stdcall(uintptr_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using SwapFn = void __stdcall(int32_t);

template <typename Fn>
Fn* Entry(HMODULE module, const char* name) {
  return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool Run(HMODULE glide, const std::string& library) {
  const HWND window = CreateWindowExW(0, L"STATIC", L"glide exit probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 640,
                                      480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window)
    return false;
  SetActiveWindow(window);
  Entry<VoidFn>(glide, "grGlideInit")();
  // 640x480 at 60 Hz, ARGB, origin upper left, double-buffered with depth.
  uintptr_t context = 0;
  if (library == "glide.dll")
    context = uintptr_t(Entry<SstOpenFn>(glide, "grSstOpen")(7, 0, 0, 0, 0, 2));
  else
    context = Entry<WinOpenFn>(glide, "grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1);
  if (!context)
    return false;
  for (uint32_t frame = 0; frame < 5; frame++) {
    Entry<ClearFn>(glide, "grBufferClear")(0xFF000000u | frame * 0x203040u, 0xFF, 0xFFFF);
    Entry<SwapFn>(glide, "grBufferSwap")(1);
  }
  if (library == "glide2x.dll")
    Entry<VoidFn>(glide, "grSstWinClose")();
  else if (library == "glide3x.dll")
    Entry<WinCloseFn>(glide, "grSstWinClose")(context);
  Entry<VoidFn>(glide, "grGlideShutdown")();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const std::string library = argv[1];
  const std::string ending = argv[2];
  if (ending != "return" && ending != "free")
    return 2;
  const HMODULE glide = LoadLibraryA(library.c_str());
  if (!glide || !Run(glide, library))
    return 2;
  if (ending == "free") {
    FreeLibrary(glide);
    if (!GetModuleHandleA(library.c_str()))
      return 3;
  }

  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  FILE* file = std::fopen(argv[3], "wb");
  if (!file)
    return 2;
  std::fwrite(&now.QuadPart, sizeof(now.QuadPart), 1, file);
  std::fclose(file);
  return 0;
}
