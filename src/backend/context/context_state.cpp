/*
 * Stores graphics state for later draws and marks in the caller's flag set what those draws have
 * to refresh. Dynamic values go to plain members, while fields that select a pipeline are packed
 * into graphicsState with unused bits masked off. Where a setter looks for a change, it compares
 * before it stores, since the members are the only record of the previous values. Setters that
 * take a count or an index check it first and refuse without touching state or flags. Some packed
 * words are shared between setters, so a setter that rebuilds one must carry over the bits it does
 * not own.
 */
#include "backend/context/context_state.h"

#include <cstring>

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// NaN never equals anything, so a NaN argument always counts as a change.
template <size_t N>
bool floatsDiffer(const float (&a)[N], const float (&b)[N]) {
  // The negated equality is deliberate: with a NaN on either side a[i] == b[i] is false, so the
  // arrays differ. Zero and negative zero compare equal, so switching between them is not a
  // change.
  for (size_t i = 0; i < N; i++) {
    if (!(a[i] == b[i]))
      return true;
  }
  return false;
}

// A negative height is accepted, because Vulkan uses it to flip the viewport vertically; only a
// height of exactly zero is degenerate. The width has to be positive.
bool isDegenerate(const VkViewport& v) { return v.width <= 0.0f || v.height == 0.0f; }

// Strides are kept in vertexStrides, so their bits are cleared from the binding words that enter
// the pipeline key. For attributes, the top four bits are dropped.
constexpr uint32_t BindingFieldsMask = ~VexaVertexBinding::Stride::Mask;
constexpr uint32_t AttributeFieldsMask = 0x0fffffffu;

}  // namespace

VexaSetterResult VexaContextState::setViewports(VexaContextFlags& flags, uint32_t count,
                                                const VexaViewportRecord* records) {
  // Checked before the loop, because the arrays hold VexaMaxViewports entries.
  if (count == 0 || count > VexaMaxViewports)
    return VexaSetterResult::CountOutOfRange;

  for (uint32_t i = 0; i < count; i++) {
    if (isDegenerate(records[i].viewport)) {
      // Vulkan refuses such viewports; draw nothing through a valid one.
      viewports[i] = {.x = 0.0f, .y = 0.0f, .width = 1.0f, .height = 1.0f, .minDepth = 0.0f, .maxDepth = 1.0f};
      // The zero-sized scissor is what rejects every pixel; the 1x1 viewport above merely
      // satisfies Vulkan. Keeping the entry preserves the indices of the viewports after it.
      scissors[i] = {};
    } else {
      viewports[i] = records[i].viewport;
      scissors[i] = records[i].scissor;
    }
  }
  // Entries at or past count keep older values, so readers must stop at viewportCount.
  viewportCount = count;
  flags.set(Flag::DirtyViewports);
  return VexaSetterResult::Stored;
}

void VexaContextState::setBlendConstants(VexaContextFlags& flags, const float (&constants)[4]) {
  if (floatsDiffer(blendConstants, constants)) {
    std::memcpy(blendConstants, constants, sizeof(blendConstants));
    flags.set(Flag::DirtyBlendConstants);
  }
}

void VexaContextState::setDepthBias(VexaContextFlags& flags, const VexaDepthBias& bias) {
  // The fields are copied into arrays so that floatsDiffer can compare them as floats, with its
  // NaN rule.
  const float current[3] = {depthBias.constantFactor, depthBias.slopeFactor, depthBias.clamp};
  const float next[3] = {bias.constantFactor, bias.slopeFactor, bias.clamp};
  if (floatsDiffer(current, next)) {
    depthBias = bias;
    flags.set(Flag::DirtyDepthBias);
  }
}

void VexaContextState::setDepthBiasRepresentation(VexaContextFlags& flags,
                                                  const VexaDepthBiasRepresentation& representation) {
  // Shares DirtyDepthBias with setDepthBias, so a change of either the values or their
  // representation refreshes the depth bias.
  if (depthBiasRepresentation.representation != representation.representation ||
      depthBiasRepresentation.exact != representation.exact) {
    depthBiasRepresentation = representation;
    flags.set(Flag::DirtyDepthBias);
  }
}

void VexaContextState::setDepthBounds(VexaContextFlags& flags, const VexaDepthBounds& bounds) {
  const float current[2] = {depthBounds.minDepthBounds, depthBounds.maxDepthBounds};
  const float next[2] = {bounds.minDepthBounds, bounds.maxDepthBounds};
  if (floatsDiffer(current, next)) {
    depthBounds = bounds;
    flags.set(Flag::DirtyDepthBounds);
  }
}

