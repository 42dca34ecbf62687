/*
 * Fills the image of one cached texture through commands recorded on the device. An upload has two
 * halves: the texels go into a staging slice during the call, and the recorded command later
 * copies that slice into the image. Mip generation reads level 0, so it has to be recorded after
 * that level's upload.
 */
#include "glide/glide_texture_cache_gpu.h"

#include "backend/memory/image_data.h"
#include "glide/glide_device.h"

namespace vexa {

namespace {

constexpr VkFormat kTextureFormat = VK_FORMAT_R8G8B8A8_UNORM;
constexpr uint32_t kTexelBytes = 4;

}  // namespace

GlideGpuCacheTexture::GlideGpuCacheTexture(GlideDevice& device, uint32_t width, uint32_t height, uint32_t mipLevels)
: m_device(device),
  m_texture(new GlideCommonTexture(&device, {.name = {},
                                             .width = width,
                                             .height = height,
                                             .mipLevels = mipLevels,
                                             .format = kTextureFormat,
                                             .kind = GlideTextureKind::Texture})) {
  // Relaxed order is enough because the counter publishes no other data.
  s_live.fetch_add(1, std::memory_order_relaxed);
}

void GlideGpuCacheTexture::UploadLevel(uint32_t mip, uint32_t width, uint32_t height, const uint8_t* texels,
                                       uint32_t rowPitch) {
  // Sized for rows without padding, whatever rowPitch is: 256x128 takes 131072 bytes. Widening the
  // first factor keeps the whole product in 64 bits.
  VexaBufferSlice slice = m_device.StagingBuffer().alloc(VkDeviceSize(width) * height * kTexelBytes);
  util::copyPackedImageData(static_cast<uint8_t*>(slice.buffer->mapAddress()) + slice.offset, texels, width, height,
                            1, kTexelBytes, rowPitch, uint64_t(rowPitch) * height);
  // The command may run after this call has returned, so it captures the slice, image and sizes by
  // value and neither `this` nor texels.
  m_device.Record("texture upload", [slice = std::move(slice), image = m_texture->Image(), mip, width,
                                     height](VexaContext* context) {
    const VkImageSubresourceLayers subresource = {.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT,
                                                  .mipLevel = mip,
                                                  .baseArrayLayer = 0,
                                                  .layerCount = 1};
    context->copyBufferToImage(*image, subresource, {0, 0, 0}, {width, height, 1}, *slice.buffer, slice.offset, 0, 0,
                               kTextureFormat);
  });
}

void GlideGpuCacheTexture::GenerateMipmaps() {
  m_device.Record("mip generation", [view = m_texture->GetImageView(0)](VexaContext* context) {
    context->generateMipmaps(view, VK_FILTER_NEAREST);
  });
}

}  // namespace vexa
