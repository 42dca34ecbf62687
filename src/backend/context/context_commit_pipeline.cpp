/*
 * Turns the context's bound graphics state into a bound Vulkan pipeline. The render target step
 * writes sample count, formats and swizzles into the state block, the shader step resolves the
 * bound shaders to a pipeline object, and the pipeline step asks that object for a handle matching
 * the state block and binds it. The shader step must have succeeded first, because the later steps
 * dereference the object it stores. They communicate through context flags: the shader and
 * pipeline steps clear their own dirty flag only on success and raise flags for work that depends
 * on the result.
 */
#include "backend/context/context.h"

#include "backend/context/context_dirty_lanes.h"
#include "backend/context/context_attachments.h"
#include "backend/memory/format_info.h"
#include "backend/memory/image_data.h"
#include "backend/pipelines/graphics_pipeline.h"
#include "backend/pipelines/graphics_pipeline_use.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// Flag word bits of a pipeline object as the context reads them.
constexpr uint32_t NoRasterization = 0x1;
constexpr uint32_t BaseMultisampleDynamic = 0x8;
constexpr uint32_t WritesLayer = 0x20;

// Debug-label colours by what the pipeline does: storage writes,
// transform feedback, neither; the optimized pipeline in the lighter tone.
constexpr float LabelColors[3][2][3] = {
    {{180, 122, 165}, {240, 162, 220}},
    {{122, 180, 165}, {162, 240, 220}},
    {{122, 165, 180}, {162, 220, 240}},
};

}  // namespace

void VexaContext::updateRenderTargetState() {
  VexaGraphicsPipelineStateInfo& state = m_bound.state.graphicsState;
  const VexaRenderTargetInfo& info = *m_renderTargetInfo;
  state.ms.bits = VexaMultisampleState::SampleCount::set(state.ms.bits, uint32_t(info.sampleCount()));
  state.rtFormats.bits = info.targets().packAttachmentFormats();
  // Per colour slot, the swizzle that undoes the view's component mapping.
  for (uint32_t slot = 0; slot < VexaGraphicsPipelineStateInfo::MaxColorAttachments; slot++) {
    const VexaImageView* view = info.targets().color[slot].view.ptr();
    if (!view) {
      // An empty slot is reset so that a swizzle left by an earlier view cannot keep selecting a
      // different pipeline for otherwise equal state.
      state.colorSwizzles[slot] = {};
      continue;
    }
    const VkComponentMapping reverse = util::reverseComponentMapping(viewComponentMapping(*view));
    state.colorSwizzles[slot] =
        VexaColorSwizzle::pack(util::getComponentIndex(reverse.r, 0), util::getComponentIndex(reverse.g, 1),
                               util::getComponentIndex(reverse.b, 2), util::getComponentIndex(reverse.a, 3));
  }
}

const VexaPipelineLayout* VexaContext::boundGraphicsLayout() const {
  // Base pipelines use the independent layout and optimized ones the complete layout, so the
  // answer follows the last bind and is meaningful only once BasePipelineBound has been settled
  // for the current pipeline.
  const VexaLayoutKind kind =
      m_flags.test(Flag::BasePipelineBound) ? VexaLayoutKind::Independent : VexaLayoutKind::Complete;
  return m_bound.graphicsPipeline->getBindings().getPipelineLayout(kind);
}

bool VexaContext::updateGraphicsShaders() {
  // Push data is shared by both bind points: the compute side pushes again.
  if (m_bound.computePipeline) {
    m_bound.computePipeline = nullptr;
    m_flags.set(Flag::DirtyComputePipeline);
    m_flags.clr(Flag::ComputePushData);
  }
  // The mask acts as a modulo only while the table size is a power of two: with 256 entries, hash
  // 0x1234 would land in slot 0x34.
  const uint32_t slot = m_bound.shaders.hash() & (VexaGraphicsPipelineLookupSize - 1);
  VexaGraphicsPipeline*& entry = m_bound.graphicsPipelineLookup[slot];
  // Different shader sets can share a slot, so the full set is compared and a mismatch replaces
  // the entry. As entry is a reference, the assignment also updates the table.
  if (!entry || !entry->getShaders().eq(m_bound.shaders))
    entry = m_objects->pipelineManager.createGraphicsPipeline(m_bound.shaders);
  m_bound.graphicsPipeline = entry;
  if (!entry) {
    // DirtyGraphicsShaders stays set on this path, and a null entry never counts as a hit, so the
    // next call tries the creation again.
    m_bound.graphicsPipelineFlags = 0;
    return false;
  }
  // The list holds the object until its work is done: a base pipeline it
  // binds lives only while someone uses the object.
  if (m_features.test(VexaContextFeature::TrackPipelineLifetime)) {
    entry->acquirePipeline();
    m_cmdList->trackUse<VexaGraphicsPipelineUse>(entry);
  }

  const uint32_t used = entry->getSpecConstantMask();
  VexaContextState& s = m_bound.state;
  if (used != s.specConstantMask) {
    for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::SpecConstantCount; i++) {
      // Constants the new shaders don't use go back to zero, or leftovers would make equal
      // pipelines look different. With an old mask of 0b0111 and a new one of 0b0101, only
      // constant 1 is reset.
      if ((s.specConstantMask & ~used) & (1u << i))
        s.graphicsState.specConstants[i] = 0;
    }
    s.specConstantMask = used;
    if (used)
      m_flags.set(Flag::DirtyGraphicsSpecConstants);
    else
      m_flags.clr(Flag::DirtyGraphicsSpecConstants);
  }

  const uint32_t flags = entry->getFlags();
  // The XOR leaves the bit set only if the old and new pipelines disagree about writing the sample
  // mask; otherwise the multisample state is left alone.
  if ((flags ^ m_bound.graphicsPipelineFlags) & VexaPipelineWritesSampleMask)
    m_flags.set(Flag::DirtyMultisampleState);
  m_bound.graphicsPipelineFlags = flags;

  m_descriptorDirty |= VexaDescriptorDirtyGraphics;
  m_flags.set(Flag::DirtyDescriptorSets);
  m_flags.clr(Flag::DirtyGraphicsShaders);
  return true;
}

