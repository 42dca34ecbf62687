// Calls every export of a Glide library with all-zero arguments (null
// pointers, zero sizes, counts and handles, the first value of every enum)
// in one stage of the library's life, then checks that a fresh output still
// draws:
//   glide_export_sweep LIBRARY STAGE
// STAGE is before (no grGlideInit yet), init (a device, no output), open
// (an output on a window of the program's own) or after (grGlideShutdown
// done). The calls that start or end a stage are left out of the sweep;
// the rest are called twice in a row. Afterwards the program opens the
// output anew, clears it to red and, from Glide 2.x on, reads one pixel
// back through the LFB.
// Exit code 0 when every call returned and the pixel is red, 1 when it is
// not, 2 on a usage or loading error.
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>

#include "glide/glide_probe_library.h"

namespace {

// Sixteen arguments cover the widest export (64 argument bytes); an entry
// point reads only the ones it has.
using AnyFn = uintptr_t __stdcall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t);

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3)
    return 2;
  const std::string library = argv[1];
  const std::string stage = argv[2];
  if (stage != "before" && stage != "init" && stage != "open" && stage != "after")
    return 2;
  const HMODULE module = LoadLibraryA(library.c_str());
  if (!module)
    return 2;
  const vexa::test::GlideProbeLibrary glide(module, library);
  const HWND window = vexa::test::GlideProbeWindow(L"glide export sweep");
  if (!window)
    return 2;

  if (stage != "before")
    glide.Entry<vexa::test::GlideVoidFn>("grGlideInit")();
  if (stage == "open" && !glide.Open(window))
    return 1;
  if (stage == "after")
    glide.Entry<vexa::test::GlideVoidFn>("grGlideShutdown")();

  const std::set<std::string> lifecycle = {"grGlideInit", "grGlideShutdown", "grSstOpen", "grSstWinOpen",
                                           "grSstWinClose"};
  for (const std::string& name : vexa::test::GlideExportNames(module)) {
    if (lifecycle.count(name))
      continue;
    AnyFn* entry = glide.Entry<AnyFn>(name.c_str());
    for (int twice = 0; twice < 2; twice++)
      entry(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }

  return glide.ReopenClearsAndReadsBack(window) ? 0 : 1;
}
