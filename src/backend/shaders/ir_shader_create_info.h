#pragma once

#include <cstdint>
#include <string>

#include "util/small_vector.h"

namespace vexa {

// Bits of VexaIrShaderCreateInfo::flags with a name of their own.
constexpr uint32_t VexaIrFlagDemoteMultisampledSrvs = 1u << 3;
constexpr uint32_t VexaIrFlagSampleRate = 1u << 4;
constexpr uint32_t VexaIrFlagSemanticIo = 1u << 12;
// 8- and 16-bit push-data members stay as declared.
constexpr uint32_t VexaIrFlagUnpackedPushData = 1u << 6;
// In-bounds uniform buffers may be read through addresses in push data.
constexpr uint32_t VexaIrFlagCbvAddresses = 1u << 13;
// Bit of VexaIrShaderCreateInfo::spirvFlags: such buffers get address
// slots while the code keeps reading their descriptors.
constexpr uint32_t VexaIrSpirvFlagCbvAddressSlots = 1u << 21;

// Bit n of a flag word, as the option records take it.
constexpr uint8_t irFlagBit(uint32_t flags, uint32_t n) { return uint8_t((flags >> n) & 1u); }

// One transform-feedback output of an IR shader.
struct VexaIrStreamOutputEntry {
  std::string semanticName;
  uint8_t semanticIndex = 0;
  // Components counted from the output's first component.
  uint8_t componentMask = 0;
  uint8_t stream = 0;
  uint8_t buffer = 0;
  uint16_t offset = 0;
  uint16_t stride = 0;
};

// The description of an IR shader. The cache stores the first 24 bytes as
// they lie in memory, so the scalar fields keep this order.
struct VexaIrShaderCreateInfo {
  uint32_t flags = 0;
  uint32_t spirvFlags = 0;
  uint32_t maxUniformBufferSize = 0;
  int32_t spirvLimit = 0;
  // The device's VexaShaderOptions::missingFeatures: the module is refused
  // where it needs one of them.
  uint32_t missingFeatures = 0;
  uint32_t bufferLoweringThreshold = 0;
  uint32_t flatInputMask = 0;
  // Negative: no stream is rasterized.
  int32_t rasterStream = 0;
  small_vector<VexaIrStreamOutputEntry, 8> streamOutputs;
};

}  // namespace vexa
