/*
 * Records the state that the bound pipeline leaves dynamic, and the push data, on the graphics
 * command buffer. updateDynamicState goes through groups of state, each guarded by a dirty flag
 * and by a flag saying that the pipeline takes it dynamically. Along the way it widens the render
 * area bounds and collects how the depth-stencil attachment is used, which both accumulate over
 * draws. Push data comes from the block that updatePushDataBindings patches, so that has to run
 * first.
 */
#include "backend/context/context.h"

#include <algorithm>
#include <cstring>

#include "backend/context/context_dynamic_values.h"
#include "backend/context/context_sample_mask.h"
#include "backend/context/context_viewports.h"
#include "backend/memory/image_data.h"
#include "backend/pipelines/graphics_pipeline.h"
#include "backend/submit/command_list_bind_legacy.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

static_assert(VexaPipelineLayout::stagePushDataDword(VexaBindingLayout::PushDataBlockCount - 1) +
                      VexaMaxPushDataSize / 4 <=
                  VexaStagePushData::StorageDwords,
              "a remap of the last block's whole range stays inside the stage push data");
// Keeps the largest push range inside the resource block, which recordPushData reads from and
// copies to its scratch array.
static_assert(VexaMaxPushDataSize <= VexaResourcePushData::Size);

}  // namespace

// Viewports and scissors are set together with the same count, as Vulkan requires for a draw when
// both counts are dynamic.
void VexaContext::updateViewports(VkCommandBuffer cmd) {
  const VexaContextState& s = m_bound.state;
  const VkExtent3D extent = m_renderTargetInfo->extent();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  if (!s.viewportCount) {
    // Vulkan takes at least one viewport. Without any set nothing is drawn:
    // a valid viewport behind an empty scissor, which adds no render area.
    const VkViewport viewport = {0.0f, 0.0f, float(std::max(extent.width, 1u)), float(std::max(extent.height, 1u)),
                                 0.0f, 1.0f};
    const VkRect2D none = {};
    vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
    vk.vkCmdSetScissorWithCount(cmd, 1, &none);
    return;
  }
  const VkPhysicalDeviceLimits& limits = m_device->properties().core.properties.limits;
  VkViewport viewports[VexaMaxViewports];
  VkRect2D scissors[VexaMaxViewports];
  for (uint32_t i = 0; i < s.viewportCount; i++) {
    // The scissor is derived from the clamped viewport, so the two agree on what is visible.
    viewports[i] = vexaClampViewport(s.viewports[i], limits);
    const VkRect2D& r = scissors[i] = vexaDeriveScissor(viewports[i], s.scissors[i], {extent.width, extent.height});
    // The pass's render area covers what the draws may touch.
    VexaRenderAreaBounds& area = m_renderAreaBounds;
    // The bounds only ever grow here. A scissor at (10, 20) of 100x50 lowers the minimum to at
    // most (10, 20) and raises the maximum to at least (110, 70).
    area.minX = std::min(area.minX, r.offset.x);
    area.minY = std::min(area.minY, r.offset.y);
    area.maxX = std::max(area.maxX, int32_t(r.offset.x + r.extent.width));
    area.maxY = std::max(area.maxY, int32_t(r.offset.y + r.extent.height));
  }
  vk.vkCmdSetViewportWithCount(cmd, s.viewportCount, viewports);
  vk.vkCmdSetScissorWithCount(cmd, s.viewportCount, scissors);
}