bool VexaContext::updateGraphicsPipeline() {
  // Read before the clear below drops the bit; it is compared with the new pipeline's kind further
  // down.
  const bool wasBase = m_flags.test(Flag::BasePipelineBound);
  m_flags.clr(contextFlags(Flag::DynamicBlendConstants, Flag::DynamicDepthBias, Flag::DynamicDepthBounds,
                           Flag::DynamicDepthClip, Flag::DynamicDepthTest, Flag::DynamicStencilTest,
                           Flag::DynamicMultisampleState, Flag::DynamicCullMode, Flag::DynamicSampleLocations,
                           Flag::DynamicViewports, Flag::GraphicsPushData, Flag::BasePipelineBound));

  const VexaGraphicsPipelineStateInfo& state = m_bound.state.graphicsState;
  const VexaGraphicsPipelineHandle pipeline = m_bound.graphicsPipeline->getPipelineHandle(state);
  // DirtyGraphicsPipeline is still set here, so the pipeline is looked up again on the next call.
  if (!pipeline.handle)
    return false;

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline.handle);
  if (!pipeline.isOptimized)
    m_flags.set(Flag::BasePipelineBound);

  const uint32_t flags = m_bound.graphicsPipelineFlags;
  const VexaDeviceFeatures& features = m_device->features();
  const bool dynamicDepthClip = features.extExtendedDynamicState3.extendedDynamicState3DepthClipEnable;
  const bool depthBounds = features.core.features.depthBounds;
  const bool sampleLocations = m_device->supportsSampleLocations(0);
  if (flags & NoRasterization) {
    // Kept for the next pipeline that rasterizes.
    m_flags.set(VexaDynamicStateDirtyMask);
  } else {
    m_flags.set(contextFlags(Flag::DynamicDepthBias, Flag::DynamicCullMode, Flag::DynamicViewports));
    // The pattern for the rest of this block: a Dynamic flag means this pipeline takes the value
    // from the command buffer, while a Dirty flag alone keeps the value pending for a later
    // pipeline that does.
    m_flags.set(state.usesBlendConstants() ? contextFlag(Flag::DynamicBlendConstants)
                                           : contextFlag(Flag::DirtyBlendConstants));
    const bool hasDepth = state.rtFormats.bits & VexaAttachmentFormats::Depth::Mask;
    if (pipeline.isOptimized) {
      if (depthBounds)
        m_flags.set(hasDepth ? contextFlag(Flag::DynamicDepthBounds) : contextFlag(Flag::DirtyDepthBounds));
      if (sampleLocations) {
        // Targets with 4 samples and a rasterizer state of 1 make the locations dynamic; 4 with 4,
        // or single-sampled targets, leave them pending.
        m_flags.set(state.ms.sampleCount() != 1 && state.rs.sampleCount() == 1
                        ? contextFlag(Flag::DynamicSampleLocations)
                        : contextFlag(Flag::DirtySampleLocations));
      }
      // A depth-only format makes the depth test dynamic and leaves stencil pending, a combined
      // format makes both dynamic, and no depth attachment leaves both pending.
      const VexaFormatInfo* depthInfo = hasDepth ? findFormatInfo(state.rtFormats.depthFormat()) : nullptr;
      if (depthInfo) {
        m_flags.set(Flag::DynamicDepthTest);
        m_flags.set((depthInfo->aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT)
                        ? contextFlag(Flag::DynamicStencilTest)
                        : contextFlags(Flag::DirtyStencilTest, Flag::DirtyStencilReference));
      } else {
        m_flags.set(contextFlags(Flag::DirtyDepthTest, Flag::DirtyStencilTest, Flag::DirtyStencilReference));
      }
      if (dynamicDepthClip)
        m_flags.set(Flag::DirtyDepthClip);
      m_flags.set(Flag::DirtyMultisampleState);
    } else {
      // A base pipeline takes these from commands whatever the attachments are, since it isn't
      // specialized for the current state.
      m_flags.set(contextFlags(Flag::DynamicDepthTest, Flag::DynamicStencilTest));
      if (dynamicDepthClip)
        m_flags.set(Flag::DynamicDepthClip);
      if (depthBounds)
        m_flags.set(Flag::DynamicDepthBounds);
      if (features.extExtendedDynamicState3.extendedDynamicState3RasterizationSamples &&
          features.extExtendedDynamicState3.extendedDynamicState3SampleMask) {
        m_flags.set((flags & BaseMultisampleDynamic) ? contextFlag(Flag::DynamicMultisampleState)
                                                     : contextFlag(Flag::DirtyMultisampleState));
      }
      if (sampleLocations)
        m_flags.set(Flag::DynamicSampleLocations);
    }
  }

  // Changing between base and optimized changes the layout kind even when the shaders stay the
  // same, so the sets have to be bound again through the new layout.
  if (m_flags.test(Flag::BasePipelineBound) != wasBase) {
    m_flags.set(Flag::DirtyDescriptorSets);
    m_descriptorDirty |= VexaDescriptorDirtyGraphics;
  }

  // Must come after BasePipelineBound is final, as the layout is chosen by that flag.
  const VexaPipelineLayout* layout = boundGraphicsLayout();
  if (layout && layout->getPushDataSize())
    m_flags.set(contextFlags(Flag::GraphicsPushData, Flag::DirtyPushData));

  m_attachmentUsage |= pipeline.attachmentMask;

  // Accumulated rather than assigned: the pending barrier has to cover the other pipelines used
  // before it is issued, not just this one.
  const auto [stages, access] = m_bound.graphicsPipeline->getBarrier(state);
  m_pendingRenderPassBarrier.srcStages |= stages;
  m_pendingRenderPassBarrier.srcAccess |= access;

  if (hasDebugLabels()) {
    // The first match wins, so a pipeline with both bits takes the first colour row.
    const uint32_t kind = (flags & 0x4) ? 0 : (flags & 0x2) ? 1 : 2;
    insertPipelineLabel(m_bound.graphicsPipeline->debugName().c_str(), LabelColors[kind][pipeline.isOptimized ? 1 : 0]);
  }

  if (layout && !m_features.test(VexaContextFeature::DescriptorHeapModel) && layout->usesSamplerSet())
    bindGraphicsSamplerSet(*layout);

  if (flags & WritesLayer)
    m_renderAreaBounds.layered = 1;

  m_flags.clr(Flag::DirtyGraphicsPipeline);
  return true;
}

