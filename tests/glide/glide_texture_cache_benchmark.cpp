// The texture work a draw does on the game's thread when nothing changed:
// for each of two TMUs, the cache check and the lookup of the entry to
// bind, for a whole 256x256 chain and for a palette texture. Not a test:
// run it by hand.
#include <cstdio>
#include <vector>

#include "glide/glide_fake_cache_texture.h"
#include "glide/glide_tmu.h"
#include "support/benchmark_timer.h"

int main() {
  using namespace vexa;
  constexpr uint32_t kDraws = 1'000'000;
  const GlideTMUMetadata sources[] = {
      {.startAddress = 0, .smallLod = 0, .largeLod = 8, .aspect = 0, .format = GR_TEXFMT_RGB_565, .evenOdd = 3},
      {.startAddress = 0x40000, .smallLod = 0, .largeLod = 8, .aspect = 0, .format = GR_TEXFMT_P_8, .evenOdd = 3},
  };
  test::FakeCacheTextureFactory factory;
  Rc<GlideTMU> tmus[2] = {new GlideTMU(nullptr, 0, 2), new GlideTMU(nullptr, 1, 2)};
  for (uint32_t i = 0; i < 2; i++)
    tmus[i]->UploadTextures(sources[i], factory, {});

  uintptr_t found = 0;
  const double ns = test::bestNanosecondsPerOperation(kDraws, 7, [&] {
    for (uint32_t draw = 0; draw < kDraws; draw++) {
      for (uint32_t i = 0; i < 2; i++) {
        if (tmus[i]->UploadTextures(sources[i], factory, {}))
          found += uintptr_t(tmus[i]->FindTexture(sources[i]));
      }
    }
  });
  std::printf("two textured TMUs, unchanged: %.1f ns per draw (%zu uploads in all)\n", ns, factory.Uploads());
  return found == 0;
}
