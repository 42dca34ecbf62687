// The CPU copy of a common texture behind linear frame buffer access, and
// the transfers that keep it and the image in step. Every transfer stalls
// the game thread until the GPU has finished: games expect the pixels at
// once.
#include <algorithm>
#include <cstring>

#include "backend/context/context.h"
#include "backend/device/device.h"
#include "backend/memory/format_info.h"
#include "glide/glide_common_texture.h"
#include "glide/glide_convert.h"
#include "glide/glide_device.h"
#include "glide/glide_formats.h"
#include "glide/glide_lfb_layout.h"
#include "glide/glide_log.h"

namespace vexa {

namespace {

constexpr uint32_t kAnyOrigin = 0xFF;
constexpr uint32_t kAnyWriteMode = 0xFF;
constexpr uint32_t kWriteMode565 = 0x0;
constexpr uint32_t kWriteModeZA16 = 0xF;

// Goes through the internal format of the write mode; a result of 0 makes Lock refuse the mode.
uint32_t BytesPerPixelOf(uint32_t writeMode) {
  uint32_t bits = 0;
  GlideFormatInfo(GlideLfbWriteModeToInternal(writeMode), &bits, nullptr, nullptr);
  return bits / 8;
}

}  // namespace

// Measured in bytes for the current write mode, so it is 0 until a lock has set one. At 2 bytes
// per pixel a 640-wide buffer has a pitch of 1280, or 2048 on Glide 1.x.
uint32_t GlideCommonTexture::CopyPitch() const {
  const uint32_t pixels = m_device->Api() == GLIDEAPI::Glide1x ? kGlideWideLfbPitch : m_desc.width;
  return pixels * m_bytesPerPixel;
}

// The order of steps matters: refuse bad modes before anything changes, save pixels written in the
// old mode, switch the mode, read back, and only then mark the copy written.
uint8_t* GlideCommonTexture::Lock(uint32_t type, uint32_t* origin, uint32_t* writeMode) {
  if (!m_image)
    return nullptr;
  const bool depth = m_desc.kind == GlideTextureKind::DepthBuffer;
  if (*origin == kAnyOrigin)
    *origin = 0;
  if (*writeMode == kAnyWriteMode)
    *writeMode = depth ? kWriteModeZA16 : kWriteMode565;
  // The depth words move unconverted: no other layout fits them.
  if (depth && *writeMode != kWriteModeZA16)
    return nullptr;
  const uint32_t bytesPerPixel = BytesPerPixelOf(*writeMode);
  if (!bytesPerPixel)
    return nullptr;

  // Has to come before ConsiderDownload, which does nothing while the copy is empty.
  m_cpuCopy.Allocate(GlideLfbCopySize(m_desc.width, m_desc.height));
  // Pixels written in the old mode reach the image before the copy is read
  // back in the new one, never relabelled.
  if (m_state == CpuWritten && *writeMode != m_writeMode && !m_device->Options().hackNoLFB) {
    // Still converts with the old m_writeMode and m_bytesPerPixel, so it must run before they are
    // replaced below.
    ConsiderUpload();
    // Makes the ConsiderDownload below fetch the same pixels again, now in the new mode.
    m_state = GpuNewer;
  }
  m_writeMode = *writeMode;
  m_bytesPerPixel = bytesPerPixel;
  m_locked = true;
  m_origin = *origin;
  ConsiderDownload();
  // Set after the download, which would be skipped in this state. A lock of type 0 leaves the
  // state alone, so while it is GpuNewer each further lock reads the image back again.
  if (type != 0)
    m_state = CpuWritten;
  return m_cpuCopy.data();
}

bool GlideCommonTexture::Unlock(uint32_t) {
  if (!m_image || !m_locked)
    return false;
  m_locked = false;
  return true;
}

void GlideCommonTexture::CreateTransferBuffer() {
  if (m_transferBuffer)
    return;
  VexaBufferCreateInfo info;
  // Colour pixels travel as four-component RGBA whatever the write mode: 640 by 480 takes
  // 1,228,800 bytes. The cast widens the product to 64 bits before it can overflow.
  info.size = VkDeviceSize(m_desc.width) * m_desc.height * 4;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_HOST_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT | VK_ACCESS_HOST_READ_BIT |
                VK_ACCESS_HOST_WRITE_BIT;
  if (m_desc.kind == 0 || m_desc.kind == GlideTextureKind::ColorBuffer) {
    info.usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    info.stages |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  }
  // Depth words are read back by compute and written by drawing, through
  // texel views of this buffer.
  if (m_desc.kind == GlideTextureKind::DepthBuffer) {
    info.usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    info.stages |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  }
  m_transferBuffer = m_device->Device()->createBuffer(
      info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT |
                VK_MEMORY_PROPERTY_HOST_CACHED_BIT);
  if (void* map = m_transferBuffer->mapAddress(); map && IsColorBuffer())
    std::memset(map, 0, size_t(info.size));
}

// The copy runs on "vexa-cs", so the command holds its own references to image and buffer. On
// return the GPU is done with the buffer and the caller may read or refill it.
template <typename Copy>
void GlideCommonTexture::RunTransfer(Copy&& copy, bool download) {
  const VkImageSubresourceLayers subresource = {findFormatInfo(m_desc.format)->aspectMask, 0, 0, 1};
  const VkExtent3D extent = {std::max(m_desc.width, 1u), std::max(m_desc.height, 1u), 1};
  m_device->Record([copy, image = m_image, buffer = m_transferBuffer, subresource, extent](VexaContext* context) {
    copy(context, *image, *buffer, subresource, extent);
  });
  m_device->EmitFeedbackLoopBarriers(IsColorBuffer(), m_desc.kind == GlideTextureKind::DepthBuffer);
  // The flush has to precede both waits. Synchronizing only ensures that the recorded chunks have
  // run; waitForResource then waits for the GPU, which needs the work to be submitted.
  m_device->ExecuteFlush();
  m_device->SynchronizeCsThread(GlideDevice::CommandStream::Thread::SynchronizeAll);
  VexaDevice& device = *m_device->Device();
  device.waitForResource(*m_transferBuffer, download ? VexaAccess::Read : VexaAccess::Write);
  device.waitForResource(*m_transferBuffer, download ? VexaAccess::Write : VexaAccess::Read);
}

void GlideCommonTexture::ConsiderDownload() {
  // A CPU-written copy is left alone too, since reading the image back would overwrite pixels the
  // game wrote that may not have been uploaded. The state does not change here.
  if (m_device->Options().hackNoLFB || m_state != GpuNewer || m_cpuCopy.empty())
    return;
  CreateTransferBuffer();
  RunTransfer(
      [](VexaContext* context, VexaImage& image, VexaBuffer& buffer, const VkImageSubresourceLayers& subresource,
         const VkExtent3D& extent) {
        context->copyImageToBuffer(buffer, 0, 0, 0, VK_FORMAT_UNDEFINED, image, subresource, {0, 0, 0}, extent);
      },
      true);
  const void* map = m_transferBuffer->mapAddress();
  if (!map) {
    GlideLogErr("readback failed!");
    return;
  }
  const uint32_t format = GlideLfbWriteModeToInternal(m_writeMode);
  if (m_desc.kind == GlideTextureKind::DepthBuffer)
    std::memcpy(m_cpuCopy.data(), map, size_t(m_desc.width) * m_desc.height * m_bytesPerPixel);
  else
    GlideConvertFromRGBA(format, map, m_cpuCopy.data(), m_desc.width, m_desc.height);
  // The rows were written tightly packed above and are now moved apart in place: with a width of
  // 640, row 1 goes from pixel 640 to pixel 1024.
  if (m_device->Api() == GLIDEAPI::Glide1x)
    GlideSpreadToWidePitch(m_cpuCopy.data(), m_desc.width, m_desc.height, m_bytesPerPixel);
}

// On success the state stays CpuWritten, so the next draw uploads again and picks up what the game
// has written through its pointer since. It changes only on failure, or when a caller sets it.
void GlideCommonTexture::UploadWrittenCopy() {
  if (m_device->Options().hackNoLFB || m_cpuCopy.empty())
    return;
  CreateTransferBuffer();
  void* map = m_transferBuffer->mapAddress();
  if (!map) {
    GlideLogErr("readback failed!");
    // The pixels are lost to the image; left marked CPU-written, every later
    // draw and swap would try the same upload again.
    m_state = GpuNewer;
    return;
  }
  // The game keeps its 1024-pitch copy: the image is written from a tight
  // temporary, so every later upload reads the same layout.
  std::vector<uint8_t> tight;
  const uint8_t* source = m_cpuCopy.data();
  if (m_device->Api() == GLIDEAPI::Glide1x) {
    tight.resize(size_t(m_desc.width) * m_desc.height * m_bytesPerPixel);
    GlideGatherFromWidePitch(m_cpuCopy.data(), tight.data(), m_desc.width, m_desc.height, m_bytesPerPixel);
    source = tight.data();
  }
  // Depth words are copied as they are, while colour is expanded to RGBA from the layout of the
  // current write mode.
  if (m_desc.kind == GlideTextureKind::DepthBuffer) {
    std::memcpy(map, source, size_t(m_desc.width) * m_desc.height * m_bytesPerPixel);
  } else {
    uint32_t components = 4;
    uint32_t rowPitch = 0;
    if (!GlideConvertToRGBA(GlideLfbWriteModeToInternal(m_writeMode), source, map, &components, &rowPitch,
                            m_desc.width, m_desc.height, GlidePaletteKind::Plain, nullptr)) {
      // As with a failed mapping, this stops later draws from repeating an upload that cannot
      // succeed.
      m_state = GpuNewer;
      return;
    }
  }
  RunTransfer(
      [](VexaContext* context, VexaImage& image, VexaBuffer& buffer, const VkImageSubresourceLayers& subresource,
         const VkExtent3D& extent) {
        context->copyBufferToImage(image, subresource, {0, 0, 0}, extent, buffer, 0, 0, 0, VK_FORMAT_UNDEFINED);
      },
      false);
}

// Keeps an existing copy in step with a clear of the image, so the cleared pixels need no
// readback. Before the first lock there is no copy and nothing to do.
void GlideCommonTexture::Clear(GrColor_t color, const uint32_t rect[4]) {
  if (m_cpuCopy.empty())
    return;
  // Back from bytes to pixels: 1024 on Glide 1.x, otherwise the width. The max guards the division
  // against a pixel size of 0.
  const uint32_t pitchPixels = CopyPitch() / std::max(m_bytesPerPixel, 1u);
  const uint32_t rows = m_device->Api() == GLIDEAPI::Glide1x ? std::min(m_desc.height, kGlideWideLfbPitch)
                                                             : m_desc.height;
  // The rectangle becomes end coordinates: x 10 with width 100 ends at 110. The 64-bit sum cannot
  // wrap, and the limit at the image width keeps the clear out of the padding of 1024-pixel rows.
  const int64_t maxX = std::min<int64_t>(int64_t(rect[0]) + rect[2], std::min(m_desc.width, pitchPixels));
  GlideClearPixels(GlideLfbWriteModeToInternal(m_writeMode), m_device->GetColorFormat(), color, m_cpuCopy.data(), 0,
                   0, int32_t(pitchPixels), int32_t(rows), int32_t(rect[0]), int32_t(rect[1]), int32_t(maxX),
                   int32_t(int64_t(rect[1]) + rect[3]));
}

}  // namespace vexa