void VexaContextState::setStencilReference(VexaContextFlags& flags, uint32_t reference) {
  if (stencilReference != reference) {
    stencilReference = reference;
    flags.set(Flag::DirtyStencilReference);
  }
}

void VexaContextState::setInputAssemblyState(VexaContextFlags& flags, VexaInputAssemblyState state) {
  uint32_t topology = VexaInputAssemblyState::Topology::get(state.bits);
  // Topology values above 10 collapse into one marker value, so an unknown number never reaches
  // the key as it came.
  if (topology > 10)
    topology = VexaTopologyUnsupported;
  // The mask keeps bits 4 to 10 of the caller's word; the topology, possibly replaced, is then
  // written separately.
  uint16_t bits = uint16_t(state.bits & 0x7f0u);
  graphicsState.ia.bits = VexaInputAssemblyState::Topology::set(bits, topology);
  flags.set(Flag::DirtyGraphicsPipeline);
}

VexaSetterResult VexaContextState::setInputLayout(VexaContextFlags& flags, uint32_t attributeCount,
                                                  const uint32_t* attributeWords, uint32_t bindingCount,
                                                  const uint32_t* bindingWords) {
  constexpr uint32_t Max = VexaGraphicsPipelineStateInfo::MaxAttributes;
  if (attributeCount > Max || bindingCount > Max)
    return VexaSetterResult::CountOutOfRange;

  VexaGraphicsPipelineStateInfo& s = graphicsState;
  // A different count counts as a change from the start, which makes both loops below rewrite
  // every entry they visit.
  bool changed = attributeCount != s.attributeCount || bindingCount != s.bindingCount;

  for (uint32_t i = 0; i < bindingCount; i++) {
    const uint32_t fields = bindingWords[i] & BindingFieldsMask;
    const uint32_t stride = VexaVertexBinding::Stride::get(bindingWords[i]);
    // Once one binding differs, changed stays true and all later bindings and attributes are
    // stored without a useful comparison. That is harmless, as equal values are just written
    // again.
    if (changed || fields != s.bindings[i].bits || stride != vertexStrides[i]) {
      s.bindings[i].bits = fields;
      vertexStrides[i] = stride;
      changed = true;
    }
  }
  // Entries the new layout no longer uses are reset, so leftovers cannot make two equal layouts
  // give different keys. Going from 5 bindings to 3 clears entries 3 and 4. This relies on
  // s.bindingCount still holding the old count, so the counts are stored last.
  for (uint32_t i = bindingCount; i < s.bindingCount; i++) {
    s.bindings[i] = {};
    vertexStrides[i] = 0;
  }

  for (uint32_t i = 0; i < attributeCount; i++) {
    const uint32_t fields = attributeWords[i] & AttributeFieldsMask;
    if (changed || fields != s.attributes[i].bits) {
      s.attributes[i].bits = fields;
      changed = true;
    }
  }
  for (uint32_t i = attributeCount; i < s.attributeCount; i++)
    s.attributes[i] = {};

  s.attributeCount = uint8_t(attributeCount);
  s.bindingCount = uint8_t(bindingCount);
  // A stride change alone also marks the pipeline, although strides are not part of the key's
  // binding words.
  if (changed)
    flags.set(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyVertexBuffers));
  return VexaSetterResult::Stored;
}

// Splits the two bytes between dynamic state and the key. For bytes 0x29 and 0x04, the polygon
// mode is 1, the cull mode 2 (back), the front face 0, depth clip is on and the sample count is 4.
// Cull mode and front face stay out of rs, so changing only them does not mark the pipeline.
void VexaContextState::setRasterizerState(VexaContextFlags& flags, VexaRasterizerInfo info,
                                          bool dynamicRasterizationSamples) {
  const uint32_t b0 = info.bytes[0];
  const uint32_t b1 = info.bytes[1];
  const VkCullModeFlags newCullMode = (b0 >> 2) & 3u;
  const VkFrontFace newFrontFace = VkFrontFace((b0 >> 4) & 1u);
  if (newCullMode != cullMode || newFrontFace != frontFace) {
    cullMode = newCullMode;
    frontFace = newFrontFace;
    flags.set(Flag::DirtyCullMode);
  }

  // This has to run before rs.bits is overwritten below, because the old sample count is read from
  // there. Without dynamic rasterization samples, a new count also asks for a render pass restart.
  const uint32_t sampleCount = b1 & 0x1fu;
  if (sampleCount != graphicsState.rs.sampleCount()) {
    flags.set(Flag::DirtySampleLocations);
    if (graphicsState.ms.sampleCount() == 0)
      flags.set(Flag::DirtyMultisampleState);
    if (!dynamicRasterizationSamples)
      flags.set(Flag::RenderPassRestart);
  }

  using R = VexaRasterizerState;
  uint16_t rs = 0;
  rs = R::DepthClip::set(rs, (b0 >> 5) & 1u);
  rs = R::PolygonMode::set(rs, b0 & 3u);
  rs = R::SampleCount::set(rs, sampleCount);
  rs = R::ConservativeMode::set(rs, (b0 >> 6) & 3u);
  rs = R::FlatShading::set(rs, (b1 >> 5) & 1u);
  rs = R::LineMode::set(rs, (b1 >> 6) & 3u);
  if (rs != graphicsState.rs.bits) {
    graphicsState.rs.bits = rs;
    flags.set(contextFlags(Flag::DirtyGraphicsPipeline, Flag::DirtyDepthClip));
  }
}

