// The LFB read round trip against the bare GPU round trip on the same
// driver, measured on the calling thread:
//   - ns per lock, read and unlock of a 640x480 back buffer in 565 that the
//     GPU may have written (a download each time);
//   - ns per VexaDevice::waitForIdle with nothing to wait for.
// Run by hand on a screen: tools/screen-test 640x480 build/win64/tests/glide/glide_lfb_benchmark.exe

#include <cstdio>
#include <cstring>
#include <vector>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_lfb.h"
#include "glide/glide_swap_chain.h"
#include "support/benchmark_timer.h"
#include "support/win32_test_window.h"

int main() {
  using namespace vexa;
  constexpr uint32_t kLocks = 50;
  constexpr int kRuns = 5;
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  if (device.WindowOpen(window.handle(), 7, 0, 0, 0, 2, 1) != 1) {
    std::fprintf(stderr, "no window output\n");
    return 1;
  }
  Rc<GlideCommonTexture> back;
  device.SwapChain()->GetBufferTexture(GlideSwapChain::BackBuffer, back);
  std::vector<uint8_t> pixels(640 * 480 * 2);
  const double lock = test::bestNanosecondsPerOperation(kLocks, kRuns, [&] {
    for (uint32_t i = 0; i < kLocks; i++) {
      back->SetState(GlideCommonTexture::GpuNewer);
      GrLfbInfo_t info = {};
      device.LfbLock(0, GlideSwapChain::BackBuffer, 0, 0, 0, &info);
      std::memcpy(pixels.data(), info.lfbPtr, pixels.size());
      device.LfbUnlock(0, GlideSwapChain::BackBuffer);
    }
  });
  const double idle = test::bestNanosecondsPerOperation(kLocks, kRuns, [&] {
    for (uint32_t i = 0; i < kLocks; i++)
      device.Device()->waitForIdle();
  });
  std::printf("lock, read 640x480 565, unlock: %.1f us\n", lock / 1000.0);
  std::printf("VexaDevice::waitForIdle round trip: %.1f us\n", idle / 1000.0);
  std::printf("ratio: %.1f\n", lock / idle);
  return 0;
}
