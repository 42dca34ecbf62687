#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include <vulkan/vulkan.h>

#include "backend/pipelines/packed_bits.h"

namespace vexa {

// The packed records that make up the graphics pipeline key. Each wraps one
// integer; `pack` returns nothing for a value its field cannot hold, so the
// caller decides what to do with it instead of corrupting another field.

constexpr uint32_t VexaTopologyUnsupported = 15;
constexpr uint32_t VexaNoneValue = 0x7fffffff;

struct VexaInputAssemblyState {
  using Topology = VexaBits<uint16_t, 0, 4>;
  using Restart = VexaBits<uint16_t, 4, 1>;
  using PatchVertexCount = VexaBits<uint16_t, 5, 6>;

  uint16_t bits = 0;

  // Topologies above 10 are stored as 15, which no pipeline accepts.
  static std::optional<VexaInputAssemblyState> pack(uint32_t topology, bool primitiveRestart,
                                                    uint32_t patchVertexCount);

  uint32_t storedTopology() const { return Topology::get(bits); }
  // 0x7fffffff for a stored topology above 10.
  uint32_t primitiveTopology() const { return storedTopology() > 10 ? VexaNoneValue : storedTopology(); }
  bool primitiveRestart() const { return Restart::get(bits); }
  uint32_t patchVertexCount() const { return PatchVertexCount::get(bits); }
};

struct VexaRasterizerState {
  using DepthClip = VexaBits<uint16_t, 0, 1>;
  using PolygonMode = VexaBits<uint16_t, 1, 2>;
  using SampleCount = VexaBits<uint16_t, 3, 5>;
  using ConservativeMode = VexaBits<uint16_t, 8, 2>;
  using FlatShading = VexaBits<uint16_t, 10, 1>;
  using LineMode = VexaBits<uint16_t, 11, 2>;

  uint16_t bits = 0;

  static std::optional<VexaRasterizerState> pack(bool depthClipEnable, uint32_t polygonMode, uint32_t sampleCount,
                                                 uint32_t conservativeMode, bool flatShading, uint32_t lineMode);

  bool depthClipEnable() const { return DepthClip::get(bits); }
  uint32_t polygonMode() const { return PolygonMode::get(bits); }
  uint32_t sampleCount() const { return SampleCount::get(bits); }
  uint32_t conservativeMode() const { return ConservativeMode::get(bits); }
  bool flatShading() const { return FlatShading::get(bits); }
  uint32_t lineMode() const { return LineMode::get(bits); }
};

struct VexaMultisampleState {
  using SampleCount = VexaBits<uint16_t, 0, 5>;
  using AlphaToCoverage = VexaBits<uint16_t, 5, 1>;

  uint16_t bits = 0;

  static std::optional<VexaMultisampleState> pack(uint32_t sampleCount, bool alphaToCoverage);

  uint32_t sampleCount() const { return SampleCount::get(bits); }
  bool alphaToCoverage() const { return AlphaToCoverage::get(bits); }
};

struct VexaOutputMergerState {
  using LogicOpEnable = VexaBits<uint16_t, 0, 1>;
  using LogicOp = VexaBits<uint16_t, 1, 4>;
  using FeedbackLoop = VexaBits<uint16_t, 5, 2>;

  uint16_t bits = 0;

  static std::optional<VexaOutputMergerState> pack(bool logicOpEnable, uint32_t logicOp, uint32_t feedbackLoop);

  bool logicOpEnable() const { return LogicOpEnable::get(bits); }
  uint32_t logicOp() const { return LogicOp::get(bits); }
  uint32_t feedbackLoop() const { return FeedbackLoop::get(bits); }
};

// Seven bits per colour attachment, then the depth format and the aspects
// in which the depth attachment is read-only.
struct VexaAttachmentFormats {
  using Depth = VexaBits<uint64_t, 56, 5>;
  using ReadOnlyAspects = VexaBits<uint64_t, 61, 3>;

  uint64_t bits = 0;

  // Codes 1-123 are the VkFormat itself; 124-127 four extension formats.
  static std::optional<uint32_t> encodeColorFormat(VkFormat format);
  static VkFormat decodeColorFormat(uint32_t code);
  static std::optional<uint32_t> encodeDepthFormat(VkFormat format);
  static VkFormat decodeDepthFormat(uint32_t code);

  // False, and nothing stored, for a format without a code.
  bool setColorFormat(uint32_t attachment, VkFormat format);
  bool setDepthFormat(VkFormat format);
  void setReadOnlyAspects(VkImageAspectFlags aspects) { bits = ReadOnlyAspects::set(bits, aspects & 7u); }

