// A windowed Glide program that ends the way games end, so that the test can
// watch its process exit:
//   glide_exit_probe LIBRARY ENDING STAMPFILE
// LIBRARY is glide.dll, glide2x.dll or glide3x.dll. The program opens the
// output on a window of its own, draws and shows a few frames, closes the
// output and shuts Glide down, then ends as ENDING says:
//   return        returns from main with the library still loaded, like a
//                 game linked to it
//   free          frees the library first, like a game that loaded it
//                 itself; the library must stay mapped, as its threads
//                 still run
//   window-first  destroys its window before closing the output, then opens
//                 a new output on a new window, which must clear and read
//                 back right, shuts Glide down before destroying that
//                 window, and returns
// Just before returning it writes the performance counter to STAMPFILE, so
// the test can tell how long the process took to end.
// Exit code 0 when every call answered, 2 on a usage or loading error, 3
// when a freed library was unmapped, 4 when the new output read back wrong.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "glide/glide_probe_library.h"

namespace {

using vexa::test::GlideVoidFn;
using WinCloseFn = int32_t __stdcall(uintptr_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using SwapFn = void __stdcall(int32_t);

bool Run(const vexa::test::GlideProbeLibrary& glide, const std::string& library, bool destroyWindowFirst) {
  const HWND window = vexa::test::GlideProbeWindow(L"glide exit probe");
  if (!window)
    return false;
  glide.Entry<GlideVoidFn>("grGlideInit")();
  if (!glide.Open(window))
    return false;
  for (uint32_t frame = 0; frame < 5; frame++) {
    glide.Entry<ClearFn>("grBufferClear")(0xFF000000u | frame * 0x203040u, 0xFF, 0xFFFF);
    glide.Entry<SwapFn>("grBufferSwap")(1);
  }
  if (destroyWindowFirst)
    DestroyWindow(window);
  // The context handle of 3.x is 1.
  if (library == "glide2x.dll")
    glide.Entry<GlideVoidFn>("grSstWinClose")();
  else if (library == "glide3x.dll")
    glide.Entry<WinCloseFn>("grSstWinClose")(1);
  glide.Entry<GlideVoidFn>("grGlideShutdown")();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4)
    return 2;
  const std::string library = argv[1];
  const std::string ending = argv[2];
  if (ending != "return" && ending != "free" && ending != "window-first")
    return 2;
  const HMODULE module = LoadLibraryA(library.c_str());
  if (!module)
    return 2;
  const vexa::test::GlideProbeLibrary glide(module, library);
  if (!Run(glide, library, ending == "window-first"))
    return 2;
  if (ending == "free") {
    FreeLibrary(module);
    if (!GetModuleHandleA(library.c_str()))
      return 3;
  }
  if (ending == "window-first") {
    const HWND window = vexa::test::GlideProbeWindow(L"glide exit probe, second window");
    if (!window)
      return 2;
    if (!glide.ReopenClearsAndReadsBack(window))
      return 4;
    DestroyWindow(window);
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
