/*
 * Splits a full graphics state into parts that can be cached and shared: vertex input,
 * pre-rasterization, depth-stencil, fragment output, dynamic states and specialization constants.
 * The constructors translate packed state and shader metadata into Vulkan create infos, dropping
 * or normalizing what has no effect so that equivalent states become equal parts. Each part then
 * serves as a key through eq and hash, which look at values and never at the pointers inside the
 * create infos. Fields that eq ignores must be ignored by hash too, or equal parts would land in
 * different buckets. Several create infos point at arrays in their own part, so a part has to stay
 * in place while Vulkan reads it.
 */
#include "backend/pipelines/pipeline_state_parts.h"

#include <cstring>

#include "backend/memory/format_info.h"
#include "backend/memory/image_data.h"
#include "util/fnv_hash.h"

namespace vexa {

using util::isBlendConstantFactor;
using util::isDualSourceBlendFactor;
using util::normalizeAlphaBlendFactor;
using util::swizzleComponentMask;

// Looks at the four factors only, not at whether blending is on; callers check blendEnable
// themselves.
bool blendReadsSecondSource(const VexaBlendMode& mode) {
  return isDualSourceBlendFactor(mode.colorSrcFactor()) || isDualSourceBlendFactor(mode.colorDstFactor()) ||
         isDualSourceBlendFactor(mode.alphaSrcFactor()) || isDualSourceBlendFactor(mode.alphaDstFactor());
}

namespace {

// True when there is at least one binding and every stride is zero, a zero stride meaning that it
// is supplied at draw time. A single nonzero stride makes them all static. The vertex input and
// dynamic state parts both ask here, so they agree on whether the stride is dynamic.
bool allStridesDynamic(const VexaGraphicsPipelineStateInfo& state) {
  if (!state.bindingCount)
    return false;
  for (uint32_t i = 0; i < state.bindingCount; i++) {
    if (state.bindings[i].stride())
      return false;
  }
  return true;
}

// The topology that reaches the rasterizer decides whether lines are drawn.
bool rasterizesLines(const VexaGraphicsPipelineStateInfo& state, const VexaGraphicsShaders& shaders) {
  // The last stage that emits primitives decides: geometry shader first, then tessellation, then
  // the input assembly topology. VexaNoneValue means that the stages looked at so far gave no
  // answer.
  uint32_t topology = VexaNoneValue;
  if (shaders.gs)
    topology = shaders.gs->metadata().outputPrimitive;
  if (topology == VexaNoneValue) {
    if (shaderHasFlag(shaders.tcs, VexaShaderFlag::PointMode))
      topology = VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
    else if (shaders.tes)
      topology = shaders.tes->metadata().outputPrimitive;
  }
  if (topology == VexaNoneValue)
    topology = state.ia.primitiveTopology();

  // Line polygon mode turns triangles into lines but leaves points alone. A triangle list
  // therefore counts as lines in line mode and not in fill mode, while a line list counts in both.
  // When the topology is still unknown, the polygon mode alone decides.
  const bool polygonLines = state.rs.polygonMode() == VK_POLYGON_MODE_LINE;
  if (topology == VexaNoneValue)
    return polygonLines;
  if (polygonLines)
    return topology != VK_PRIMITIVE_TOPOLOGY_POINT_LIST && topology != VK_PRIMITIVE_TOPOLOGY_PATCH_LIST;
  return topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST || topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP ||
         topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY ||
         topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
}

// Puts next at the head of the chain, so the structure added last is read first: depth clip
// followed by line state gives info, line, depth clip. A structure may be added only once, since a
// second time would make the chain loop back on itself.
template <typename T>
void chainFront(VkPipelineRasterizationStateCreateInfo& info, T& next) {
  next.pNext = info.pNext;
  info.pNext = &next;
}

}  // namespace

VexaGraphicsPipelineVertexInputState::VexaGraphicsPipelineVertexInputState(const VexaStatePartDeviceInfo& device,
                                                                           const VexaGraphicsPipelineStateInfo& state,
                                                                           const VexaGraphicsShaders& shaders) {
  iaInfo.topology = VkPrimitiveTopology(state.ia.primitiveTopology());
  iaInfo.primitiveRestartEnable = state.ia.primitiveRestart();

  // Only locations that the vertex shader reads matter. Attributes it ignores, and bindings no
  // remaining attribute uses, are dropped, so states that differ only there can share a library.
  // Without a vertex shader nothing is kept.
  const uint32_t inputs = shaders.vs ? shaders.vs->metadata().inputs.getLocationMask() : 0u;
  uint32_t used = 0;
  for (uint32_t i = 0; i < state.attributeCount; i++) {
    if (inputs & (1u << state.attributes[i].location()))
      used |= 1u << state.attributes[i].binding();
  }

  // Vulkan binding numbers are positions in state.bindings, not the numbers stored in the
  // bindings. If the second entry has binding number 5, it is described as Vulkan binding 1 and
  // vulkanBinding[5] holds 1 for the attribute loop below, which must therefore run afterwards.
  // Skipped bindings leave gaps in the numbering, which Vulkan permits.
  uint32_t vulkanBinding[32] = {};
  for (uint32_t k = 0; k < state.bindingCount; k++) {
    const VexaVertexBinding& binding = state.bindings[k];
    if (!(used & (1u << binding.binding())))
      continue;
    viBindings[viInfo.vertexBindingDescriptionCount++] = {k, binding.stride(), binding.inputRate()};
    vulkanBinding[binding.binding()] = k;
    // A divisor of 1 is Vulkan's default for instance rate, so only other values need an entry.
    if (binding.inputRate() == VK_VERTEX_INPUT_RATE_INSTANCE && binding.divisor() != 1u)
      viDivisors[viDivisorInfo.vertexBindingDivisorCount++] = {k, binding.divisor()};
  }
  // An empty divisor list must not be chained, as Vulkan requires at least one entry in it; the
  // structure is also left out when the device lacks the feature.
  if (viDivisorInfo.vertexBindingDivisorCount && device.vertexAttributeDivisor) {
    viDivisorInfo.pVertexBindingDivisors = viDivisors;
    viInfo.pNext = &viDivisorInfo;
  }

  for (uint32_t i = 0; i < state.attributeCount; i++) {
    const VexaVertexAttribute& attribute = state.attributes[i];
    if (inputs & (1u << attribute.location())) {
      viAttributes[viInfo.vertexAttributeDescriptionCount++] = {attribute.location(), vulkanBinding[attribute.binding()],
                                                                attribute.format(), attribute.offset()};
    }
  }
  viInfo.pVertexBindingDescriptions = viBindings;
  viInfo.pVertexAttributeDescriptions = viAttributes;
  dynamicStride = allStridesDynamic(state);
}

// The counts are compared first, so the loops below can use this object's counts for both sides.
// Array elements past the counts are not looked at.
bool VexaGraphicsPipelineVertexInputState::eq(const VexaGraphicsPipelineVertexInputState& other) const {
  if (iaInfo.topology != other.iaInfo.topology || iaInfo.primitiveRestartEnable != other.iaInfo.primitiveRestartEnable ||
      viInfo.vertexBindingDescriptionCount != other.viInfo.vertexBindingDescriptionCount ||
      viInfo.vertexAttributeDescriptionCount != other.viInfo.vertexAttributeDescriptionCount ||
      viDivisorInfo.vertexBindingDivisorCount != other.viDivisorInfo.vertexBindingDivisorCount ||
      dynamicStride != other.dynamicStride)
    return false;
  for (uint32_t i = 0; i < viInfo.vertexBindingDescriptionCount; i++) {
    const VkVertexInputBindingDescription &a = viBindings[i], &b = other.viBindings[i];
    if (a.binding != b.binding || a.stride != b.stride || a.inputRate != b.inputRate)
      return false;
  }
  for (uint32_t i = 0; i < viInfo.vertexAttributeDescriptionCount; i++) {
    const VkVertexInputAttributeDescription &a = viAttributes[i], &b = other.viAttributes[i];
    if (a.location != b.location || a.binding != b.binding || a.format != b.format || a.offset != b.offset)
      return false;
  }
  for (uint32_t i = 0; i < viDivisorInfo.vertexBindingDivisorCount; i++) {
    if (viDivisors[i].binding != other.viDivisors[i].binding || viDivisors[i].divisor != other.viDivisors[i].divisor)
      return false;
  }
  return true;
}

// Feeds in the same fields that eq compares. The counts go in ahead of the entries, which helps to
// tell apart lists of different length.
uint32_t VexaGraphicsPipelineVertexInputState::hash() const {
  VexaWordHasher h;
  h.add(uint32_t(iaInfo.topology)).add(iaInfo.primitiveRestartEnable);
  h.add(viInfo.vertexBindingDescriptionCount).add(viInfo.vertexAttributeDescriptionCount);
  h.add(viDivisorInfo.vertexBindingDivisorCount).add(dynamicStride);
  for (uint32_t i = 0; i < viInfo.vertexBindingDescriptionCount; i++)
    h.add(viBindings[i].binding).add(viBindings[i].stride).add(uint32_t(viBindings[i].inputRate));
  for (uint32_t i = 0; i < viInfo.vertexAttributeDescriptionCount; i++) {
    const VkVertexInputAttributeDescription& a = viAttributes[i];
    h.add(a.location).add(a.binding).add(uint32_t(a.format)).add(a.offset);
  }
  for (uint32_t i = 0; i < viDivisorInfo.vertexBindingDivisorCount; i++)
    h.add(viDivisors[i].binding).add(viDivisors[i].divisor);
  return h.value();
}

VexaGraphicsPipelinePreRasterizationState::VexaGraphicsPipelinePreRasterizationState(
    const VexaStatePartDeviceInfo& device, const VexaGraphicsPipelineStateInfo& state,
    const VexaGraphicsShaders& shaders) {
  tsInfo.patchControlPoints = state.ia.patchVertexCount();

  // A geometry shader can select another stream for rasterization or switch it off. Stream 0 is
  // Vulkan's default and needs no extra structure. A negative stream, or a shader that never
  // writes a position, means that nothing can be rasterized.
  if (const VexaShaderMetadata* gs = shaderMetadataOf(shaders.gs)) {
    if (gs->rasterStream > 0) {
      rsXfbStreamInfo.rasterizationStream = uint32_t(gs->rasterStream);
      chainFront(rsInfo, rsXfbStreamInfo);
    }
    if (gs->rasterStream < 0 || !gs->flags.test(VexaShaderFlag::WritesPosition)) {
      rsInfo.rasterizerDiscardEnable = VK_TRUE;
      // Returning here leaves the remaining rasterizer fields at their initial values, so
      // discarding states that differ only in polygon, clip or line settings compare equal.
      return;
    }
  }

  // Depth clamping is a feature every device of this system enables.
  rsInfo.depthClampEnable = VK_TRUE;
  rsInfo.lineWidth = 1.0f;
  rsInfo.polygonMode = VkPolygonMode(state.rs.polygonMode());
  // Once depth clamping is on, Vulkan turns depth clipping off unless this structure says
  // otherwise, so it is chained for both values of the flag.
  rsDepthClipInfo.depthClipEnable = state.rs.depthClipEnable();
  chainFront(rsInfo, rsDepthClipInfo);

  if (state.rs.conservativeMode()) {
    rsConservativeInfo.conservativeRasterizationMode =
        VkConservativeRasterizationModeEXT(state.rs.conservativeMode());
    chainFront(rsInfo, rsConservativeInfo);
  }

  // The line mode is taken over only if lines are really drawn; a filled triangle state with a
  // line mode set thus equals one without it.
  if (state.rs.lineMode() && rasterizesLines(state, shaders)) {
    rsLineInfo.lineRasterizationMode = VkLineRasterizationMode(state.rs.lineMode());
    if (rsLineInfo.lineRasterizationMode == VK_LINE_RASTERIZATION_MODE_RECTANGULAR) {
      // Wider than one pixel only where the device draws wide lines.
      if (device.wideLines)
        rsInfo.lineWidth = 1.4f;
    } else if (state.ms.alphaToCoverage() || shaderHasFlag(shaders.fs, VexaShaderFlag::SampleShading)) {
      // Vulkan does not allow Bresenham or smooth lines together with alpha to coverage or sample
      // shading, so the mode falls back to rectangular. The line width stays at 1.0 on this path.
      rsLineInfo.lineRasterizationMode = VK_LINE_RASTERIZATION_MODE_RECTANGULAR;
    }
    chainFront(rsInfo, rsLineInfo);
  }
}

// Compares the fields of the optional structures whether or not they are chained. The pNext
// pointers are left out because they refer to each object's own members and would differ even
// between equal states.
bool VexaGraphicsPipelinePreRasterizationState::eq(const VexaGraphicsPipelinePreRasterizationState& other) const {
  return tsInfo.patchControlPoints == other.tsInfo.patchControlPoints &&
         rsInfo.depthClampEnable == other.rsInfo.depthClampEnable &&
         rsInfo.rasterizerDiscardEnable == other.rsInfo.rasterizerDiscardEnable &&
         rsInfo.polygonMode == other.rsInfo.polygonMode && rsInfo.depthBiasEnable == other.rsInfo.depthBiasEnable &&
         rsInfo.lineWidth == other.rsInfo.lineWidth &&
         rsXfbStreamInfo.rasterizationStream == other.rsXfbStreamInfo.rasterizationStream &&
         rsDepthClipInfo.depthClipEnable == other.rsDepthClipInfo.depthClipEnable &&
         rsConservativeInfo.conservativeRasterizationMode == other.rsConservativeInfo.conservativeRasterizationMode &&
         rsConservativeInfo.extraPrimitiveOverestimationSize ==
             other.rsConservativeInfo.extraPrimitiveOverestimationSize &&
         rsLineInfo.lineRasterizationMode == other.rsLineInfo.lineRasterizationMode;
}

uint32_t VexaGraphicsPipelinePreRasterizationState::hash() const {
  VexaWordHasher h;
  h.add(tsInfo.patchControlPoints).add(rsInfo.depthClampEnable).add(rsInfo.rasterizerDiscardEnable);
  h.add(uint32_t(rsInfo.polygonMode)).add(rsInfo.depthBiasEnable).add(rsInfo.lineWidth);
  h.add(rsXfbStreamInfo.rasterizationStream).add(rsDepthClipInfo.depthClipEnable);
  h.add(uint32_t(rsConservativeInfo.conservativeRasterizationMode));
  h.add(rsConservativeInfo.extraPrimitiveOverestimationSize).add(uint32_t(rsLineInfo.lineRasterizationMode));
  return h.value();
}

// Settings behind a disabled test have no effect and are skipped. Two states with the depth test
// off are equal even if one compares with LESS and the other with ALWAYS.
bool VexaGraphicsPipelineFragmentShaderState::eq(const VexaGraphicsPipelineFragmentShaderState& other) const {
  const VkPipelineDepthStencilStateCreateInfo &a = dsInfo, &b = other.dsInfo;
  if (a.depthTestEnable != b.depthTestEnable || a.depthBoundsTestEnable != b.depthBoundsTestEnable ||
      a.stencilTestEnable != b.stencilTestEnable)
    return false;
  if (a.depthTestEnable && (a.depthWriteEnable != b.depthWriteEnable || a.depthCompareOp != b.depthCompareOp))
    return false;
  if (a.stencilTestEnable) {
    // Each pair holds the same face from both states, front first and then back.
    for (auto [x, y] : {std::pair(&a.front, &b.front), std::pair(&a.back, &b.back)}) {
      if (x->failOp != y->failOp || x->passOp != y->passOp || x->depthFailOp != y->depthFailOp ||
          x->compareOp != y->compareOp || x->compareMask != y->compareMask || x->writeMask != y->writeMask)
        return false;
    }
  }
  return true;
}

uint32_t VexaGraphicsPipelineFragmentShaderState::hash() const {
  VexaWordHasher h;
  h.add(dsInfo.depthTestEnable).add(dsInfo.depthBoundsTestEnable).add(dsInfo.stencilTestEnable);
  // The same conditions as in eq: hashing the compare operation of a disabled depth test would
  // give equal states different hashes.
  if (dsInfo.depthTestEnable)
    h.add(dsInfo.depthWriteEnable).add(uint32_t(dsInfo.depthCompareOp));
  if (dsInfo.stencilTestEnable) {
    for (const VkStencilOpState* face : {&dsInfo.front, &dsInfo.back}) {
      h.add(uint32_t(face->failOp)).add(uint32_t(face->passOp)).add(uint32_t(face->depthFailOp));
      h.add(uint32_t(face->compareOp)).add(face->compareMask).add(face->writeMask);
    }
  }
  return h.value();
}

VexaGraphicsPipelineFragmentOutputState::VexaGraphicsPipelineFragmentOutputState(
    const VexaStatePartDeviceInfo&, const VexaGraphicsPipelineStateInfo& state, const VexaGraphicsShaders& shaders) {
  cbInfo.logicOpEnable = state.om.logicOpEnable();
  cbInfo.logicOp = VkLogicOp(state.om.logicOp());
  feedbackLoop = state.om.feedbackLoop();

  const uint32_t outputs = shaders.fs ? shaders.fs->metadata().outputs.getLocationMask() : 0u;
  const VexaBlendMode& first = state.blendModes[0];
  // Dual-source blending on attachment 0 restricts the pipeline to that attachment, since Vulkan
  // devices need not support more colour attachments along with a second source.
  const uint32_t attachmentCount = first.blendEnable() && blendReadsSecondSource(first) ? 1u : 8u;

  for (uint32_t i = 0; i < attachmentCount; i++) {
    if (!state.rtFormats.colorCode(i))
      continue;
    const VkFormat format = state.rtFormats.colorFormat(i);
    rtColorFormats[i] = format;
    // The count is the highest used slot plus one, so formats in slots 0 and 2 give a count of 3
    // and slot 1 keeps its initial format. This is recorded before the output checks below,
    // because the formats must match the bound attachments even when the shader does not write
    // them.
    rtInfo.colorAttachmentCount = i + 1u;

    const VexaFormatInfo* formatInfo = findFormatInfo(format);
    // A slot that the shader does not write, or whose format is unknown, keeps its initial blend
    // state.
    if (!(outputs & (1u << i)) || !formatInfo)
      continue;

    const VexaBlendMode& mode = state.blendModes[i];
    const VexaColorSwizzle swizzle = state.colorSwizzles[i];
    VkColorComponentFlags mask = mode.writeMask();
    // A full mask stays full under a swizzle and needs no mapping. Otherwise the component index
    // is moved by 3 to reach Vulkan's enum, where R is 3 and A is 6; the lower values stand for
    // identity, zero and one.
    if (mask != 0xfu) {
      const VkComponentMapping mapping = {
          VkComponentSwizzle(swizzle.component(0) + 3u), VkComponentSwizzle(swizzle.component(1) + 3u),
          VkComponentSwizzle(swizzle.component(2) + 3u), VkComponentSwizzle(swizzle.component(3) + 3u)};
      mask = swizzleComponentMask(mask, mapping);
    }
    // Channels the format lacks are removed first, and a mask covering all that remain is then
    // widened to 0xf. For a red-only format the masks 0x1 and 0xf both end as 0xf, so they share a
    // library, while 0x2 becomes 0 and the slot is skipped.
    mask &= formatInfo->componentMask;
    if (mask == formatInfo->componentMask)
      mask = 0xfu;
    if (!mask)
      continue;

    VkPipelineColorBlendAttachmentState& attachment = cbAttachments[i];
    attachment.blendEnable = mode.blendEnable();
    attachment.srcColorBlendFactor = mode.colorSrcFactor();
    attachment.dstColorBlendFactor = mode.colorDstFactor();
    attachment.colorBlendOp = mode.colorBlendOp();
    attachment.srcAlphaBlendFactor = mode.alphaSrcFactor();
    attachment.dstAlphaBlendFactor = mode.alphaDstFactor();
    attachment.alphaBlendOp = mode.alphaBlendOp();
    attachment.colorWriteMask = mask;

    // A one-channel format read through alpha blends its channel as alpha.
    if (formatInfo->componentMask == VK_COLOR_COMPONENT_R_BIT && mode.blendEnable() && swizzle.component(0) == 3u) {
      attachment.srcColorBlendFactor = normalizeAlphaBlendFactor(mode.alphaSrcFactor());
      attachment.dstColorBlendFactor = normalizeAlphaBlendFactor(mode.alphaDstFactor());
      attachment.colorBlendOp = mode.alphaBlendOp();
      attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
      attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
      attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }

    // Without a second output the second source would be undefined.
    if (i == 0 && attachment.blendEnable && !(outputs & 2u)) {
      for (VkBlendFactor* factor : {&attachment.srcColorBlendFactor, &attachment.dstColorBlendFactor,
                                    &attachment.srcAlphaBlendFactor, &attachment.dstAlphaBlendFactor}) {
        if (isDualSourceBlendFactor(*factor))
          *factor = VK_BLEND_FACTOR_ZERO;
      }
    }
  }

  // Colour blend and rendering info must describe the same number of attachments, so the count is
  // copied instead of being tracked twice.
  cbInfo.attachmentCount = rtInfo.colorAttachmentCount;
  if (rtInfo.colorAttachmentCount) {
    rtInfo.pColorAttachmentFormats = rtColorFormats;
    cbInfo.pAttachments = cbAttachments;
  }

  if (state.rtFormats.bits & VexaAttachmentFormats::Depth::Mask) {
    const VkFormat depthFormat = state.rtFormats.depthFormat();
    const VexaFormatInfo* depthInfo = findFormatInfo(depthFormat);
    // A combined format fills both fields below, a depth-only format just the first, and an
    // unknown format neither.
    const VkImageAspectFlags aspects = depthInfo ? depthInfo->aspectMask : 0u;
    if (aspects & VK_IMAGE_ASPECT_DEPTH_BIT)
      rtInfo.depthAttachmentFormat = depthFormat;
    if (aspects & VK_IMAGE_ASPECT_STENCIL_BIT)
      rtInfo.stencilAttachmentFormat = depthFormat;
  }

  msInfo.rasterizationSamples = VkSampleCountFlagBits(state.effectiveSampleCount());
  // A minimum of 1.0 makes Vulkan shade every sample separately.
  if (shaderHasFlag(shaders.fs, VexaShaderFlag::SampleShading)) {
    msInfo.sampleShadingEnable = VK_TRUE;
    msInfo.minSampleShading = 1.0f;
  }
  // A shader that writes its own sample mask rules out alpha to coverage. The permission is stored
  // apart from the current setting because the fragment output library needs it to decide whether
  // coverage may be dynamic.
  alphaToCoverageAllowed = !shaderHasFlag(shaders.fs, VexaShaderFlag::WritesSampleMask);
  msInfo.alphaToCoverageEnable = state.ms.alphaToCoverage() && alphaToCoverageAllowed;
  // Bits beyond the sample count are cut off: with 4 samples the limit is (1 << 4) - 1 = 0xf, so
  // the masks 0xffffffff and 0xf give the same state.
  msSampleMask = state.sampleMask & ((1u << msInfo.rasterizationSamples) - 1u);
  msInfo.pSampleMask = &msSampleMask;
  cbUseConstants = state.usesBlendConstants();
}

bool VexaGraphicsPipelineFragmentOutputState::eq(const VexaGraphicsPipelineFragmentOutputState& other) const {
  if (rtInfo.colorAttachmentCount != other.rtInfo.colorAttachmentCount ||
      rtInfo.depthAttachmentFormat != other.rtInfo.depthAttachmentFormat ||
      rtInfo.stencilAttachmentFormat != other.rtInfo.stencilAttachmentFormat ||
      cbInfo.logicOpEnable != other.cbInfo.logicOpEnable || cbInfo.logicOp != other.cbInfo.logicOp ||
      cbInfo.attachmentCount != other.cbInfo.attachmentCount ||
      msInfo.rasterizationSamples != other.msInfo.rasterizationSamples ||
      msInfo.sampleShadingEnable != other.msInfo.sampleShadingEnable ||
      msInfo.minSampleShading != other.msInfo.minSampleShading ||
      msInfo.alphaToCoverageEnable != other.msInfo.alphaToCoverageEnable ||
      msInfo.alphaToOneEnable != other.msInfo.alphaToOneEnable || msSampleMask != other.msSampleMask ||
      cbUseConstants != other.cbUseConstants || alphaToCoverageAllowed != other.alphaToCoverageAllowed ||
      feedbackLoop != other.feedbackLoop)
    return false;
  for (uint32_t i = 0; i < rtInfo.colorAttachmentCount; i++) {
    if (rtColorFormats[i] != other.rtColorFormats[i])
      return false;
  }
  for (uint32_t i = 0; i < cbInfo.attachmentCount; i++) {
    const VkPipelineColorBlendAttachmentState &a = cbAttachments[i], &b = other.cbAttachments[i];
    if (a.blendEnable != b.blendEnable || a.colorWriteMask != b.colorWriteMask)
      return false;
    // Factors and operations count only while blending is enabled; the write mask above applies
    // either way.
    if (a.blendEnable && (a.srcColorBlendFactor != b.srcColorBlendFactor ||
                          a.dstColorBlendFactor != b.dstColorBlendFactor || a.colorBlendOp != b.colorBlendOp ||
                          a.srcAlphaBlendFactor != b.srcAlphaBlendFactor ||
                          a.dstAlphaBlendFactor != b.dstAlphaBlendFactor || a.alphaBlendOp != b.alphaBlendOp))
      return false;
  }
  return true;
}

// Leaves out the two sample shading fields that eq does compare. States differing only there share
// a hash value and are told apart by eq.
uint32_t VexaGraphicsPipelineFragmentOutputState::hash() const {
  VexaWordHasher h;
  h.add(rtInfo.colorAttachmentCount).add(uint32_t(rtInfo.depthAttachmentFormat));
  h.add(uint32_t(rtInfo.stencilAttachmentFormat)).add(cbInfo.logicOpEnable).add(uint32_t(cbInfo.logicOp));
  h.add(cbInfo.attachmentCount).add(uint32_t(msInfo.rasterizationSamples)).add(msInfo.alphaToCoverageEnable);
  h.add(msInfo.alphaToOneEnable).add(msSampleMask).add(cbUseConstants).add(alphaToCoverageAllowed).add(feedbackLoop);
  for (uint32_t i = 0; i < rtInfo.colorAttachmentCount; i++)
    h.add(uint32_t(rtColorFormats[i]));
  for (uint32_t i = 0; i < cbInfo.attachmentCount; i++) {
    const VkPipelineColorBlendAttachmentState& a = cbAttachments[i];
    h.add(a.blendEnable).add(a.colorWriteMask);
    if (a.blendEnable) {
      h.add(uint32_t(a.srcColorBlendFactor)).add(uint32_t(a.dstColorBlendFactor)).add(uint32_t(a.colorBlendOp));
      h.add(uint32_t(a.srcAlphaBlendFactor)).add(uint32_t(a.dstAlphaBlendFactor)).add(uint32_t(a.alphaBlendOp));
    }
  }
  return h.value();
}

// Collects the states that the command buffer will set. Bit 0 of pipelineFlags suppresses
// everything except the vertex stride. The order of the add calls is fixed, so equal sets always
// produce equal lists.
VexaGraphicsPipelineDynamicState::VexaGraphicsPipelineDynamicState(const VexaStatePartDeviceInfo& device,
                                                                   const VexaGraphicsPipelineStateInfo& state,
                                                                   uint32_t pipelineFlags) {
  if (allStridesDynamic(state))
    add(VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE);

  if (!(pipelineFlags & 0x1u)) {
    for (VkDynamicState dynamic : {VK_DYNAMIC_STATE_VIEWPORT_WITH_COUNT, VK_DYNAMIC_STATE_SCISSOR_WITH_COUNT,
                                   VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE,
                                   VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE})
      add(dynamic);

    // Stays null when there is no depth attachment or its format is unknown, and then no depth or
    // stencil state is made dynamic.
    const VexaFormatInfo* depthInfo = (state.rtFormats.bits & VexaAttachmentFormats::Depth::Mask)
                                          ? findFormatInfo(state.rtFormats.depthFormat())
                                          : nullptr;
    if (depthInfo && device.depthBounds) {
      add(VK_DYNAMIC_STATE_DEPTH_BOUNDS);
      add(VK_DYNAMIC_STATE_DEPTH_BOUNDS_TEST_ENABLE);
    }
    if (state.usesBlendConstants())
      add(VK_DYNAMIC_STATE_BLEND_CONSTANTS);
    if (depthInfo) {
      add(VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE);
      add(VK_DYNAMIC_STATE_DEPTH_COMPARE_OP);
      add(VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE);
      // Stencil states are listed only for formats with a stencil aspect.
      if (depthInfo->aspectMask & VK_IMAGE_ASPECT_STENCIL_BIT) {
        for (VkDynamicState dynamic : {VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE, VK_DYNAMIC_STATE_STENCIL_OP,
                                       VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_REFERENCE,
                                       VK_DYNAMIC_STATE_STENCIL_WRITE_MASK})
          add(dynamic);
      }
    }
    if (state.ms.sampleCount() != 1u && state.rs.sampleCount() == 1u && device.sampleLocations) {
      add(VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_ENABLE_EXT);
      add(VK_DYNAMIC_STATE_SAMPLE_LOCATIONS_EXT);
    }
  }
  // With nothing dynamic the pointer is left untouched, as Vulkan does not read it for a count of
  // 0.
  if (dyInfo.dynamicStateCount)
    dyInfo.pDynamicStates = dyStates;
}

bool VexaGraphicsPipelineDynamicState::eq(const VexaGraphicsPipelineDynamicState& other) const {
  // The count is checked first, so memcmp covers only entries filled on both sides. The byte
  // comparison depends on order, which the constructor keeps constant.
  return dyInfo.dynamicStateCount == other.dyInfo.dynamicStateCount &&
         std::memcmp(dyStates, other.dyStates, dyInfo.dynamicStateCount * sizeof(VkDynamicState)) == 0;
}

uint32_t VexaGraphicsPipelineDynamicState::hash() const {
  VexaWordHasher h;
  h.add(dyInfo.dynamicStateCount);
  for (uint32_t i = 0; i < dyInfo.dynamicStateCount; i++)
    h.add(uint32_t(dyStates[i]));
  return h.value();
}

// Appends one constant. A zero value gets no entry, so the default in the shader applies. Adding
// id 3 with 7, id 5 with 0 and id 6 with 9 gives two entries at offsets 0 and 4 and a data size of
// 8. An id may be added only once, because Vulkan requires unique ids in the map.
void VexaGraphicsPipelineSpecConstantState::add(uint32_t id, uint32_t value) {
  if (!value)
    return;
  const uint32_t n = scInfo.mapEntryCount++;
  scConstantMap[n] = {id, 4u * n, sizeof(uint32_t)};
  scConstantData[n] = value;
  scInfo.dataSize = 4u * scInfo.mapEntryCount;
  scInfo.pMapEntries = scConstantMap;
  scInfo.pData = scConstantData;
}

// Goes through the ids in ascending order and adds those whose bit is set: mask 0x5 offers ids 0
// and 2. Values outside the mask are ignored.
void VexaGraphicsPipelineSpecConstantState::fromMask(uint32_t mask, const uint32_t* values) {
  for (uint32_t id = 0; id < VexaGraphicsPipelineStateInfo::SpecConstantCount; id++) {
    if (mask & (1u << id))
      add(id, values[id]);
  }
}

// Entries are compared position by position, so the same constants added in a different order
// count as different. Offsets and sizes follow from the position and need no comparison.
bool VexaGraphicsPipelineSpecConstantState::eq(const VexaGraphicsPipelineSpecConstantState& other) const {
  if (scInfo.mapEntryCount != other.scInfo.mapEntryCount)
    return false;
  for (uint32_t i = 0; i < scInfo.mapEntryCount; i++) {
    if (scConstantMap[i].constantID != other.scConstantMap[i].constantID ||
        scConstantData[i] != other.scConstantData[i])
      return false;
  }
  return true;
}

uint32_t VexaGraphicsPipelineSpecConstantState::hash() const {
  VexaWordHasher h;
  h.add(scInfo.mapEntryCount);
  for (uint32_t i = 0; i < scInfo.mapEntryCount; i++)
    h.add(scConstantMap[i].constantID).add(scConstantData[i]);
  return h.value();
}

}  // namespace vexa
