/*
 * Carries out a present as a fixed sequence: pending gamma and cursor uploads, an optional HUD
 * pass into a private image, then one rendering pass on the destination between two layout
 * transitions. The setters can run on other threads; under the mutex that present holds
 * throughout, they prepare buffers, images and the cursor rectangle, and the next present records
 * the GPU copies. Uploads and the HUD pass must come before the main pass begins, because neither
 * a copy nor a second rendering pass may be recorded inside it.
 */
#include "backend/present/swapchain_blitter.h"

#include <cstring>
#include <mutex>

#include "backend/device/device.h"
#include "backend/hud/hud.h"
#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/image_view.h"
#include "backend/memory/sampler.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/present/debug_label.h"
#include "backend/present/swapchain_blit_region.h"
#include "backend/submit/command_list.h"
#include "backend/submit/image_barrier.h"
#include "util/error.h"
#include "util/format.h"

namespace vexa {

namespace {

// Set 0 binding 0 becomes the device's sampler heap.
constexpr uint8_t UseSamplerHeap = 1;

// Describes one image without a sampler. Samplers come from the heap in set 0 and are picked by an
// index in the push data.
uint32_t sampledImageBinding() {
  return VexaDescriptorSetLayoutKey::makeEntry(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, VK_SHADER_STAGE_FRAGMENT_BIT, 1);
}

VkImageSubresourceRange viewRange(const VexaImageView& view) {
  // A view of a 3D image can count depth slices as layers, but the image itself has a single array
  // layer, so a barrier built from the view's layer range would be invalid.
  const bool volume = view.image()->info().type == VK_IMAGE_TYPE_3D;
  return {view.aspects(), view.mipIndex(), view.mipCount(), volume ? 0u : view.layerIndex(),
          volume ? 1u : view.layerCount()};
}

VkImageSubresourceRange wholeImage(const VexaImage& image) {
  return {image.formatInfo()->aspectMask, 0, image.info().mipLevels, 0, image.info().numLayers};
}

Rc<VexaImageView> createView(VexaImage& image, VkImageViewType type, VkImageUsageFlags usage, VkImageLayout layout) {
  VexaImageViewKey key;
  key.viewType = type;
  key.usage = usage;
  // Taking the image's own format means both HUD views stay sRGB: drawing through one encodes, and
  // sampling through the other decodes back to linear.
  key.format = image.info().format;
  key.layout = layout;
  key.aspects = image.formatInfo()->aspectMask;
  key.mipCount = 1;
  key.layerCount = 1;
  return image.getOrCreateView(key);
}

// Transparent black outside the cursor image.
VexaSamplerKey cursorSamplerKey(VkFilter filter) {
  VexaSamplerKey key = VexaSamplerKey::defaultKey();
  key.set<VexaSamplerKey::MinFilter>(0, filter);
  key.set<VexaSamplerKey::MagFilter>(0, filter);
  key.set<VexaSamplerKey::MipmapMode>(0, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  // With linear filtering, the pixels at the cursor's edge blend towards the border and fade out
  // instead of repeating the last row or column.
  key.set<VexaSamplerKey::AddressModeU>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  key.set<VexaSamplerKey::AddressModeV>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  key.set<VexaSamplerKey::AddressModeW>(0, VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  key.set<VexaSamplerKey::BorderColorUsed>(0, 1);
  return key;
}

}  // namespace

// Makes just the layouts and samplers; no pipeline or image exists until something needs it.
VexaSwapchainBlitter::VexaSwapchainBlitter(const Rc<VexaDevice>& device, const Rc<hud::Hud>& hud)
    : m_device(device), m_hud(hud) {
  const uint32_t blitBindings[] = {sampledImageBinding(), sampledImageBinding(), sampledImageBinding(),
                                   sampledImageBinding()};
  const uint32_t cursorBindings[] = {sampledImageBinding()};
  m_blitLayout = device->createBuiltInPipelineLayout(UseSamplerHeap, VK_SHADER_STAGE_FRAGMENT_BIT,
                                                     sizeof(VexaSwapchainBlitPushData), 4, blitBindings);
  m_cursorLayout = device->createBuiltInPipelineLayout(UseSamplerHeap,
                                                       VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                                                       sizeof(VexaSwapchainCursorPushData), 1, cursorBindings);
  createSamplers();
}

// The cached pipelines are raw handles, unlike the reference-counted members, so they have to be
// destroyed by hand. Vulkan requires that no submitted work still uses them at this point.
VexaSwapchainBlitter::~VexaSwapchainBlitter() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const auto& [key, pipeline] : m_blitPipelines)
    vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
  for (const auto& [key, pipeline] : m_cursorPipelines)
    vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
}

void VexaSwapchainBlitter::createSamplers() {
  VexaSamplerKey gamma = VexaSamplerKey::defaultKey();
  gamma.set<VexaSamplerKey::MipmapMode>(0, VK_SAMPLER_MIPMAP_MODE_NEAREST);
  // The slot order matters to whoever indexes m_samplers: 0 is for the gamma ramp, 1 for a scaled
  // cursor, 2 for a cursor drawn at its own size.
  m_samplers[0] = m_device->createSampler(gamma);
  m_samplers[1] = m_device->createSampler(cursorSamplerKey(VK_FILTER_LINEAR));
  m_samplers[2] = m_device->createSampler(cursorSamplerKey(VK_FILTER_NEAREST));
}

void VexaSwapchainBlitter::present(VexaCommandList& cmdList, const VkClearColorValue& clearColor,
                                   VexaImageView& dstView, VkRect2D dstRect, VexaImageView& srcView,
                                   VkRect2D srcRect) {
  // Held until the end, so a setter on another thread cannot replace a view or buffer while
  // commands that use it are being recorded.
  std::lock_guard lock(m_mutex);
  if (m_hud)
    m_hud->update();

  VexaImage& dstImage = *dstView.image();
  // Must precede every use of the rectangles. An empty dstRect on a 1920x1080 image becomes the
  // full image at (0, 0), which later lets getBlitLoadOp skip the clear for a view of that size.
  dstRect = resolveBlitRect(dstRect, dstImage.info().extent);
  srcRect = resolveBlitRect(srcRect, srcView.image()->info().extent);

  // uploadGammaRamp drops its pending buffer itself, while the cursor's is dropped here. Either
  // way a ramp or cursor set once is copied once, and later presents reuse the image.
  if (m_gammaUpload)
    uploadGammaRamp(cmdList);
  if (m_cursorUpload) {
    uploadImage(cmdList, *m_cursorView->image(), *m_cursorUpload);
    m_cursorUpload = nullptr;
  }

  const bool composite = needsShaderComposition(dstImage.info().colorSpace, dstView.format());
  const VkExtent3D extent = dstImage.mipLevelExtent(dstView.mipIndex());
  // The private HUD image is needed only when the blit shader composites. Otherwise both views are
  // dropped, so hiding the HUD also gives up this object's hold on a full-size image.
  if (composite && m_hud && showHud())
    renderHudImage(cmdList, extent);
  else
    destroyHudImage();

  const VkImageLayout layout = dstImage.pickLayout(dstView.layout());
  const VkImageSubresourceRange range = viewRange(dstView);
  // Starting from UNDEFINED discards the old picture. That is fine here, as the pass either clears
  // the view or covers it completely.
  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(dstImage.handle(), range, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                                  VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout));

