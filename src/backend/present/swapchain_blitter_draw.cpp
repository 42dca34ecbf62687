/*
 * Records the draws that put a source image on a swap chain image, with optional gamma, HUD and
 * cursor, and a separate draw for the cursor alone. Both paths set a viewport and scissor, look up
 * a pipeline by key, bind sampled images with push data, draw, and track the images used.
 * Pipelines are created on the first use of a key and then kept in a map per kind. The views, the
 * cursor rectangle and the samplers are members shared by both paths, so they must be set before
 * recording. Neither path begins or ends rendering here.
 */
#include "backend/device/device.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/memory/sampler.h"
#include "backend/present/swapchain_blit_region.h"
#include "backend/present/swapchain_blitter.h"
#include "backend/submit/command_list.h"
#include "swapchain_blit_frag.h"
#include "swapchain_blit_ms_frag.h"
#include "swapchain_blit_ms_scaled_frag.h"
#include "swapchain_blit_scaled_frag.h"
#include "swapchain_blit_vert.h"
#include "swapchain_cursor_frag.h"
#include "swapchain_cursor_vert.h"

namespace vexa {

namespace {

// Takes the array by reference, so sizeof yields the size of the whole module in bytes: 100 words
// give 400. A pointer parameter would lose the length.
template <size_t N>
VexaBuiltInShaderCode shaderCode(const uint32_t (&words)[N], const VkSpecializationInfo* specialization = nullptr) {
  return {.size = uint32_t(sizeof(words)), .code = words, .specialization = specialization};
}

// The variant picks the SPIR-V module; the remaining differences between keys go in through the
// specialization constants. A value outside the enum falls through to an empty description.
VexaBuiltInShaderCode blitFragmentShader(VexaSwapchainBlitVariant variant,
                                         const VkSpecializationInfo* specialization) {
  switch (variant) {
    case VexaSwapchainBlitVariant::Copy:
      return shaderCode(swapchain_blit_frag, specialization);
    case VexaSwapchainBlitVariant::Scaled:
      return shaderCode(swapchain_blit_scaled_frag, specialization);
    case VexaSwapchainBlitVariant::Resolve:
      return shaderCode(swapchain_blit_ms_frag, specialization);
    case VexaSwapchainBlitVariant::ResolveScaled:
      return shaderCode(swapchain_blit_ms_scaled_frag, specialization);
  }
  return {};
}

// Constant i at byte offset 4 i.
template <size_t N>
struct SpecConstants {
  // With N = 8, constant 3 is read from byte 12 and the data spans 32 bytes. The shader's constant
  // ids must therefore run from 0 in the same order as the array.
  explicit SpecConstants(const std::array<uint32_t, N>& values) : data(values) {
    for (uint32_t i = 0; i < N; ++i)
      entries[i] = {i, 4 * i, 4};
    // These pointers refer to members of this same object, so it has to stay alive until pipeline
    // creation returns.
    info = {N, entries.data(), sizeof(data), data.data()};
  }

  // A copy would carry an info that still points into the source object, hence no copying.
  SpecConstants(const SpecConstants&) = delete;
  SpecConstants& operator=(const SpecConstants&) = delete;

