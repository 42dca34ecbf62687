/*
 * Creates the GPU image behind a swap chain buffer or a decoded texture, and the one view through
 * which it is drawn to or sampled. The kind in the description decides usage, stages and layout,
 * first for the image and later for the view, so the two must agree. The view is made on first
 * request and cached beside the image; ExchangeImages moves both between two textures.
 */
#include "glide/glide_common_texture.h"

#include <algorithm>
#include <utility>

#include "backend/device/device.h"
#include "backend/memory/format_info.h"
#include "glide/glide_device.h"

namespace vexa {

namespace {

VexaImageCreateInfo CommonImageInfo(const VexaDevice& device, const GlideCommonTextureDesc& desc, bool colorBuffer,
                                    bool buffer) {
  VexaImageCreateInfo info;
  info.type = VK_IMAGE_TYPE_2D;
  info.format = desc.format;
  info.sampleCount = VK_SAMPLE_COUNT_1_BIT;
  info.extent = {desc.width, desc.height, 1};
  info.numLayers = 1;
  info.mipLevels = desc.mipLevels;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  info.stages = device.getShaderPipelineStages() | VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  // The depth buffer matches neither branch, so its image has transfer usage here and is marked
  // through glideBuffer instead.
  if (colorBuffer) {
    info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    info.stages |= VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    info.access |= VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
  } else if (!buffer) {
    info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  info.tiling = VK_IMAGE_TILING_OPTIMAL;
  info.layout = VK_IMAGE_LAYOUT_GENERAL;
  info.colorSpace = VexaNoColorSpace;
  info.glideBuffer = buffer ? 1 : 0;
  info.debugName = buffer ? desc.name.c_str() : nullptr;
  return info;
}

}  // namespace

// m_desc is set before the body runs, which matters because IsColorBuffer and IsBuffer read it,
// not the parameter.
GlideCommonTexture::GlideCommonTexture(GlideDevice* device, const GlideCommonTextureDesc& desc) : m_device(device), m_desc(desc) {
  const VexaDevice& vexaDevice = *device->Device();
  m_image = device->Device()->createImage(CommonImageInfo(vexaDevice, m_desc, IsColorBuffer(), IsBuffer()),
                                          VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

// baseMip counts only on the call that makes the view; later calls get the cached view whatever
// level they pass.
const Rc<VexaImageView>& GlideCommonTexture::GetImageView(uint32_t baseMip) {
  if (m_imageView)
    return m_imageView;
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.format = m_desc.format;
  if (m_desc.kind == GlideTextureKind::DepthBuffer) {
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    key.layout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
  } else if (IsColorBuffer()) {
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    key.layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  } else {
    key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  }
  key.aspects = findFormatInfo(m_desc.format)->aspectMask;
  // Only a depth attachment keeps the stencil aspect of a combined format.
  if (!(key.usage & VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT))
    key.aspects &= ~VK_IMAGE_ASPECT_STENCIL_BIT;
  const bool attachment =
      key.usage & (VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
  key.mipIndex = uint8_t(baseMip);
  // A texture with 9 levels and base 2 gets 7. The min keeps the unsigned subtraction from
  // wrapping when the base lies past the last level.
  key.mipCount = uint8_t(attachment ? 1 : m_desc.mipLevels - std::min(baseMip, m_desc.mipLevels));
  key.layerIndex = 0;
  key.layerCount = 1;
  m_imageView = m_image->getOrCreateView(key);
  return m_imageView;
}

// Image and view must move together: GetImageView returns the cached view without comparing it to
// the image, so a view left behind would still lead to the other texture's pixels.
void GlideCommonTexture::ExchangeImages(GlideCommonTexture& other) {
  std::swap(m_image, other.m_image);
  std::swap(m_imageView, other.m_imageView);
}

}  // namespace vexa
