// Latency of the depth buffer's LFB transfers against the colour buffer's,
// measured on the calling thread, at 640x480 and 1024x768:
//   - lock: a read lock of a buffer the GPU may have written, which reads
//     the image back (D16 by the compute copy, the 565 back buffer by the
//     transfer copy and a conversion);
//   - upload: the write-back of a CPU-written buffer that the next draw
//     would do (D16 by the upload draw, 565 by conversion and a transfer).
// Run by hand on a screen of the larger size:
//   tools/screen-test 1024x768 build/win64/tests/glide/glide_lfb_depth_benchmark.exe

#include <cstdio>

#include "glide/glide_common_texture.h"
#include "glide/glide_device.h"
#include "glide/glide_lfb.h"
#include "glide/glide_swap_chain.h"
#include "support/benchmark_timer.h"
#include "support/win32_test_window.h"

namespace {

using namespace vexa;

constexpr uint32_t kRepeats = 20;
constexpr int kRuns = 5;
constexpr FxU32 kModeZA16 = 0xF;
constexpr FxU32 kMode565 = 0x0;

double LockMicroseconds(GlideDevice& device, GlideCommonTexture& texture, FxU32 buffer, FxU32 mode) {
  return test::bestNanosecondsPerOperation(kRepeats, kRuns, [&] {
    for (uint32_t i = 0; i < kRepeats; i++) {
      texture.SetState(GlideCommonTexture::GpuNewer);
      GrLfbInfo_t info = {};
      device.LfbLock(0, buffer, mode, 0, 0, &info);
      device.LfbUnlock(0, buffer);
    }
  }) / 1000.0;
}

double UploadMicroseconds(GlideDevice& device, GlideCommonTexture& texture, FxU32 buffer, FxU32 mode) {
  return test::bestNanosecondsPerOperation(kRepeats, kRuns, [&] {
    for (uint32_t i = 0; i < kRepeats; i++) {
      GrLfbInfo_t info = {};
      device.LfbLock(1, buffer, mode, 0, 0, &info);
      device.LfbUnlock(1, buffer);
      texture.ConsiderUpload();
      // As after the draw that uploads it: the next lock reads the image.
      texture.SetState(GlideCommonTexture::GpuNewer);
    }
  }) / 1000.0;
}

}  // namespace

int main() {
  struct Size {
    FxU32 resolution;
    const char* name;
  };
  test::TestWindow window;
  GlideDevice device(GLIDEAPI::Glide2x);
  for (const Size size : {Size{7, "640x480"}, Size{0xC, "1024x768"}}) {
    if (device.WindowOpen(window.handle(), size.resolution, 0, 0, 0, 2, 1) != 1) {
      std::fprintf(stderr, "no window output at %s\n", size.name);
      return 1;
    }
    Rc<GlideCommonTexture> depth;
    Rc<GlideCommonTexture> back;
    device.SwapChain()->GetBufferTexture(GlideSwapChain::DepthBuffer, depth);
    device.SwapChain()->GetBufferTexture(GlideSwapChain::BackBuffer, back);
    const FxU32 aux = GR_BUFFER_AUXBUFFER;
    const FxU32 backBuffer = GR_BUFFER_BACKBUFFER;
    // The first transfers make pipelines and buffers; they are not timed.
    LockMicroseconds(device, *depth, aux, kModeZA16);
    UploadMicroseconds(device, *depth, aux, kModeZA16);
    const double depthLock = LockMicroseconds(device, *depth, aux, kModeZA16);
    const double depthUpload = UploadMicroseconds(device, *depth, aux, kModeZA16);
    const double colourLock = LockMicroseconds(device, *back, backBuffer, kMode565);
    const double colourUpload = UploadMicroseconds(device, *back, backBuffer, kMode565);
    std::printf("%s D16 depth: lock (compute read-back) %.1f us, upload (draw) %.1f us\n", size.name, depthLock,
                depthUpload);
    std::printf("%s 565 colour: lock (transfer read-back) %.1f us, upload (transfer) %.1f us\n", size.name,
                colourLock, colourUpload);
    std::printf("%s depth/colour: lock %.2f, upload %.2f\n", size.name, depthLock / colourLock,
                depthUpload / colourUpload);
  }
  return 0;
}
