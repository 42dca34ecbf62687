#pragma once

#include <cstdint>

namespace vexa {

// The texture source of one TMU as grTexSource sets it, LODs and aspect in
// log2 form. GlideTMU names this record TMUMetadata.
struct GlideTMUMetadata {
  static constexpr uint32_t kNoTexture = 0xFFFFFFFF;

  uint32_t startAddress = 0;
  int32_t smallLod = 0;
  int32_t largeLod = 0;
  int32_t aspect = 0;
  uint32_t format = 0;
  uint32_t evenOdd = 0;

  bool operator==(const GlideTMUMetadata& other) const = default;
};

}  // namespace vexa
