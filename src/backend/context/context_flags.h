#pragma once

#include <cstdint>

namespace vexa {

// The context's dirty and state bits, one 64-bit word so that the commits
// before a draw test several conditions with one mask. A Dirty bit of the
// dynamic state (13-23) takes effect only with the matching Dynamic bit.
enum class VexaContextFlag : uint32_t {
  RenderPassActive = 0,
  RenderPassSuspended = 1,
  RenderTargetOverlapCheck = 2,
  RenderPassSideEffects = 3,
  RenderPassRestart = 4,
  RenderPassTrackAccesses = 5,
  XfbActive = 6,
  DirtyRenderTargets = 7,
  DirtyGraphicsShaders = 8,
  DirtyGraphicsPipeline = 9,
  DirtyVertexBuffers = 10,
  DirtyIndexBuffer = 11,
  DirtyXfbBuffers = 12,
  DirtyBlendConstants = 13,
  DirtyDepthBias = 14,
  DirtyDepthBounds = 15,
  DirtyDepthClip = 16,
  DirtyDepthTest = 17,
  DirtyStencilTest = 18,
  DirtyStencilReference = 19,
  DirtyMultisampleState = 20,
  DirtyCullMode = 21,
  DirtySampleLocations = 22,
  DirtyViewports = 23,
  DirtyGraphicsSpecConstants = 24,
  DirtyDescriptorSets = 25,
  DynamicBlendConstants = 26,
  DynamicDepthBias = 27,
  DynamicDepthBounds = 28,
  DynamicDepthClip = 29,
  DynamicDepthTest = 30,
  DynamicStencilTest = 31,
  DynamicMultisampleState = 32,
  DynamicCullMode = 33,
  DynamicSampleLocations = 34,
  DynamicVertexStrides = 35,
  DynamicViewports = 36,
  GraphicsPushData = 37,
  BasePipelineBound = 38,
  ComputeStateBound = 39,
  DirtyComputePipeline = 40,
  DirtyComputeSpecConstants = 41,
  ComputePushData = 42,
  DirtyDrawBuffers = 43,
  DirtyPushData = 44,
  ForceBarrierSync = 45,
};

constexpr uint64_t contextFlag(VexaContextFlag flag) {
  return uint64_t(1) << uint32_t(flag);
}

// Bits first..last of the flag word, both included.
constexpr uint64_t contextFlagRange(VexaContextFlag first, VexaContextFlag last) {
  return ((uint64_t(2) << uint32_t(last)) - 1) & ~(contextFlag(first) - 1);
}

class VexaContextFlags {
public:
  bool test(VexaContextFlag flag) const { return (m_bits & contextFlag(flag)) != 0; }
  bool any(uint64_t mask) const { return (m_bits & mask) != 0; }
  void set(VexaContextFlag flag) { m_bits |= contextFlag(flag); }
  void set(uint64_t mask) { m_bits |= mask; }
  void clr(VexaContextFlag flag) { m_bits &= ~contextFlag(flag); }
  void clr(uint64_t mask) { m_bits &= ~mask; }
  uint64_t raw() const { return m_bits; }

private:
  uint64_t m_bits = 0;
};

// What the context may use of the device, fixed at construction.
enum class VexaContextFeature : uint32_t {
  TrackPipelineLifetime = 0,
  DynamicRasterizationSamples = 1,
  DebugLabels = 2,
  MultiDraw = 3,
  DescriptorBufferModel = 4,
  DescriptorHeapModel = 5,
  LegacySetsOption = 6,
};

class VexaContextFeatures {
public:
  bool test(VexaContextFeature feature) const { return (m_bits >> uint32_t(feature)) & 1; }
  void set(VexaContextFeature feature) { m_bits |= 1u << uint32_t(feature); }

private:
  uint32_t m_bits = 0;
};

// Four lanes of stage bits (bits 0-4 the graphics stages as Vulkan numbers
// them, bit 5 compute): buffers, views, samplers, and the bindings whose
// GPU addresses go into push data.
using VexaDescriptorDirtyMask = uint32_t;
inline constexpr VexaDescriptorDirtyMask VexaDescriptorDirtyAll = 0x3f3f3f3f;
inline constexpr VexaDescriptorDirtyMask VexaDescriptorDirtyGraphics = 0x1f1f1f1f;
inline constexpr VexaDescriptorDirtyMask VexaDescriptorDirtyCompute = 0x20202020;

// Relaxations of the hazard checks a caller may ask for.
enum VexaBarrierControl : uint32_t {
  RelaxComputeWriteOnly = 1,
  RelaxComputeReadWrite = 2,
  RelaxGraphicsReadWrite = 4,
};

}  // namespace vexa
