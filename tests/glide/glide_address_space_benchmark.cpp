// Address space over a long run of a 32-bit game: a windowed Glide 2.x
// program that loads glide2x.dll from its folder, as a game does, and
// streams 200 textures of 256x256 (RGB 565, 128 kB each) through both TMUs
// of the default board, two downloads a frame into texture memory that
// holds them all, each drawn right after. A game that is not
// large-address-aware has the 2 GB below 0x80000000 for itself and the
// library, and under WoW64 the device memory of a driver with mappable
// memory lies there too. The program reads the address space with
// VirtualQuery inside the process at the start (the output open, the first
// frame drawn), after one minute and at the end (five minutes by default),
// and prints what the library added below 2 GB since before it was loaded:
// committed, and taken (committed or reserved).
// Run by hand on the i686 build, not a test, validation off:
//   VK_INSTANCE_LAYERS= tools/screen-test 640x480
//     build/win32/tests/glide/glide_address_space_benchmark.exe [--seconds N]
// Exit code 0 when every frame was drawn, 1 when the output did not open, 2
// on a usage or loading error.

#include <windows.h>

#include <tesk/glide2x.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "glide/glide_library.h"
#include "support/win32_test_window.h"

namespace {

constexpr int kTextures = 200;
constexpr int kSide = 256;
constexpr uintptr_t kTwoGigabytes = uintptr_t(1) << 31;
constexpr double kMiB = 1024.0 * 1024.0;

struct AddressSpace {
  uint64_t committed = 0;
  uint64_t taken = 0;
};

// The address space below 2 GB that is committed, and that is not free.
AddressSpace BelowTwoGigabytes() {
  AddressSpace space;
  MEMORY_BASIC_INFORMATION region;
  uintptr_t at = 0;
  while (at < kTwoGigabytes && VirtualQuery(reinterpret_cast<void*>(at), &region, sizeof(region))) {
    const uintptr_t end = uintptr_t(region.BaseAddress) + region.RegionSize;
    const uint64_t size = (end < kTwoGigabytes ? end : kTwoGigabytes) - at;
    if (region.State == MEM_COMMIT)
      space.committed += size;
    if (region.State != MEM_FREE)
      space.taken += size;
    if (end <= at)
      break;
    at = end;
  }
  return space;
}

void Report(const char* when, const AddressSpace& before, uint64_t frames) {
  const AddressSpace now = BelowTwoGigabytes();
  std::printf("%-8s frames %7llu  library below 2 GB: committed %7.1f MiB, taken %7.1f MiB"
              "  (process: committed %7.1f MiB, taken %7.1f MiB)\n",
              when, static_cast<unsigned long long>(frames), double(now.committed - before.committed) / kMiB,
              double(now.taken - before.taken) / kMiB, double(now.committed) / kMiB, double(now.taken) / kMiB);
  std::fflush(stdout);
}

// Texture k: a pattern of its own, so no two downloads carry the same texels.
std::vector<FxU16> Texels(int k) {
  std::vector<FxU16> texels(size_t(kSide) * kSide);
  for (int y = 0; y < kSide; y++)
    for (int x = 0; x < kSide; x++)
      texels[size_t(y) * kSide + x] = FxU16((x * (k + 1)) ^ (y * 7 + k * 131));
  return texels;
}

struct Glide {
  explicit Glide(const vexa::test::GlideLibrary& library)
      : GlideInit(library.get<decltype(grGlideInit)>("grGlideInit")),
        GlideShutdown(library.get<decltype(grGlideShutdown)>("grGlideShutdown")),
        SstSelect(library.get<decltype(grSstSelect)>("grSstSelect")),
        SstWinOpen(library.get<decltype(grSstWinOpen)>("grSstWinOpen")),
        BufferClear(library.get<decltype(grBufferClear)>("grBufferClear")),
        BufferSwap(library.get<decltype(grBufferSwap)>("grBufferSwap")),
        DrawTriangle(library.get<decltype(grDrawTriangle)>("grDrawTriangle")),
        ColorCombine(library.get<decltype(grColorCombine)>("grColorCombine")),
        TexCombine(library.get<decltype(grTexCombine)>("grTexCombine")),
        TexMinAddress(library.get<decltype(grTexMinAddress)>("grTexMinAddress")),
        TexTextureMemRequired(library.get<decltype(grTexTextureMemRequired)>("grTexTextureMemRequired")),
        TexDownloadMipMap(library.get<decltype(grTexDownloadMipMap)>("grTexDownloadMipMap")),
        TexSource(library.get<decltype(grTexSource)>("grTexSource")) {}

  bool Bound() const {
    const void* entries[] = {
        reinterpret_cast<const void*>(GlideInit),         reinterpret_cast<const void*>(GlideShutdown),
        reinterpret_cast<const void*>(SstSelect),         reinterpret_cast<const void*>(SstWinOpen),
        reinterpret_cast<const void*>(BufferClear),       reinterpret_cast<const void*>(BufferSwap),
        reinterpret_cast<const void*>(DrawTriangle),      reinterpret_cast<const void*>(ColorCombine),
        reinterpret_cast<const void*>(TexCombine),        reinterpret_cast<const void*>(TexMinAddress),
        reinterpret_cast<const void*>(TexTextureMemRequired), reinterpret_cast<const void*>(TexDownloadMipMap),
        reinterpret_cast<const void*>(TexSource)};
    for (const void* entry : entries)
      if (!entry)
        return false;
    return true;
  }

