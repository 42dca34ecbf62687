/*
 * Forwards the front end's state calls to the bound state object, handing it the context's flags
 * so that it can mark what changed. Shaders, render targets and push data are kept outside that
 * object, so their methods store the value and set the flags themselves. Calls with arguments out
 * of range are dropped, and logRefusedSetter warns about the first one for each setter.
 */
#include "backend/context/context.h"

#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

// One bit per setter that can refuse its arguments, for the log-once mask.
enum SetterFault : uint32_t {
  // Each setter needs a bit of its own; with a shared bit, the first warning of one setter would
  // silence the other.
  FaultViewports = 0x1,
  FaultInputLayout = 0x2,
  FaultBlendMode = 0x4,
  FaultSpecConstant = 0x8,
  FaultShaderStage = 0x10,
  FaultPushData = 0x20,
};

}  // namespace

// Callers may pass every result straight in, since Stored returns at once. The bit is remembered
// in m_loggedSetterFaults, so a setter refused on every draw logs one line, showing the value of
// its first refusal.
void VexaContext::logRefusedSetter(uint32_t bit, const char* setter, VexaSetterResult result, uint32_t value) {
  if (result == VexaSetterResult::Stored)
    return;
  if (m_loggedSetterFaults & bit)
    return;
  m_loggedSetterFaults |= bit;
  Logger::warn(str::format("VexaContext: ", setter, " ignores the ",
                           result == VexaSetterResult::CountOutOfRange ? "count " : "index ", value,
                           ", which is out of range."));
}

void VexaContext::setViewports(uint32_t count, const VexaViewportRecord* records) {
  // The state setter runs while the arguments are evaluated, so the state is updated whether or
  // not anything is logged.
  logRefusedSetter(FaultViewports, "setViewports", m_bound.state.setViewports(m_flags, count, records), count);
}

void VexaContext::setBlendConstants(const float (&constants)[4]) {
  m_bound.state.setBlendConstants(m_flags, constants);
}

void VexaContext::setDepthBias(const VexaDepthBias& bias) { m_bound.state.setDepthBias(m_flags, bias); }

void VexaContext::setDepthBiasRepresentation(VkDepthBiasRepresentationEXT representation, bool exact) {
  m_bound.state.setDepthBiasRepresentation(m_flags, {representation, exact ? VK_TRUE : VK_FALSE});
}

void VexaContext::setDepthBounds(float minDepthBounds, float maxDepthBounds) {
  m_bound.state.setDepthBounds(m_flags, {minDepthBounds, maxDepthBounds});
}

void VexaContext::setStencilReference(uint32_t reference) { m_bound.state.setStencilReference(m_flags, reference); }

void VexaContext::setInputAssemblyState(VexaInputAssemblyState state) {
  m_bound.state.setInputAssemblyState(m_flags, state);
}

void VexaContext::setInputLayout(uint32_t attributeCount, const uint32_t* attributes, uint32_t bindingCount,
                                 const uint32_t* bindings) {
  const VexaSetterResult result =
      m_bound.state.setInputLayout(m_flags, attributeCount, attributes, bindingCount, bindings);
  // The result does not say which count was refused. Both have the same limit, so the larger one
  // is certain to exceed it.
  logRefusedSetter(FaultInputLayout, "setInputLayout", result, std::max(attributeCount, bindingCount));
}

void VexaContext::setRasterizerState(VexaRasterizerInfo info) {
  // The feature decides whether a new sample count has to restart the render pass.
  m_bound.state.setRasterizerState(m_flags, info,
                                   m_features.test(VexaContextFeature::DynamicRasterizationSamples));
}

void VexaContext::setMultisampleState(VexaMultisampleInfo info) { m_bound.state.setMultisampleState(m_flags, info); }

void VexaContext::setDepthStencilState(const VexaDepthStencilState& state) {
  m_bound.state.setDepthStencilState(m_flags, state);
}

void VexaContext::setLogicOpState(VexaLogicOpState state) { m_bound.state.setLogicOpState(m_flags, state); }

void VexaContext::setBlendMode(uint32_t attachment, VexaBlendMode mode) {
  logRefusedSetter(FaultBlendMode, "setBlendMode", m_bound.state.setBlendMode(m_flags, attachment, mode), attachment);
}

void VexaContext::setSpecConstant(uint32_t index, uint32_t value) {
  logRefusedSetter(FaultSpecConstant, "setSpecConstant", m_bound.state.setSpecConstant(m_flags, index, value), index);
}

void VexaContext::bindShader(VkShaderStageFlagBits stage, const Rc<VexaShader>& shader) {
  // The order follows the bit positions of Vulkan's stage flags: vertex 0x1 is slot 0 and fragment
  // 0x10 is slot 4. Reordering the entries would bind shaders to the wrong stage.
  Rc<VexaShader>* slots[] = {&m_bound.shaders.vs, &m_bound.shaders.tcs, &m_bound.shaders.tes, &m_bound.shaders.gs,
                             &m_bound.shaders.fs};
  // Compute is handled first because its flag, 0x20, has bit position 5, past the five graphics
  // slots.
  if (stage == VK_SHADER_STAGE_COMPUTE_BIT) {
    m_bound.computeShader = shader;
    m_flags.set(VexaContextFlag::DirtyComputePipeline);
    return;
  }
  // Counting trailing zeros of 0 is undefined, so bit 31 is added. A stage of 0 then gives index
  // 31 and is refused below.
  const uint32_t index = uint32_t(__builtin_ctz(uint32_t(stage) | 0x80000000u));
  // The second test refuses combined stages: 0x11 has index 0, but 0x11 & 0x10 is not zero.
  if (index >= 5 || (uint32_t(stage) & (uint32_t(stage) - 1))) {
    logRefusedSetter(FaultShaderStage, "bindShader", VexaSetterResult::IndexOutOfRange, uint32_t(stage));
    return;
  }
  *slots[index] = shader;
  m_flags.set(contextFlags(VexaContextFlag::DirtyGraphicsShaders, VexaContextFlag::DirtyGraphicsPipeline));
}

void VexaContext::bindRenderTargets(const VexaRenderTargets& targets, uint32_t feedbackLoop) {
  auto same = [](const VexaAttachment& a, const VexaAttachment& b) {
    return a.view == b.view && a.bufferView == b.bufferView;
  };
  // Targets are compared by view and buffer view, so binding the same set again does not mark them
  // dirty.
  bool equal = same(targets.depth, m_renderTargets.depth);
  for (uint32_t i = 0; i < targets.color.size(); i++)
    equal = equal && same(targets.color[i], m_renderTargets.color[i]);
  if (!equal) {
    m_renderTargets = targets;
    m_flags.set(VexaContextFlag::DirtyRenderTargets);
  }
  // Runs even for unchanged targets, because the feedback aspects can change alone;
  // setFeedbackLoop then marks the render targets itself.
  m_bound.state.setFeedbackLoop(m_flags, feedbackLoop);
}

void VexaContext::pushData(VkShaderStageFlags stages, uint32_t size, const void* data) {
  // A refused write returns before the flag is set, so it causes no push-data update.
  if (!m_bound.stagePushData.write(stages, data, size)) {
    logRefusedSetter(FaultPushData, "pushData", VexaSetterResult::CountOutOfRange, size);
    return;
  }
  m_flags.set(VexaContextFlag::DirtyPushData);
}

// Changes the feedback aspects while leaving the bound targets in place.
void VexaContext::setAttachmentFeedbackLoop(uint32_t aspects) { m_bound.state.setFeedbackLoop(m_flags, aspects); }

}  // namespace vexa