// Only state that is both dirty and dynamic is recorded, so the cost of a draw follows what
// changed since the last one.
void VexaContext::updateDynamicState() {
  // A group runs when its state is dirty and the pipeline takes it
  // dynamically; anything else stays dirty for a later pipeline.
  auto take = [this](Flag dirty, Flag dynamic) {
    if (!m_flags.test(dirty) || !m_flags.test(dynamic))
      return false;
    m_flags.clr(dirty);
    return true;
  };
  // Blend constants are tested beside the mask, so that a change to them alone does not leave
  // early.
  if (!m_flags.any(VexaDynamicStateDirtyMask | contextFlag(Flag::DirtyBlendConstants)))
    return;

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  const VexaContextState& s = m_bound.state;
  const VexaGraphicsPipelineStateInfo& g = s.graphicsState;

  if (take(Flag::DirtyViewports, Flag::DynamicViewports))
    updateViewports(cmd);

  if (take(Flag::DirtyDepthClip, Flag::DynamicDepthClip))
    vk.vkCmdSetDepthClipEnableEXT(cmd, g.rs.depthClipEnable());

  if (take(Flag::DirtyMultisampleState, Flag::DynamicMultisampleState)) {
    // The mask's length follows from the sample count, so both calls must be given the same count.
    const uint32_t samples = g.effectiveSampleCount();
    const VexaSampleMaskWords mask = vexaSampleMaskWords(samples, g.sampleMask);
    vk.vkCmdSetRasterizationSamplesEXT(cmd, VkSampleCountFlagBits(samples));
    vk.vkCmdSetSampleMaskEXT(cmd, VkSampleCountFlagBits(samples), mask.words);
    // A shader that writes the sample mask leaves alpha to coverage unset here, as does a device
    // that cannot set it dynamically.
    if (m_device->features().extExtendedDynamicState3.extendedDynamicState3AlphaToCoverageEnable &&
        !(m_bound.graphicsPipelineFlags & VexaPipelineWritesSampleMask))
      vk.vkCmdSetAlphaToCoverageEnableEXT(cmd, g.ms.alphaToCoverage());
  }

  if (take(Flag::DirtySampleLocations, Flag::DynamicSampleLocations)) {
    // A count of 0 means unset: the rasterizer's falls back to 1, and the multisample state's to
    // the rasterizer's. With 1 and 4, samples is 4 and all of them move to the pixel center. With
    // 4 and 0, samples is also 4, but the standard locations stay.
    const uint32_t rsSamples = g.rs.sampleCount() ? g.rs.sampleCount() : 1;
    const uint32_t samples = g.ms.sampleCount() ? g.ms.sampleCount() : rsSamples;
    const bool centre = rsSamples == 1 && g.ms.sampleCount() != 1;
    bool enable = false;
    if (m_device->supportsSampleLocations(samples)) {
      enable = centre;
      const VexaImageView* depth = m_renderTargets.depth.view.ptr();
      // Vulkan lets a depth image be used with custom sample locations only if it was created with
      // this flag, so without it the feature stays off.
      if (depth && !(depth->image()->info().flags & VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT))
        enable = false;
    }
    // Recorded even when false, so that locations enabled for an earlier draw do not carry over.
    vk.vkCmdSetSampleLocationsEnableEXT(cmd, enable);
    if (enable) {
      const VkSampleLocationsInfoEXT info = util::makeSampleLocationsInfo(VkSampleCountFlagBits(samples), centre);
      vk.vkCmdSetSampleLocationsEXT(cmd, &info);
    }
  }

  if (take(Flag::DirtyBlendConstants, Flag::DynamicBlendConstants))
    vk.vkCmdSetBlendConstants(cmd, s.blendConstants);

  if (take(Flag::DirtyCullMode, Flag::DynamicCullMode)) {
    vk.vkCmdSetCullMode(cmd, s.cullMode);
    vk.vkCmdSetFrontFace(cmd, s.frontFace);
  }

  if (take(Flag::DirtyDepthTest, Flag::DynamicDepthTest)) {
    const VexaDepthTestValues depth = vexaDepthTestValues(s.depthStencilState, g.rtFormats);
    vk.vkCmdSetDepthTestEnable(cmd, depth.testEnable);
    vk.vkCmdSetDepthWriteEnable(cmd, depth.writeEnable);
    vk.vkCmdSetDepthCompareOp(cmd, depth.compareOp);
    // Added to the usage rather than assigned, because earlier draws of the pass may have read or
    // written the attachment in other ways.
    m_attachmentUsage |= depth.usage;
  }

  if (take(Flag::DirtyStencilTest, Flag::DynamicStencilTest)) {
    const VexaStencilTestValues stencil = vexaStencilTestValues(s.depthStencilState, g.rtFormats);
    vk.vkCmdSetStencilTestEnable(cmd, stencil.testEnable);
    // Operations and masks are set per face, as the two sides may differ; the reference below is
    // shared by both.
    const std::pair<VkStencilFaceFlags, const VexaStencilFaceValues*> faces[] = {
        {VK_STENCIL_FACE_FRONT_BIT, &stencil.front}, {VK_STENCIL_FACE_BACK_BIT, &stencil.back}};
    for (const auto& [face, values] : faces)
      vk.vkCmdSetStencilOp(cmd, face, values->failOp, values->passOp, values->depthFailOp, values->compareOp);
    for (const auto& [face, values] : faces)
      vk.vkCmdSetStencilCompareMask(cmd, face, values->compareMask);
    for (const auto& [face, values] : faces)
      vk.vkCmdSetStencilWriteMask(cmd, face, values->writeMask);
    m_attachmentUsage |= stencil.usage;
  }

  // The reference has its own dirty flag but shares the stencil test's dynamic flag, so changing
  // it alone does not record the whole stencil state again.
  if (take(Flag::DirtyStencilReference, Flag::DynamicStencilTest))
    vk.vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, s.stencilReference);

  if (take(Flag::DirtyDepthBias, Flag::DynamicDepthBias)) {
    const VexaDepthBias& bias = s.depthBias;
    // The clamp alone does not enable the bias: with both factors at 0 there is nothing for it to
    // limit.
    vk.vkCmdSetDepthBiasEnable(cmd, bias.constantFactor != 0.0f || bias.slopeFactor != 0.0f);
    // Only the extended call can carry the representation; the plain one takes the three factors
    // alone.
    if (m_device->features().extDepthBiasControl.depthBiasControl) {
      VkDepthBiasRepresentationInfoEXT representation = {};
      representation.sType = VK_STRUCTURE_TYPE_DEPTH_BIAS_REPRESENTATION_INFO_EXT;
      representation.depthBiasRepresentation = s.depthBiasRepresentation.representation;
      representation.depthBiasExact = s.depthBiasRepresentation.exact;
      VkDepthBiasInfoEXT info = {};
      info.sType = VK_STRUCTURE_TYPE_DEPTH_BIAS_INFO_EXT;
      info.pNext = &representation;
      info.depthBiasConstantFactor = bias.constantFactor;
      info.depthBiasClamp = bias.clamp;
      info.depthBiasSlopeFactor = bias.slopeFactor;
      vk.vkCmdSetDepthBias2EXT(cmd, &info);
    } else {
      vk.vkCmdSetDepthBias(cmd, bias.constantFactor, bias.clamp, bias.slopeFactor);
    }
  }

  if (take(Flag::DirtyDepthBounds, Flag::DynamicDepthBounds)) {
    const VexaDepthBounds& bounds = s.depthBounds;
    // The range 0 to 1 excludes nothing, so the test is switched off for it. A minimum of 0.2
    // turns it on, and the depth attachment then counts as read.
    const bool enable = bounds.minDepthBounds > 0.0f || bounds.maxDepthBounds < 1.0f;
    vk.vkCmdSetDepthBoundsTestEnable(cmd, enable);
    vk.vkCmdSetDepthBounds(cmd, bounds.minDepthBounds, bounds.maxDepthBounds);
    if (enable)
      m_attachmentUsage |= VexaUsageDepthRead;
  }
}