  decltype(grGlideInit)* GlideInit;
  decltype(grGlideShutdown)* GlideShutdown;
  decltype(grSstSelect)* SstSelect;
  decltype(grSstWinOpen)* SstWinOpen;
  decltype(grBufferClear)* BufferClear;
  decltype(grBufferSwap)* BufferSwap;
  decltype(grDrawTriangle)* DrawTriangle;
  decltype(grColorCombine)* ColorCombine;
  decltype(grTexCombine)* TexCombine;
  decltype(grTexMinAddress)* TexMinAddress;
  decltype(grTexTextureMemRequired)* TexTextureMemRequired;
  decltype(grTexDownloadMipMap)* TexDownloadMipMap;
  decltype(grTexSource)* TexSource;
};

// Two triangles over the window, textured from both TMUs: TMU 1's texel
// passes through TMU 0, which adds its own.
void DrawQuad(const Glide& gr) {
  GrVertex corners[4] = {};
  const float xs[4] = {0, 640, 640, 0};
  const float ys[4] = {0, 0, 480, 480};
  for (int i = 0; i < 4; i++) {
    corners[i].x = xs[i];
    corners[i].y = ys[i];
    corners[i].oow = 1.0f;
    for (GrTmuVertex& tmu : corners[i].tmuvtx) {
      tmu.sow = xs[i] / 640.0f * 255.0f;
      tmu.tow = ys[i] / 480.0f * 255.0f;
      tmu.oow = 1.0f;
    }
  }
  gr.DrawTriangle(&corners[0], &corners[1], &corners[2]);
  gr.DrawTriangle(&corners[0], &corners[2], &corners[3]);
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 300;
  for (int i = 1; i < argc; i++) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else
      return 2;
  }

  std::vector<std::vector<FxU16>> textures;
  for (int k = 0; k < kTextures; k++)
    textures.push_back(Texels(k));
  vexa::test::TestWindow window(WS_POPUP, 0, {0, 0, 640, 480});
  const AddressSpace before = BelowTwoGigabytes();
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  GlobalMemoryStatusEx(&status);
  std::printf("address space of the process %.1f MiB; before the library: committed %.1f MiB, taken %.1f MiB\n",
              double(status.ullTotalVirtual) / kMiB, double(before.committed) / kMiB, double(before.taken) / kMiB);

  const vexa::test::GlideLibrary library(L"glide2x.dll");
  const Glide gr(library);
  if (!library.loaded() || !gr.Bound())
    return 2;
  gr.GlideInit();
  gr.SstSelect(0);
  if (!gr.SstWinOpen(uintptr_t(window.handle()), GR_RESOLUTION_640x480, GR_REFRESH_60Hz, GR_COLORFORMAT_ARGB,
                     GR_ORIGIN_UPPER_LEFT, 2, 1))
    return 1;
  gr.ColorCombine(GR_COMBINE_FUNCTION_SCALE_OTHER, GR_COMBINE_FACTOR_ONE, GR_COMBINE_LOCAL_NONE,
                  GR_COMBINE_OTHER_TEXTURE, FXFALSE);
  gr.TexCombine(GR_TMU1, GR_COMBINE_FUNCTION_LOCAL, GR_COMBINE_FACTOR_NONE, GR_COMBINE_FUNCTION_LOCAL,
                GR_COMBINE_FACTOR_NONE, FXFALSE, FXFALSE);
  gr.TexCombine(GR_TMU0, GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE,
                GR_COMBINE_FUNCTION_SCALE_OTHER_ADD_LOCAL, GR_COMBINE_FACTOR_ONE, FXFALSE, FXFALSE);

  GrTexInfo info = {};
  info.smallLod = GR_LOD_256;
  info.largeLod = GR_LOD_256;
  info.aspectRatio = GR_ASPECT_1x1;
  info.format = GR_TEXFMT_RGB_565;
  const FxU32 bytes = gr.TexTextureMemRequired(GR_MIPMAPLEVELMASK_BOTH, &info);

  using Clock = std::chrono::steady_clock;
  const Clock::time_point start = Clock::now();
  bool reportedMinute = false;
  uint64_t frame = 0;
  for (;; frame++) {
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    if (frame == 1)
      Report("start", before, frame);
    if (!reportedMinute && elapsed >= 60) {
      Report("1 min", before, frame);
      reportedMinute = true;
    }
    if (elapsed >= seconds)
      break;
    // Textures 2n go to TMU 0 and 2n+1 to TMU 1, each in a slot of its own.
    for (GrChipID_t tmu : {GR_TMU0, GR_TMU1}) {
      const int k = int((frame * 2 + uint64_t(tmu)) % kTextures);
      const FxU32 address = gr.TexMinAddress(tmu) + FxU32(k / 2) * bytes;
      info.data = textures[size_t(k)].data();
      gr.TexDownloadMipMap(tmu, address, GR_MIPMAPLEVELMASK_BOTH, &info);
      gr.TexSource(tmu, address, GR_MIPMAPLEVELMASK_BOTH, &info);
    }
    gr.BufferClear(0, 0, 0xFFFF);
    DrawQuad(gr);
    gr.BufferSwap(1);
    vexa::test::TestWindow::pumpMessages();
  }
  Report("end", before, frame);
  gr.GlideShutdown();
  return 0;
}
