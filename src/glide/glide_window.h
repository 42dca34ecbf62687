#pragma once

#include <cstdint>

namespace vexa {

// One record of grQueryResolutions: Glide resolution and refresh codes and
// buffer counts. In a template -1 means any, and kGlideAnyEncoded means any
// with the answer given in encoded codes.
struct GlideResolutionRecord {
  int32_t resolution = 0;
  int32_t refresh = 0;
  int32_t numColorBuffers = 0;
  int32_t numAuxBuffers = 0;
};

static_assert(sizeof(GlideResolutionRecord) == 16);

constexpr int32_t kGlideAny = -1;
constexpr int32_t kGlideAnyEncoded = 0x7FFF7FFF;

}  // namespace vexa