  beginRendering(cmdList, dstView, layout, getBlitLoadOp(dstRect, {extent.width, extent.height}), clearColor,
                 {extent.width, extent.height});
  recordBlit(cmdList, dstView, dstRect, srcView, srcRect, composite);
  // Still inside the same pass, so both blend over the finished blit; the cursor comes last to lie
  // on top of the HUD. When compositing, the shader has already dealt with them and drawing here
  // would apply them twice.
  if (!composite) {
    if (m_hud && showHud())
      m_hud->render(cmdList, dstView);
    drawCursorIfVisible(cmdList, dstView);
  }

  endRendering(cmdList);

  // Leaves the attachment layout for the one the image declares as its own, and makes the colour
  // writes visible to whatever reads the image next.
  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(dstImage.handle(), range, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout,
                                  VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_READ_BIT,
                                  dstImage.info().layout));
}

void VexaSwapchainBlitter::setGammaRamp(uint32_t count, const VexaGammaPoint* points) {
  std::lock_guard lock(m_mutex);
  if (count) {
    // The points are copied at once, so the caller may free them on return; 256 points take 2048
    // bytes. A second call before the next present replaces the pending buffer, so just the latest
    // ramp is uploaded. The count changes after the buffer exists, so a failed allocation leaves
    // the old ramp intact.
    m_gammaUpload = createUploadBuffer(size_t(count) * sizeof(VexaGammaPoint), points);
    m_gammaCount = count;
  } else {
    // The pending upload has to go too, or the next present would try to upload a ramp that was
    // just removed.
    m_gammaUpload = nullptr;
    m_gammaView = nullptr;
    m_gammaCount = 0;
  }
}