void VexaContext::insertPipelineLabel(const char* name, const float (&rgb)[3]) {
  VkDebugUtilsLabelEXT label = {};
  label.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
  label.pLabelName = name;
  // Vulkan expects label colours as floats from 0 to 1, so a channel of 240 becomes about 0.94.
  label.color[0] = rgb[0] / 255.0f;
  label.color[1] = rgb[1] / 255.0f;
  label.color[2] = rgb[2] / 255.0f;
  label.color[3] = 1.0f;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, name);
  m_device->instance()->vki()->vkCmdInsertDebugUtilsLabelEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), &label);
}

// Samplers live in set 0 in both models handled here; the descriptor heap model is filtered out by
// the caller.
void VexaContext::bindGraphicsSamplerSet(const VexaPipelineLayout& layout) {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  if (m_features.test(VexaContextFeature::DescriptorBufferModel)) {
    // An index into the descriptor buffers already bound on this command buffer, so that binding
    // has to precede this call.
    const uint32_t bufferIndex = 0;
    const VkDeviceSize offset = 0;
    VkSetDescriptorBufferOffsetsInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_SET_DESCRIPTOR_BUFFER_OFFSETS_INFO_EXT;
    info.stageFlags = layout.getStageMask();
    info.layout = layout.getPipelineLayout();
    info.firstSet = 0;
    info.setCount = 1;
    info.pBufferIndices = &bufferIndex;
    info.pOffsets = &offset;
    vk.vkCmdSetDescriptorBufferOffsets2EXT(cmd, &info);
    return;
  }
  const VkDescriptorSet set = m_objects->samplerPool.getSamplerSetInfo().set;
  VkBindDescriptorSetsInfoKHR info = {};
  info.sType = VK_STRUCTURE_TYPE_BIND_DESCRIPTOR_SETS_INFO_KHR;
  info.stageFlags = layout.getStageMask();
  info.layout = layout.getPipelineLayout();
  info.firstSet = 0;
  info.descriptorSetCount = 1;
  info.pDescriptorSets = &set;
  vk.vkCmdBindDescriptorSets2KHR(cmd, &info);
}

}  // namespace vexa