void VexaContextState::setMultisampleState(VexaContextFlags& flags, VexaMultisampleInfo info) {
  graphicsState.sampleMask = info.sampleMask;
  // The sample count in ms is not this setter's to change, so only those bits survive and
  // alpha-to-coverage is written on top.
  const uint16_t keep = VexaMultisampleState::SampleCount::Mask;
  graphicsState.ms.bits =
      VexaMultisampleState::AlphaToCoverage::set(uint16_t(graphicsState.ms.bits & keep), info.alphaToCoverage);
  flags.set(contextFlags(Flag::DirtyMultisampleState, Flag::DirtyGraphicsPipeline));
}

void VexaContextState::setDepthStencilState(VexaContextFlags& flags, const VexaDepthStencilState& state) {
  // old is a reference to the member, not a copy, so both comparisons must come before the
  // assignment at the end. Depth and stencil are flagged separately, and a stencil-only change
  // leaves DirtyDepthTest alone.
  const VexaDepthStencilState& old = depthStencilState;
  if (old.depthTestEnable() != state.depthTestEnable() || old.depthWriteEnable() != state.depthWriteEnable() ||
      old.depthCompareOp() != state.depthCompareOp())
    flags.set(Flag::DirtyDepthTest);
  if (old.stencilTestEnable() != state.stencilTestEnable() || old.front.bits != state.front.bits ||
      old.back.bits != state.back.bits)
    flags.set(Flag::DirtyStencilTest);
  depthStencilState = state;
}

void VexaContextState::setLogicOpState(VexaContextFlags& flags, VexaLogicOpState state) {
  using O = VexaOutputMergerState;
  // The word is rebuilt from zero, so the feedback-loop bits written by setFeedbackLoop are
  // carried over first. Without that, setting a logic op would switch the feedback loop off.
  uint16_t om = O::FeedbackLoop::set(0, graphicsState.om.feedbackLoop());
  om = O::LogicOpEnable::set(om, state.bits & 1u);
  om = O::LogicOp::set(om, (state.bits >> 1) & 0xfu);
  graphicsState.om.bits = om;
  flags.set(Flag::DirtyGraphicsPipeline);
}

VexaSetterResult VexaContextState::setBlendMode(VexaContextFlags& flags, uint32_t attachment, VexaBlendMode mode) {
  if (attachment >= VexaGraphicsPipelineStateInfo::MaxColorAttachments)
    return VexaSetterResult::IndexOutOfRange;
  // Bit 31 of the caller's word is dropped before it enters the key.
  graphicsState.blendModes[attachment].bits = mode.bits & 0x7fffffffu;
  flags.set(Flag::DirtyGraphicsPipeline);
  return VexaSetterResult::Stored;
}

VexaSetterResult VexaContextState::setSpecConstant(VexaContextFlags& flags, uint32_t index, uint32_t value) {
  if (index >= VexaGraphicsPipelineStateInfo::SpecConstantCount)
    return VexaSetterResult::IndexOutOfRange;
  // The value is stored even when the bound pipeline does not read it, but only a constant in the
  // mask raises the flag. With mask 0b0101, changing constant 1 stores it silently, while changing
  // constant 2 marks the constants dirty.
  if (specConstants[index] != value && (specConstantMask & (1u << index)))
    flags.set(Flag::DirtyGraphicsSpecConstants);
  specConstants[index] = value;
  return VexaSetterResult::Stored;
}

void VexaContextState::setFeedbackLoop(VexaContextFlags& flags, uint32_t aspects) {
  // Only the two low bits take part, so an argument of 4 equals 0. FeedbackLoop::set leaves the
  // logic-op bits of the shared word in place.
  if ((aspects & 3u) != graphicsState.om.feedbackLoop()) {
    graphicsState.om.bits = VexaOutputMergerState::FeedbackLoop::set(graphicsState.om.bits, aspects & 3u);
    flags.set(contextFlags(Flag::DirtyRenderTargets, Flag::DirtyGraphicsPipeline));
  }
}

}  // namespace vexa
