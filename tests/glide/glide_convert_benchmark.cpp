// Throughput of the pixel converters on 256x256 levels, next to memcpy of
// the same bytes. Not a test: run it by hand and compare the columns.
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

#include "glide/glide_convert.h"
#include "glide/glide_formats.h"

namespace {

constexpr uint32_t kSize = 256;
constexpr int kRounds = 7;
constexpr int kRepeats = 40;

// Best of several rounds, in MB/s of `bytes` moved per call.
template <typename Fn>
double MegabytesPerSecond(size_t bytes, Fn&& fn) {
  // The fastest round counts, which keeps rounds slowed by other work on the machine out of the
  // result.
  double best = 0.0;
  for (int round = 0; round < kRounds; round++) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRepeats; i++)
      fn();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    // For example, 65536 bytes moved 40 times in one millisecond give about 2621 MB/s.
    const double rate = double(bytes) * kRepeats / seconds.count() / 1e6;
    if (rate > best)
      best = rate;
  }
  return best;
}

// Keeps the compiler from dropping a copy whose result nothing reads.
void KeepWritten(void* data) { asm volatile("" : : "r"(data) : "memory"); }

}  // namespace

// Prints one row per format: conversion to RGBA, a memcpy of the same size and, for the formats
// timed in that direction, conversion back. Rates count the bytes on the Glide side in both
// directions, so a row's columns compare directly.
int main() {
  using namespace vexa;
  const uint32_t formats[] = {GR_FMT_RGB_332,   GR_FMT_RGB_555,   GR_FMT_RGB_565,  GR_FMT_RGB_888,
                              GR_FMT_ARGB_1555, GR_FMT_ARGB_4444, GR_FMT_ARGB_8888, GR_FMT_ARGB_8332,
                              GR_FMT_A_8,       GR_FMT_I_8,       GR_FMT_P_8,       GR_FMT_AI_44,
                              GR_FMT_AI_88,     GR_FMT_AP_88,     GR_FMT_YUYV_422,  GR_FMT_UYVY_422};
  // Four bytes per pixel is the largest size any listed format needs, so one set of buffers serves
  // every row.
  std::vector<uint8_t> glide(kSize * kSize * 4);
  std::vector<uint8_t> rgba(kSize * kSize * 4);
  std::vector<uint8_t> copy(kSize * kSize * 4);
  for (size_t i = 0; i < glide.size(); i++) {
    glide[i] = uint8_t(i * 131 + 7);
    rgba[i] = uint8_t(i * 71 + 3);
  }
  std::array<uint32_t, 256> palette;
  for (uint32_t i = 0; i < palette.size(); i++)
    palette[i] = i * 0x01010101u;

  std::printf("%-22s %12s %12s %12s %12s\n", "format (256x256)", "to RGBA", "memcpy", "from RGBA", "memcpy");
  for (uint32_t format : formats) {
    uint32_t bits = 0, blockWidth = 1;
    GlideFormatInfo(format, &bits, &blockWidth, nullptr);
    // The bit count is for a whole block, hence the division by its width. A 16-bit format with
    // single-pixel blocks gives 256 * 256 * 16 / 8 = 131072 bytes.
    const size_t glideBytes = size_t(kSize) * kSize * bits / 8 / blockWidth;
    const double to = MegabytesPerSecond(glideBytes, [&] {
      // Passed by address, so they are set afresh for every call and nothing written to them
      // carries over to the next.
      uint32_t components = 4, pitch = 0;
      GlideConvertToRGBA(format, glide.data(), rgba.data(), &components, &pitch, kSize, kSize,
                         GlidePaletteKind::Plain, palette.data());
    });
    const double copied = MegabytesPerSecond(glideBytes, [&] {
      std::memcpy(copy.data(), glide.data(), glideBytes);
      KeepWritten(copy.data());
    });
    std::printf("%-22s %9.0f MB/s %9.0f MB/s", GlideInternalFormatName(format), to, copied);
    // Only these six formats are timed from RGBA; the other rows end after two columns.
    const bool writable = format == GR_FMT_RGB_555 || format == GR_FMT_RGB_565 || format == GR_FMT_RGB_888 ||
                          format == GR_FMT_ARGB_1555 || format == GR_FMT_ARGB_4444 || format == GR_FMT_ARGB_8888;
    if (writable) {
      const double from = MegabytesPerSecond(glideBytes, [&] {
        // Writes over the buffer the next format reads, so later rows convert this output and not
        // the starting pattern.
        GlideConvertFromRGBA(format, rgba.data(), glide.data(), kSize, kSize);
      });
      std::printf(" %9.0f MB/s %9.0f MB/s", from, copied);
    }
    std::printf("\n");
  }
  return 0;
}
