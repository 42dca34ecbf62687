#include "glide/glide_fog.h"

#include <cmath>

#include "glide/glide_formats.h"

namespace vexa {

namespace {

constexpr std::array<float, kGlideFogTableSize> MakeIndexToW() {
  std::array<float, kGlideFogTableSize> table{};
  for (uint32_t i = 0; i < kGlideFogTableSize; i++)
    table[i] = float(1u << ((i >> 2) + 3)) / float(8 - (i & 3));
  return table;
}

constexpr std::array<float, kGlideFogTableSize> kIndexToW = MakeIndexToW();

// exp in double precision on a float argument, rounded back to float, as
// the games' own Glide runtime computed it.
float ExpF(float x) { return float(std::exp(double(x))); }

// The first index whose w is at least the value; 64 when none is (also for
// NaN, which compares false).
uint32_t FirstIndexAtLeast(float w) {
  for (uint32_t i = 0; i < kGlideFogTableSize; i++) {
    if (kIndexToW[i] >= w)
      return i;
  }
  return kGlideFogTableSize;
}

}  // namespace

const std::array<float, kGlideFogTableSize>& GlideFogIndexToWTable() { return kIndexToW; }

float GlideFogIndexToW(int32_t index) {
  if (index < 0)
    index = 0;
  if (index > int32_t(kGlideFogTableSize - 1))
    index = int32_t(kGlideFogTableSize - 1);
  return kIndexToW[size_t(index)];
}

void GlideFogGenerateExp(uint8_t* table, float density) {
  const float e = ExpF(-(density * kIndexToW[kGlideFogTableSize - 1]));
  const float scale = 255.0f / (1.0f - e);
  for (uint32_t i = 0; i < kGlideFogTableSize; i++) {
    const float f = (1.0f - ExpF(-(density * kIndexToW[i]))) * scale;
    // A NaN (density 0 makes 0 x infinity) fails both tests and stores 0.
    if (f > 255.0f)
      table[i] = 255;
    else if (f >= 0.0f)
      table[i] = GlideTruncToByte(f);
    else
      table[i] = 0;
  }
}

void GlideFogGenerateExp2(uint8_t* table, float density) {
  for (uint32_t i = 0; i < kGlideFogTableSize; i++) {
    const float x = ExpF(-(density * kIndexToW[i]));
    const float f = (1.0f - x * x * x) * 255.0f;
    table[i] = f >= 0.0f ? GlideTruncToByte(f) : 0;
  }
}

void GlideFogGenerateLinear(uint8_t* table, float nearW, float farW) {
  const uint32_t j = FirstIndexAtLeast(nearW);
  const uint32_t k = FirstIndexAtLeast(farW);
  const uint32_t last = kGlideFogTableSize - 1;
  for (uint32_t i = 0; i <= j && i <= last; i++)
    table[i] = 0;
  for (uint32_t i = k; i <= last; i++)
    table[i] = 255;
  if (j > k)
    return;
  const float d = float(k - j);
  for (uint32_t m = j; m <= k && m <= last; m++) {
    // With j = k the value is 0 / 0, a NaN, which stores as 0.
    const float f = float(m - j) * 255.0f / d;
    table[m] = f >= 255.0f ? 255 : GlideTruncToByte(f);
  }
}

}  // namespace vexa