  std::array<uint32_t, N> data;
  std::array<VkSpecializationMapEntry, N> entries;
  VkSpecializationInfo info;
};

// A null view still yields a descriptor of the right type, with a null handle, so an absent gamma
// table, HUD or cursor keeps its slot and the ones after it do not shift.
VexaDescriptorInfo sampledImage(VexaImageView* view, VkImageViewType type) {
  VexaDescriptorInfo info;
  info.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  info.descriptor = view ? view->getHandle(type) : nullptr;
  return info;
}

}  // namespace

VkPipeline VexaSwapchainBlitter::getBlitPipeline(const VexaSwapchainBlitKey& key) {
  auto entry = m_blitPipelines.find(key);
  if (entry != m_blitPipelines.end())
    return entry->second;
  // The pipeline is created before emplace runs, so an exception from creation leaves no entry
  // behind and the next call tries again.
  return m_blitPipelines.emplace(key, createBlitPipeline(key)).first->second;
}

VkPipeline VexaSwapchainBlitter::createBlitPipeline(const VexaSwapchainBlitKey& key) {
  // Lives on the stack through the create call below, which reads the constants through the
  // pointer in the fragment shader's description.
  SpecConstants<8> constants(getBlitSpecConstants(key));
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = shaderCode(swapchain_blit_vert);
  state.fragmentShader = blitFragmentShader(getBlitVariant(key), &constants.info);
  state.colorFormats[0] = VkFormat(key.dstFormat);
  return m_device->createBuiltInGraphicsPipeline(m_blitLayout, state);
}

VkPipeline VexaSwapchainBlitter::getCursorPipeline(const VexaSwapchainCursorKey& key) {
  auto entry = m_cursorPipelines.find(key);
  if (entry != m_cursorPipelines.end())
    return entry->second;
  return m_cursorPipelines.emplace(key, createCursorPipeline(key)).first->second;
}

VkPipeline VexaSwapchainBlitter::createCursorPipeline(const VexaSwapchainCursorKey& key) {
  SpecConstants<2> constants(getCursorSpecConstants(key));

  // The cursor is a quad of four strip vertices, which has to agree with the vertex count in
  // drawCursor.
  VkPipelineInputAssemblyStateCreateInfo strip = {};

  strip.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
  strip.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;

  // Premultiplied alpha.
  VkPipelineColorBlendAttachmentState blend[8] = {};
  // Only attachment 0 has a format, so only its blend state is filled in. The source colour is
  // added as it is: 0.5 at alpha 0.5 over 0.8 gives 0.5 + 0.8 * 0.5 = 0.9. A source factor of
  // SRC_ALPHA would apply alpha twice.
  blend[0].blendEnable = VK_TRUE;
  blend[0].srcColorBlendFactor = VK_BLEND_FACTOR_ONE;
  blend[0].dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend[0].colorBlendOp = VK_BLEND_OP_ADD;
  blend[0].srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
  blend[0].dstAlphaBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
  blend[0].alphaBlendOp = VK_BLEND_OP_ADD;
  blend[0].colorWriteMask =
      VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT | VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;

  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = shaderCode(swapchain_cursor_vert);
  state.fragmentShader = shaderCode(swapchain_cursor_frag, &constants.info);
  state.colorFormats[0] = VkFormat(key.dstFormat);
  state.inputAssembly = &strip;
  state.blendAttachments = blend;
  return m_device->createBuiltInGraphicsPipeline(m_cursorLayout, state);
}

// Sampler 2 serves a cursor shown at its image's own size, sampler 1 any other. The null check
// matters because recordBlit asks for an index even without a cursor, and then gets that of
// sampler 1.
uint32_t VexaSwapchainBlitter::cursorSamplerIndex() const {
  const bool native = m_cursorView && isCursorAtImageSize(m_cursorView->image()->info().extent, m_cursorRect);
  return m_samplers[native ? 2 : 1]->descriptor().index;
}

void VexaSwapchainBlitter::recordBlit(VexaCommandList& cmdList, VexaImageView& dstView, const VkRect2D& dstRect,
                                      VexaImageView& srcView, const VkRect2D& srcRect, bool composite) {
  VexaImage& dstImage = *dstView.image();
  VexaImage& srcImage = *srcView.image();
  // The extent is that of the mip level the view shows, not of the whole image.
  const VkExtent3D extent = dstImage.mipLevelExtent(dstView.mipIndex());
  // An empty result ends the call before the label is opened, so nothing is recorded and no label
  // is left without its end.
  const std::optional<VexaSwapchainBlitRegion> region = getBlitRegion(dstRect, {extent.width, extent.height});
  if (!region)
    return;

  beginLabel(cmdList, "Swapchain blit");
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  vk.vkCmdSetViewportWithCount(cmd, 1, &region->viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &region->scissor);

  // Everything that selects shader code or constants goes into the key; rectangles and sampler
  // indices travel as push data, so moving the window or cursor needs no new pipeline.
  VexaSwapchainBlitKey key;
  key.srcColorSpace = srcImage.info().colorSpace;
  key.srcSamples = srcView.imageSampleCount();
  key.srcIsSrgb = isSrgbFormat(srcView.format());
  key.dstColorSpace = dstImage.info().colorSpace;
  key.dstFormat = dstView.format();
  // Only the sizes count: 1280x720 drawn at another offset is still unscaled, while 1280x720 to
  // 1920x1080 is scaled.
  key.needsScaling = srcRect.extent.width != dstRect.extent.width || srcRect.extent.height != dstRect.extent.height;
  key.needsGamma = m_gammaView != nullptr;
  // With composite false the HUD and cursor stay out of the shader's work, although their views
  // are still bound below.
  key.compositeHud = composite && m_hudSampledView != nullptr;
  key.compositeCursor = composite && m_cursorView != nullptr;
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, getBlitPipeline(key));