void VexaSwapchainBlitter::setCursorImage(uint32_t width, uint32_t height, VkFormat format, const void* pixels) {
  std::lock_guard lock(m_mutex);
  if (!width || !height || !format || !pixels) {
    m_cursorUpload = nullptr;
    m_cursorView = nullptr;
    return;
  }

  const VexaFormatInfo* formatInfo = findFormatInfo(format);
  // Block-compressed and multi-planar formats have no single size per pixel, so the byte count
  // computed below would not hold for them.
  if (!formatInfo || formatInfo->hasFlag(VexaFormatFlag::Compressed) || formatInfo->hasFlag(VexaFormatFlag::MultiPlanar))
    throw VexaError(str::format("VexaSwapchainBlitter: Failed to create a cursor image of format ", format));

  VexaImageCreateInfo info;
  info.type = VK_IMAGE_TYPE_2D;
  info.format = format;
  info.extent = {width, height, 1};
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
  info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  info.debugName = "Swapchain cursor";
  // Rows must be tightly packed: a 64x64 cursor with 4-byte pixels is read as 16384 bytes.
  // Widening to size_t first keeps the product from wrapping at 32 bits.
  Rc<VexaBuffer> upload = createUploadBuffer(size_t(width) * height * formatInfo->elementSize, pixels);
  Rc<VexaImage> image = m_device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // The members change only after the buffer, image and view have been made, so an exception
  // leaves the previous cursor in place. The rectangle is not touched: a new image appears where
  // the old one was until setCursorRect moves it.
  m_cursorView = createView(*image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT,
                            VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  m_cursorUpload = std::move(upload);
}

void VexaSwapchainBlitter::setCursorRect(int32_t x, int32_t y, uint32_t width, uint32_t height) {
  std::lock_guard lock(m_mutex);
  // Kept apart from the image, so moving the cursor needs no upload. The position may be negative
  // when the cursor hangs over the left or top edge.
  m_cursorRect = {{x, y}, {width, height}};
}

void VexaSwapchainBlitter::createHudImage(const VkExtent3D& extent) {
  VexaImageCreateInfo info;
  info.type = VK_IMAGE_TYPE_2D;
  info.format = VK_FORMAT_R8G8B8A8_SRGB;
  info.extent = extent;
  info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
  info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  // Linear HUD colours are encoded by the format when drawn into it.
  info.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  info.debugName = "HUD composition";
  Rc<VexaImage> image = m_device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // Two views of one image: this one is drawn into by renderHudImage, the next is for sampling.
  // The local reference ends with this function, and later code reaches the image through the
  // views.
  m_hudTargetView = createView(*image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                               VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
  m_hudSampledView = createView(*image, VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_USAGE_SAMPLED_BIT,
                                VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
}

void VexaSwapchainBlitter::renderHudImage(VexaCommandList& cmdList, const VkExtent3D& extent) {
  if (!m_hud->hasItems())
    return;

  if (!m_hudTargetView) {
    createHudImage(extent);
  } else {
    const VkExtent3D current = m_hudTargetView->image()->info().extent;
    // After a resize the image is remade, which keeps one HUD pixel for each destination pixel.
    if (current.width != extent.width || current.height != extent.height || current.depth != extent.depth)
      createHudImage(extent);
  }

  VexaImage& image = *m_hudTargetView->image();
  const VkImageSubresourceRange range = wholeImage(image);
  const VkImageLayout layout = image.pickLayout(m_hudTargetView->layout());

  beginLabel(cmdList, "HUD render");
  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_UNDEFINED,
                                  VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout));

  // The empty clear value is zero in all channels, alpha included, so areas the HUD does not draw
  // stay transparent when it is laid over the picture.
  beginRendering(cmdList, *m_hudTargetView, layout, VK_ATTACHMENT_LOAD_OP_CLEAR, {},
                 {image.info().extent.width, image.info().extent.height});
  m_hud->render(cmdList, *m_hudTargetView);
  endRendering(cmdList);

  // The blit samples this image later in the same list, so the colour writes must be visible to
  // fragment shaders and the layout must be the one the sampled view was created with.
  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_COLOR_ATTACHMENT_OUTPUT_BIT,
                                  VK_ACCESS_2_COLOR_ATTACHMENT_WRITE_BIT, layout,
                                  VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT,
                                  image.info().layout));
  // The barriers above were recorded directly, so the image object has to be told which layout it
  // ended up in.
  image.setRangeLayout(range, image.info().layout);
  endLabel(cmdList);
  cmdList.trackResource(&image, VexaAccess::Write);
}