  uint32_t colorCode(uint32_t attachment) const { return uint32_t((bits >> (7u * attachment)) & 0x7fu); }
  VkFormat colorFormat(uint32_t attachment) const { return decodeColorFormat(colorCode(attachment)); }
  VkFormat depthFormat() const { return decodeDepthFormat(Depth::get(bits)); }
  VkImageAspectFlags readOnlyAspects() const { return ReadOnlyAspects::get(bits); }
};

// Per output component r, g, b, a the index of the view's source component.
// An empty attachment slot holds 0.
struct VexaColorSwizzle {
  uint8_t bits = 0;

  static constexpr uint8_t Identity = 0xe4;

  static VexaColorSwizzle pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return {uint8_t((r & 3u) | ((g & 3u) << 2) | ((b & 3u) << 4) | ((a & 3u) << 6))};
  }
  uint32_t component(uint32_t index) const { return (bits >> (2u * index)) & 3u; }
};

struct VexaBlendMode {
  using BlendEnable = VexaBits<uint32_t, 0, 1>;
  using ColorSrcFactor = VexaBits<uint32_t, 1, 5>;
  using ColorDstFactor = VexaBits<uint32_t, 6, 5>;
  using ColorBlendOp = VexaBits<uint32_t, 11, 3>;
  using AlphaSrcFactor = VexaBits<uint32_t, 14, 5>;
  using AlphaDstFactor = VexaBits<uint32_t, 19, 5>;
  using AlphaBlendOp = VexaBits<uint32_t, 24, 3>;
  using WriteMask = VexaBits<uint32_t, 27, 4>;

  uint32_t bits = 0;

  // Factors above 18 and ops above 4 are refused.
  static std::optional<VexaBlendMode> pack(bool blendEnable, VkBlendFactor colorSrc, VkBlendFactor colorDst,
                                           VkBlendOp colorOp, VkBlendFactor alphaSrc, VkBlendFactor alphaDst,
                                           VkBlendOp alphaOp, VkColorComponentFlags writeMask);

  bool blendEnable() const { return BlendEnable::get(bits); }
  VkBlendFactor colorSrcFactor() const { return VkBlendFactor(ColorSrcFactor::get(bits)); }
  VkBlendFactor colorDstFactor() const { return VkBlendFactor(ColorDstFactor::get(bits)); }
  VkBlendOp colorBlendOp() const { return VkBlendOp(ColorBlendOp::get(bits)); }
  VkBlendFactor alphaSrcFactor() const { return VkBlendFactor(AlphaSrcFactor::get(bits)); }
  VkBlendFactor alphaDstFactor() const { return VkBlendFactor(AlphaDstFactor::get(bits)); }
  VkBlendOp alphaBlendOp() const { return VkBlendOp(AlphaBlendOp::get(bits)); }
  VkColorComponentFlags writeMask() const { return WriteMask::get(bits); }

  // Resets what cannot affect the result, so equivalent blending has
  // equal bits.
  void normalize();
};

struct VexaVertexAttribute {
  using Location = VexaBits<uint32_t, 0, 5>;
  using Binding = VexaBits<uint32_t, 5, 5>;
  using Format = VexaBits<uint32_t, 10, 7>;
  using Offset = VexaBits<uint32_t, 17, 11>;

  uint32_t bits = 0;

  // Refuses a location or binding above 31, a format above 127 and an
  // offset above 2047.
  static std::optional<VexaVertexAttribute> pack(uint32_t location, uint32_t binding, VkFormat format,
                                                 uint32_t offset);

  uint32_t location() const { return Location::get(bits); }
  uint32_t binding() const { return Binding::get(bits); }
  VkFormat format() const { return VkFormat(Format::get(bits)); }
  uint32_t offset() const { return Offset::get(bits); }
};

struct VexaVertexBinding {
  using Binding = VexaBits<uint32_t, 0, 5>;
  using Stride = VexaBits<uint32_t, 5, 12>;
  using InputRate = VexaBits<uint32_t, 17, 1>;
  using Divisor = VexaBits<uint32_t, 18, 14>;

  uint32_t bits = 0;

  // Refuses a binding above 31, a stride above 4095 and a divisor above
  // 16383. Inside the key the stride stays 0: strides are dynamic state.
  static std::optional<VexaVertexBinding> pack(uint32_t binding, uint32_t stride, VkVertexInputRate inputRate,
                                               uint32_t divisor);

