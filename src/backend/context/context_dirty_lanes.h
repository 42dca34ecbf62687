#pragma once

#include <cstdint>

#include "backend/context/context_flags.h"

namespace vexa {

// Which bound resources must reach the shaders again, per stage: four
// 8-bit lanes, each with the Vulkan shader-stage bits (graphics 0x1f,
// compute 0x20). A layout's per-set usage word (constant-buffer stages in
// bits 0-7, view stages in 8-15) lines up with lanes 0 and 1, so a set is
// dirty when the mask meets its usage word.
enum class VexaDescriptorLane : uint32_t {
  UniformBuffers = 0,
  Views = 1,
  Samplers = 2,
  // Buffers the shaders reach by address through push data.
  Addresses = 3,
};

constexpr uint32_t vexaDescriptorLane(VexaDescriptorLane lane, uint32_t stages) {
  return (stages & 0x3fu) << (8u * uint32_t(lane));
}

// A uniform-buffer slot feeds sets and push-data addresses.
constexpr uint32_t vexaUniformBufferDirty(uint32_t stages) {
  return vexaDescriptorLane(VexaDescriptorLane::UniformBuffers, stages) |
         vexaDescriptorLane(VexaDescriptorLane::Addresses, stages);
}

// So does a view slot; a sampler reaches the shaders only as an index.
constexpr uint32_t vexaViewDirty(uint32_t stages) {
  return vexaDescriptorLane(VexaDescriptorLane::Views, stages) |
         vexaDescriptorLane(VexaDescriptorLane::Addresses, stages);
}

constexpr uint32_t vexaSamplerDirty(uint32_t stages) {
  return vexaDescriptorLane(VexaDescriptorLane::Samplers, stages);
}

// Bit s set when set s of a layout with these usage words must be
// rewritten.
constexpr uint32_t vexaDirtySetMask(uint32_t dirty, const uint32_t (&setUsage)[2]) {
  return uint32_t((dirty & setUsage[0]) != 0) | uint32_t((dirty & setUsage[1]) != 0) << 1;
}

}  // namespace vexa