void VexaSwapchainBlitter::destroyHudImage() {
  m_hudTargetView = nullptr;
  m_hudSampledView = nullptr;
}

void VexaSwapchainBlitter::uploadGammaRamp(VexaCommandList& cmdList) {
  // A ramp of the same length reuses the existing image; a different count makes a new one with
  // one texel per point. The count cannot be 0 here, because setGammaRamp drops the pending buffer
  // in that case.
  if (!m_gammaView || m_gammaView->image()->info().extent.width != m_gammaCount) {
    VexaImageCreateInfo info;
    info.type = VK_IMAGE_TYPE_1D;
    // Four 16-bit channels match VexaGammaPoint byte for byte, so the points are copied without
    // conversion.
    info.format = VK_FORMAT_R16G16B16A16_UNORM;
    info.extent = {m_gammaCount, 1, 1};
    info.usage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    info.access = VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_SHADER_READ_BIT;
    info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    info.debugName = "Swapchain gamma ramp";
    Rc<VexaImage> image = m_device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    m_gammaView = createView(*image, VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_USAGE_SAMPLED_BIT,
                             VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
  }
  uploadImage(cmdList, *m_gammaView->image(), *m_gammaUpload);
  m_gammaUpload = nullptr;
}

// Replaces the whole of mip 0, which is why the first barrier can discard the old contents. Shared
// by the ramp and the cursor.
void VexaSwapchainBlitter::uploadImage(VexaCommandList& cmdList, VexaImage& image, VexaBuffer& buffer) {
  const VexaImageCreateInfo& info = image.info();
  const VkImageAspectFlags aspects = image.formatInfo()->aspectMask;
  const VkImageSubresourceRange range = {aspects, 0, 1, 0, info.numLayers};
  const VkImageLayout transferLayout = image.pickLayout(VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);

  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE,
                                  VK_IMAGE_LAYOUT_UNDEFINED, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                  VK_ACCESS_2_TRANSFER_WRITE_BIT, transferLayout));

  // Zeroed row length and image height mean tightly packed rows, which is how the setters size
  // their buffers.
  VkBufferImageCopy2 region = {};

  region.sType = VK_STRUCTURE_TYPE_BUFFER_IMAGE_COPY_2;
  // The buffer may be a slice of a larger one, so the copy starts at its offset and not at 0.
  region.bufferOffset = buffer.sliceInfo().offset;
  region.imageSubresource = {aspects, 0, 0, info.numLayers};
  region.imageExtent = info.extent;
  VkCopyBufferToImageInfo2 copy = {};
  copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_TO_IMAGE_INFO_2;
  copy.srcBuffer = buffer.handle();
  copy.dstImage = image.handle();
  copy.dstImageLayout = transferLayout;
  copy.regionCount = 1;
  copy.pRegions = &region;
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Graphics, "CopyBufferToImage");
  m_device->vkd()->vkCmdCopyBufferToImage2(cmdList.getCmdBuffer(VexaCmdBuffer::Graphics), &copy);

  // Waiting stages and accesses come from the image's own create info, so the same code fits any
  // image that declares how it is read.
  recordImageBarrier(cmdList, VexaCmdBuffer::Graphics,
                     imageBarrier(image.handle(), range, VK_PIPELINE_STAGE_2_TRANSFER_BIT,
                                  VK_ACCESS_2_TRANSFER_WRITE_BIT, transferLayout, info.stages, info.access,
                                  info.layout));
  image.setRangeLayout(range, info.layout);
  // Callers drop their reference to the buffer right after this call, while the recorded copy has
  // yet to run, so the list must know that it is in use.
  cmdList.trackResource(&buffer, VexaAccess::Read);
  cmdList.trackResource(&image, VexaAccess::Write);
}