  uint32_t binding() const { return Binding::get(bits); }
  uint32_t stride() const { return Stride::get(bits); }
  VkVertexInputRate inputRate() const { return VkVertexInputRate(InputRate::get(bits)); }
  uint32_t divisor() const { return Divisor::get(bits); }
};

struct VexaStencilOp {
  using FailOp = VexaBits<uint32_t, 0, 3>;
  using PassOp = VexaBits<uint32_t, 3, 3>;
  using DepthFailOp = VexaBits<uint32_t, 6, 3>;
  using CompareOp = VexaBits<uint32_t, 9, 3>;
  using CompareMask = VexaBits<uint32_t, 16, 8>;
  using WriteMask = VexaBits<uint32_t, 24, 8>;

  uint32_t bits = 0;

  static VexaStencilOp pack(VkStencilOp failOp, VkStencilOp passOp, VkStencilOp depthFailOp, VkCompareOp compareOp,
                            uint8_t compareMask, uint8_t writeMask);

  VkStencilOp failOp() const { return VkStencilOp(FailOp::get(bits)); }
  VkStencilOp passOp() const { return VkStencilOp(PassOp::get(bits)); }
  VkStencilOp depthFailOp() const { return VkStencilOp(DepthFailOp::get(bits)); }
  VkCompareOp compareOp() const { return VkCompareOp(CompareOp::get(bits)); }
  uint32_t compareMask() const { return CompareMask::get(bits); }
  uint32_t writeMask() const { return WriteMask::get(bits); }

  // Canonical form of one face; true when the stencil test on it can have
  // any effect.
  bool normalize(VkCompareOp depthCompareOp);
};

// Dynamic state of the context, not part of the key, with a canonical form
// all the same so that redundant changes compare equal.
struct VexaDepthStencilState {
  using DepthTest = VexaBits<uint16_t, 0, 1>;
  using DepthWrite = VexaBits<uint16_t, 1, 1>;
  using StencilTest = VexaBits<uint16_t, 2, 1>;
  using DepthCompareOp = VexaBits<uint16_t, 3, 3>;

  uint16_t flags = 0;
  VexaStencilOp front;
  VexaStencilOp back;

  bool depthTestEnable() const { return DepthTest::get(flags); }
  bool depthWriteEnable() const { return DepthWrite::get(flags); }
  bool stencilTestEnable() const { return StencilTest::get(flags); }
  VkCompareOp depthCompareOp() const { return VkCompareOp(DepthCompareOp::get(flags)); }

  void normalize();
};

// The key of a graphics pipeline instance: every piece of state baked into
// a Vulkan pipeline, packed into 416 bytes compared and hashed as whole
// words. Value-initialised so that padding is zero; equal states must be
// equal bytes.
struct VexaGraphicsPipelineStateInfo {
  static constexpr uint32_t MaxAttributes = 32;
  static constexpr uint32_t MaxColorAttachments = 8;
  static constexpr uint32_t SpecConstantCount = 20;

  VexaInputAssemblyState ia;
  uint8_t attributeCount = 0;
  uint8_t bindingCount = 0;
  VexaRasterizerState rs;
  VexaMultisampleState ms;
  uint16_t sampleMask = 0;
  VexaOutputMergerState om;
  uint32_t reserved0 = 0;
  VexaAttachmentFormats rtFormats;
  uint32_t specConstants[SpecConstantCount] = {};
  VexaColorSwizzle colorSwizzles[MaxColorAttachments] = {};
  VexaBlendMode blendModes[MaxColorAttachments] = {};
  VexaVertexAttribute attributes[MaxAttributes] = {};
  VexaVertexBinding bindings[MaxAttributes] = {};
  uint8_t reserved1[16] = {};

  bool eq(const VexaGraphicsPipelineStateInfo& other) const;
  uint32_t hash() const;

  // Rejects what no pipeline can be built for: an unsupported topology, a
  // patch list without both tessellation shaders (or tessellation shaders
  // without one), and more than 32 attributes or bindings.
  bool isStructurallyValid(bool hasTessControl, bool hasTessEval) const;

  // Whether a colour attachment that blends reads the blend constants.
  bool usesBlendConstants() const;

  // Effective sample count: the render targets', else the forced one, else 1.
  uint32_t effectiveSampleCount() const;
};

static_assert(sizeof(VexaGraphicsPipelineStateInfo) == 416);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, rtFormats) == 16);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, specConstants) == 24);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, colorSwizzles) == 104);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, blendModes) == 112);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, attributes) == 144);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, bindings) == 272);
static_assert(offsetof(VexaGraphicsPipelineStateInfo, reserved1) == 400);

}  // namespace vexa