// Clearing the flag is what keeps unchanged data from being sent again with the next draw.
void VexaContext::updatePushData() {
  m_flags.clr(Flag::DirtyPushData);
  recordPushData(boundGraphicsLayout());
}

// Sends the range that the layout declares. Without a layout, or with an empty range, nothing is
// recorded, as Vulkan does not accept a size of 0.
void VexaContext::recordPushData(const VexaPipelineLayout* layout) {
  if (!layout || !layout->getPushDataSize())
    return;

  const uint32_t offset = layout->getPushDataOffset();
  const uint32_t size = layout->getPushDataSize();
  // The offset applies to the source as well as the destination: for offset 16 and size 32, bytes
  // 16 to 47 of the block land at the same place in the shader's view.
  const uint8_t* source = reinterpret_cast<const uint8_t*>(m_bound.resourcePushData.words) + offset;
  uint32_t scratch[VexaResourcePushData::Size / 4];
  // Stage data is merged into a copy, so the resource block keeps its own values and a later
  // pipeline with another layout can remap them afresh. The copy may live on the stack, because
  // Vulkan reads the values while the command is recorded.
  if (layout->readsStagePushData()) {
    std::memcpy(scratch, m_bound.resourcePushData.words, sizeof(scratch));
    layout->remapPushData(scratch, m_bound.stagePushData.words, m_bound.resourcePushData.words);
    source = reinterpret_cast<const uint8_t*>(scratch) + offset;
  }

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  // The heap model pushes data without a pipeline layout or stages, while push constants need both
  // to match the bound pipeline.
  if (m_features.test(VexaContextFeature::DescriptorHeapModel)) {
    VkPushDataInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_PUSH_DATA_INFO_EXT;
    info.offset = offset;
    info.data.address = source;
    info.data.size = size;
    vk.vkCmdPushDataEXT(cmd, &info);
    return;
  }
  VkPushConstantsInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_PUSH_CONSTANTS_INFO_KHR;
  info.layout = layout->getPipelineLayout();
  info.stageFlags = layout->getPushDataStages();
  info.offset = offset;
  info.size = size;
  info.pValues = source;
  vk.vkCmdPushConstants2KHR(cmd, &info);
}

}  // namespace vexa