Rc<VexaBuffer> VexaSwapchainBlitter::createUploadBuffer(size_t size, const void* data) {
  VexaBufferCreateInfo info;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT;
  Rc<VexaBuffer> buffer =
      m_device->createBuffer(info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  // Coherent memory makes the copy visible to the device without a flush. The data must hold at
  // least size bytes.
  std::memcpy(buffer->mapAddress(), data, size);
  return buffer;
}

void VexaSwapchainBlitter::beginRendering(VexaCommandList& cmdList, VexaImageView& view, VkImageLayout layout,
                                          VkAttachmentLoadOp loadOp, const VkClearColorValue& clearColor,
                                          const VkExtent2D& extent) {
  VkRenderingAttachmentInfo attachment = {};
  attachment.sType = VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO;
  attachment.imageView = view.getHandle()->image.imageView;
  attachment.imageLayout = layout;
  attachment.loadOp = loadOp;
  attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
  attachment.clearValue.color = clearColor;
  VkRenderingInfo rendering = {};
  rendering.sType = VK_STRUCTURE_TYPE_RENDERING_INFO;
  // The area is the whole view and not the destination rectangle, so a clear also reaches the bars
  // around the picture. With a DONT_CARE load op the clear colour is ignored.
  rendering.renderArea = {{0, 0}, extent};
  rendering.layerCount = 1;
  rendering.colorAttachmentCount = 1;
  rendering.pColorAttachments = &attachment;
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Graphics, "BeginRendering");
  m_device->vkd()->vkCmdBeginRendering(cmdList.getCmdBuffer(VexaCmdBuffer::Graphics), &rendering);
}

void VexaSwapchainBlitter::endRendering(VexaCommandList& cmdList) {
  if (cmdList.hasHangTracker())
    cmdList.addHangMarker(VexaCmdBuffer::Graphics, "EndRendering");
  m_device->vkd()->vkCmdEndRendering(cmdList.getCmdBuffer(VexaCmdBuffer::Graphics));
}

// Pair with endLabel on the same list. renderHudImage keeps to this by returning early only before
// it opens its label.
void VexaSwapchainBlitter::beginLabel(VexaCommandList& cmdList, const char* name) {
  beginDebugLabel(*m_device, cmdList, VexaCmdBuffer::Graphics, name, {220.0f, 192.0f, 240.0f, 255.0f});
}

void VexaSwapchainBlitter::endLabel(VexaCommandList& cmdList) {
  endDebugLabel(*m_device, cmdList, VexaCmdBuffer::Graphics);
}

}  // namespace vexa
