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
#include <cstdio>
#include <set>
#include <string>
#include <vector>

namespace {

// Sixteen arguments cover the widest export (64 argument bytes); an entry
// point reads only the ones it has.
using AnyFn = uintptr_t __stdcall(uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t, uintptr_t,
                                  uintptr_t, uintptr_t);
using VoidFn = void __stdcall();
using SstOpenFn = int32_t __stdcall(uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
using WinOpenFn = uintptr_t __stdcall(uintptr_t, uint32_t, uint32_t, uint32_t, int32_t, int32_t, int32_t);
using ClearFn = void __stdcall(uint32_t, uint32_t, uint32_t);
using ReadRegionFn = int32_t __stdcall(int32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, void*);

// The names in the library's export directory.
std::vector<std::string> ExportNames(HMODULE module) {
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

class Glide {
public:
  Glide(HMODULE module, std::string library) : m_module(module), m_library(std::move(library)) {}

  template <typename Fn>
  Fn* Entry(const char* name) const {
    return reinterpret_cast<Fn*>(reinterpret_cast<void*>(GetProcAddress(m_module, name)));
  }

  bool Open(HWND window) const {
    if (m_library == "glide.dll")
      return Entry<SstOpenFn>("grSstOpen")(7, 0, 0, 0, 0, 2) != 0;
    return Entry<WinOpenFn>("grSstWinOpen")(reinterpret_cast<uintptr_t>(window), 7, 0, 0, 0, 2, 1) != 0;
  }

  HMODULE Module() const { return m_module; }

private:
  HMODULE m_module;
  std::string m_library;
};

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
  const Glide glide(module, library);
  const HWND window = CreateWindowExW(0, L"STATIC", L"glide export sweep", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                      640, 480, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!window)
    return 2;
  SetActiveWindow(window);

  if (stage != "before")
    glide.Entry<VoidFn>("grGlideInit")();
  if (stage == "open" && !glide.Open(window))
    return 1;
  if (stage == "after")
    glide.Entry<VoidFn>("grGlideShutdown")();

  const std::set<std::string> lifecycle = {"grGlideInit", "grGlideShutdown", "grSstOpen", "grSstWinOpen",
                                           "grSstWinClose"};
  for (const std::string& name : ExportNames(module)) {
    if (lifecycle.count(name))
      continue;
    AnyFn* entry = glide.Entry<AnyFn>(name.c_str());
    for (int twice = 0; twice < 2; twice++)
      entry(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  }

  // A shutdown and a new start give default state back; the new output
  // must draw and read back as any game expects.
  glide.Entry<VoidFn>("grGlideShutdown")();
  glide.Entry<VoidFn>("grGlideInit")();
  if (!glide.Open(window))
    return 1;
  glide.Entry<ClearFn>("grBufferClear")(0xFFFF0000u, 0xFF, 0xFFFF);
  // Back buffer, pixel (320, 240), as 565. Glide 1.x has no region read;
  // its runs end once the new output opened.
  uint16_t pixel = 0xF800;
  int32_t read = 1;
  if (library != "glide.dll")
    read = glide.Entry<ReadRegionFn>("grLfbReadRegion")(1, 320, 240, 1, 1, 2, &pixel);
  glide.Entry<VoidFn>("grGlideShutdown")();
  std::printf("read %d pixel %04x\n", int(read), unsigned(pixel));
  return read && pixel == 0xF800 ? 0 : 1;
}
