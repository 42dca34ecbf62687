#pragma once

#include <cstdint>

namespace vexa {

// Bits of the instance's debug mask. Each device copies the mask when it is
// created, and the capability corrections read the instance's mask.
enum class VexaDebugFlag : uint32_t {
  Validation = 1,
  Capture = 2,
  Markers = 4,
  Hang = 8,
};

constexpr bool hasDebugFlag(uint32_t mask, VexaDebugFlag flag) {
  return (mask & uint32_t(flag)) != 0;
}

}  // namespace vexa
