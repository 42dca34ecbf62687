#pragma once

#include <cstdint>

namespace vexa {

// The sample mask words recorded for n samples: the stored mask limited to
// the n samples, in 64 bits because 2^n - 1 does not fit 32 bits at 32
// samples and wraps at 64. vkCmdSetSampleMaskEXT reads ceil(n / 32) words.
struct VexaSampleMaskWords {
  uint32_t words[2] = {};
};

constexpr VexaSampleMaskWords vexaSampleMaskWords(uint32_t sampleCount, uint64_t mask) {
  const uint64_t samples = sampleCount >= 64 ? ~uint64_t(0) : (uint64_t(1) << sampleCount) - 1u;
  const uint64_t bits = mask & samples;
  return {{uint32_t(bits), uint32_t(bits >> 32)}};
}

}  // namespace vexa
