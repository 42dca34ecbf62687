// Game-thread time of one draw with two textured TMUs whose textures did
// not change, next to the same draw untextured: the cost the texture cache
// adds to every draw. Not a test: run it by hand under Wine,
//   tools/wine-test build/win64/tests/glide/glide_draw_textures_benchmark.exe
#include <array>
#include <cstdio>
#include <memory>

#include "glide/glide_device.h"
#include "glide_draw_targets.h"
#include "support/benchmark_timer.h"

int main() {
  using namespace vexa;
  constexpr uint32_t kDraws = 20000;
  auto device = std::make_unique<GlideDevice>(GLIDEAPI::Glide2x);
  GlideStateMachine& state = device->StateMachine();
  test::enterGlide2xLayout(state);
  test::GlideDrawTargets targets(*device, 64, 64);
  device->BindRenderTargets(targets.color(), targets.depth());

  std::array<uint16_t, 256 * 256 * 4 / 3 + 1> texels = {};
  for (int32_t tmu = 0; tmu < 2; tmu++)
    device->GetTMU(tmu)->DownloadMipMap(0, 0, 8, 0, GR_TEXFMT_RGB_565, GR_MIPMAPLEVELMASK_BOTH, texels.data());

  const test::Glide2xVertex triangle[3] = {test::glideVertex(0, 0, 255, 0, 0), test::glideVertex(8, 0, 0, 255, 0),
                                           test::glideVertex(0, 8, 0, 0, 255)};
  auto draws = [&] {
    for (uint32_t i = 0; i < kDraws; i++)
      device->DrawTriangle(&triangle[0], &triangle[1], &triangle[2]);
  };
  const double untextured = test::bestNanosecondsPerOperation(kDraws, 5, draws);
  for (int32_t tmu = 0; tmu < 2; tmu++)
    state.SetTexSource(tmu, 0, GR_MIPMAPLEVELMASK_BOTH, 0, 8, 0, GR_TEXFMT_RGB_565);
  const double textured = test::bestNanosecondsPerOperation(kDraws, 5, draws);
  std::printf("per draw on the game thread: untextured %.0f ns, two unchanged textured TMUs %.0f ns\n", untextured,
              textured);
  device->SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  return 0;
}