  // The order is the slot order of the blit layout, and the count of 4 passed to bindResources
  // must match it. Gamma is bound through a 1D view, the others through 2D views.
  const VexaDescriptorInfo descriptors[] = {
      sampledImage(&srcView, VK_IMAGE_VIEW_TYPE_2D),
      sampledImage(m_gammaView.ptr(), VK_IMAGE_VIEW_TYPE_1D),
      sampledImage(m_hudSampledView.ptr(), VK_IMAGE_VIEW_TYPE_2D),
      sampledImage(m_cursorView.ptr(), VK_IMAGE_VIEW_TYPE_2D),
  };
  VexaSwapchainBlitPushData push;
  push.srcOffset[0] = srcRect.offset.x;
  push.srcOffset[1] = srcRect.offset.y;
  push.srcExtent[0] = int32_t(srcRect.extent.width);
  push.srcExtent[1] = int32_t(srcRect.extent.height);
  push.dstOffset[0] = dstRect.offset.x;
  push.dstOffset[1] = dstRect.offset.y;
  push.cursorOffset[0] = m_cursorRect.offset.x;
  push.cursorOffset[1] = m_cursorRect.offset.y;
  push.cursorExtent[0] = int32_t(m_cursorRect.extent.width);
  push.cursorExtent[1] = int32_t(m_cursorRect.extent.height);
  push.samplerGamma = m_samplers[0]->descriptor().index;
  push.samplerCursor = cursorSamplerIndex();
  cmdList.bindResources(VexaCmdBuffer::Graphics, m_blitLayout, 4, descriptors, sizeof(push), &push);

  if (cmdList.hasHangTracker())
    cmdList.addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 3, 1);
  // Three vertices make one triangle; no vertex buffer is bound, and the scissor set above limits
  // what it touches.
  vk.vkCmdDraw(cmd, 3, 1, 0, 0);
  endLabel(cmdList);

  cmdList.trackResource(&dstImage, VexaAccess::Write);
  cmdList.trackResource(&srcImage, VexaAccess::Read);
  // Tracks each optional image that was bound, whether or not composite was set, because its
  // descriptor is part of the recorded commands either way.
  for (const Rc<VexaImageView>* view : {&m_gammaView, &m_hudSampledView, &m_cursorView}) {
    if (*view)
      cmdList.trackResource((*view)->image(), VexaAccess::Read);
  }
}

// Needs a cursor view: it is dereferenced for tracking at the end. drawCursorIfVisible does that
// check.
void VexaSwapchainBlitter::drawCursor(VexaCommandList& cmdList, VexaImageView& dstView) {
  VexaImage& dstImage = *dstView.image();
  const VkExtent3D extent = dstImage.mipLevelExtent(dstView.mipIndex());

  beginLabel(cmdList, "Software cursor");
  const VexaDeviceFunctions& vk = *m_device->vkd();
  VkCommandBuffer cmd = cmdList.getCmdBuffer(VexaCmdBuffer::Graphics);
  // Covers the whole mip level; the cursor's place comes from the push data, which therefore also
  // carries the target's size.
  const VkViewport viewport = {0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 0.0f};
  const VkRect2D scissor = {{0, 0}, {extent.width, extent.height}};
  vk.vkCmdSetViewportWithCount(cmd, 1, &viewport);
  vk.vkCmdSetScissorWithCount(cmd, 1, &scissor);
  vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS,
                       getCursorPipeline({.dstColorSpace = dstImage.info().colorSpace, .dstFormat = dstView.format()}));

  const VexaDescriptorInfo descriptor = sampledImage(m_cursorView.ptr(), VK_IMAGE_VIEW_TYPE_2D);
  VexaSwapchainCursorPushData push;
  push.dstExtent[0] = int32_t(extent.width);
  push.dstExtent[1] = int32_t(extent.height);
  push.cursorOffset[0] = m_cursorRect.offset.x;
  push.cursorOffset[1] = m_cursorRect.offset.y;
  push.cursorExtent[0] = int32_t(m_cursorRect.extent.width);
  push.cursorExtent[1] = int32_t(m_cursorRect.extent.height);
  push.samplerIndex = cursorSamplerIndex();
  cmdList.bindResources(VexaCmdBuffer::Graphics, m_cursorLayout, 1, &descriptor, sizeof(push), &push);

  if (cmdList.hasHangTracker())
    cmdList.addHangMarker2(VexaCmdBuffer::Graphics, "Draw", 4, 1);
  vk.vkCmdDraw(cmd, 4, 1, 0, 0);
  endLabel(cmdList);
  cmdList.trackResource(m_cursorView->image(), VexaAccess::Read);
}

// A cursor rectangle with zero width or height counts as hidden, so no empty draw or label is
// recorded.
void VexaSwapchainBlitter::drawCursorIfVisible(VexaCommandList& cmdList, VexaImageView& dstView) {
  if (m_cursorView && m_cursorRect.extent.width && m_cursorRect.extent.height)
    drawCursor(cmdList, dstView);
}

}  // namespace vexa
