// Linear frame buffer access: a buffer's CPU copy handed to the game, and
// the region reads and writes built on it.
#include "glide/glide_lfb.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "glide/glide_common_texture.h"
#include "glide/glide_convert.h"
#include "glide/glide_device.h"
#include "glide/glide_formats.h"
#include "glide/glide_lfb_layout.h"
#include "glide/glide_log.h"
#include "glide/glide_swap_chain.h"

namespace vexa {

namespace {

constexpr FxU32 kLfbReadOnly = 0;
constexpr FxU32 kLfbWriteOnly = 1;
constexpr FxU32 kLfbMode565 = 0;
constexpr FxU32 kLfbUpperLeft = 0;

// Warned once per process each, as the original library did.
std::atomic<bool> g_lockBufferWarned = false;
std::atomic<bool> g_unlockBufferWarned = false;

bool AcceptLfbBuffer(FxU32 buffer, std::atomic<bool>& warned) {
  if (buffer <= uint32_t(GR_BUFFER_AUXBUFFER))
    return true;
  if (!warned.exchange(true))
    GlideLogWarn("Unexpected buffer lock: " + std::to_string(buffer));
  return false;
}

// A board's aux buffer is its depth buffer: LFB calls on it reach the
// depth words, while render target and clears keep the colour aux buffer.
uint32_t LfbTextureIndex(FxU32 buffer) {
  return buffer == uint32_t(GR_BUFFER_AUXBUFFER) ? GlideSwapChain::DepthBuffer : buffer;
}

// Rows of a region between the locked copy and the game's memory, limited
// to the part inside the buffer; nothing outside either is touched.
template <typename CopyRow>
void ForEachRegionRow(const GlideCommonTexture& texture, FxI32 x, FxI32 y, FxU32 width, FxU32 height,
                      CopyRow&& copyRow) {
  const uint32_t bytesPerPixel = texture.BytesPerPixel();
  const uint32_t pitchPixels = texture.CopyPitch() / bytesPerPixel;
  const uint32_t rows = pitchPixels == texture.Width() ? texture.Height()
                                                       : std::min(texture.Height(), kGlideWideLfbPitch);
  const GlideLfbClip clip =
      GlideClipLfbRegion({x, y, width, height}, std::min(texture.Width(), pitchPixels), rows);
  if (clip.Empty())
    return;
  const size_t rowBytes = size_t(clip.inside.width) * bytesPerPixel;
  for (int64_t r = 0; r < clip.inside.height; r++) {
    const size_t copyOffset =
        size_t(clip.inside.y + r) * texture.CopyPitch() + size_t(clip.inside.x) * bytesPerPixel;
    copyRow(copyOffset, clip.skipY + r, size_t(clip.skipX) * bytesPerPixel, rowBytes);
  }
}

// Rows of pixels from one format into another through RGBA; false when
// either format has no converter.
class GlideRowConverter {
public:
  GlideRowConverter(uint32_t from, uint32_t to) : m_from(from), m_to(to) {}

  bool Convert(const uint8_t* src, uint8_t* dst, uint32_t count) {
    m_rgba.resize(size_t(count) * 4);
    uint32_t components = 4;
    uint32_t rowPitch = 0;
    m_ok = m_ok &&
           GlideConvertToRGBA(m_from, src, m_rgba.data(), &components, &rowPitch, count, 1, GlidePaletteKind::Plain,
                              nullptr) &&
           GlideConvertFromRGBA(m_to, m_rgba.data(), dst, count, 1);
    return m_ok;
  }
  bool Ok() const { return m_ok; }

private:
  const uint32_t m_from;
  const uint32_t m_to;
  std::vector<uint8_t> m_rgba;
  bool m_ok = true;
};

// Region reads and writes while the game holds its own lock of the buffer
// go through the lock's copy in the lock's write mode, converted on the
// way, so the copy behind the game's pointer keeps its mode and its pixels
// and the lock its flag; a lock of their own would lay the copy out anew
// in their format. What the GPU drew since the lock first reaches the copy,
// as a new lock of that mode would read it.
FxU32 ReadHeldRegion(GlideCommonTexture& texture, FxI32 x, FxI32 y, FxU32 width, FxU32 height, FxU32 dstStride,
                     void* dst) {
  // Depth words have no 565 form.
  if (!texture.IsColorBuffer())
    return 0;
  texture.ConsiderDownload();
  const uint8_t* pixels = texture.CopyData();
  const uint32_t bytesPerPixel = texture.BytesPerPixel();
  GlideRowConverter converter(GlideLfbWriteModeToInternal(texture.WriteMode()), GR_FMT_RGB_565);
  ForEachRegionRow(texture, x, y, width, height, [&](size_t copyOffset, int64_t row, size_t skip, size_t bytes) {
    auto* out = static_cast<uint8_t*>(dst) + row * int64_t(dstStride) + skip / bytesPerPixel * 2;
    converter.Convert(pixels + copyOffset, out, uint32_t(bytes / bytesPerPixel));
  });
  return converter.Ok() ? 1 : 0;
}

// The region's pixels in the copy; the copy is then the game's written one.
FxU32 WriteHeldRegion(GlideCommonTexture& texture, FxI32 x, FxI32 y, uint32_t srcFormat, FxU32 width, FxU32 height,
                      FxI32 srcStride, const void* src) {
  uint32_t bits = 0;
  GlideFormatInfo(srcFormat, &bits, nullptr, nullptr);
  const uint32_t copyFormat = GlideLfbWriteModeToInternal(texture.WriteMode());
  // Depth words move unconverted or not at all.
  if (!bits || (srcFormat != copyFormat && !texture.IsColorBuffer()))
    return 0;
  texture.ConsiderDownload();
  uint8_t* pixels = texture.CopyData();
  const uint32_t bytesPerPixel = texture.BytesPerPixel();
  GlideRowConverter converter(srcFormat, copyFormat);
  ForEachRegionRow(texture, x, y, width, height, [&](size_t copyOffset, int64_t row, size_t skip, size_t bytes) {
    const auto* in = static_cast<const uint8_t*>(src) + row * int64_t(srcStride) + skip / bytesPerPixel * (bits / 8);
    if (srcFormat == copyFormat)
      std::memcpy(pixels + copyOffset, in, bytes);
    else
      converter.Convert(in, pixels + copyOffset, uint32_t(bytes / bytesPerPixel));
  });
  texture.SetState(GlideCommonTexture::CpuWritten);
  return converter.Ok() ? 1 : 0;
}

}  // namespace

GlideCommonTexture* GlideDevice::HeldLfbTexture(FxU32 buffer) const {
  GlideCommonTexture* held = buffer < m_lfbLocked.size() ? m_lfbLocked[buffer].ptr() : nullptr;
  if (held && held->IsLocked() && m_swapChain && held == m_swapChain->BufferTexture(LfbTextureIndex(buffer)))
    return held;
  return nullptr;
}

FxU32 GlideDevice::LfbLock(FxU32 type, FxU32 buffer, FxU32 writeMode, FxU32 origin, FxU32, GrLfbInfo_t* info) {
  GlideDeviceLock lock = Lock();
  if (!info)
    return 0;
  info->size = FxI32(sizeof(GrLfbInfo_t));
  if (!AcceptLfbBuffer(buffer, g_lockBufferWarned) || !m_swapChain)
    return 0;
  Rc<GlideCommonTexture> texture;
  if (!m_swapChain->GetBufferTexture(LfbTextureIndex(buffer), texture))
    return 0;
  uint8_t* pixels = texture->Lock(type, &origin, &writeMode);
  info->lfbPtr = pixels;
  if (!pixels)
    return 0;
  info->writeMode = FxI32(writeMode);
  info->strideInBytes = texture->CopyPitch();
  // Held until the unlock or the next lock, so a grSstWinOpen that makes new
  // buffers frees nothing the game still writes.
  m_lfbLocked[buffer] = std::move(texture);
  return 1;
}

FxU32 GlideDevice::LfbUnlock(FxU32 type, FxU32 buffer) {
  GlideDeviceLock lock = Lock();
  if (!AcceptLfbBuffer(buffer, g_unlockBufferWarned) || !m_swapChain)
    return 0;
  Rc<GlideCommonTexture> texture;
  if (!m_swapChain->GetBufferTexture(LfbTextureIndex(buffer), texture))
    return 0;
  m_lfbLocked[buffer] = nullptr;
  if (texture->Unlock(type)) {
    // What the game wrote into the front buffer is on screen when the
    // unlock returns.
    if (buffer == uint32_t(GR_BUFFER_FRONTBUFFER))
      m_swapChain->BufferSwap(false, 0);
    ConsiderChunkFlush();
  }
  return 1;
}

FxU32 GlideDevice::LfbReadRegion(FxU32 buffer, FxI32 x, FxI32 y, FxU32 width, FxU32 height, FxU32 dstStride,
                                 void* dst) {
  if (!dst)
    return 0;
  // Held over the copy, so no other thread's lock or open can let go of
  // the texture the lock keeps. No reference of its own is taken: a fault
  // on the game's memory may end the process from inside the copy, and
  // the release at the end must then free the texture with the device.
  GlideDeviceLock lock = Lock();
  if (GlideCommonTexture* held = HeldLfbTexture(buffer))
    return ReadHeldRegion(*held, x, y, width, height, dstStride, dst);
  GrLfbInfo_t info = {};
  if (!LfbLock(kLfbReadOnly, buffer, kLfbMode565, kLfbUpperLeft, 0, &info))
    return 0;
  const GlideCommonTexture& texture = *m_lfbLocked[buffer];
  const auto* pixels = static_cast<const uint8_t*>(info.lfbPtr);
  ForEachRegionRow(texture, x, y, width, height, [&](size_t copyOffset, int64_t row, size_t skip, size_t bytes) {
    std::memcpy(static_cast<uint8_t*>(dst) + row * int64_t(dstStride) + skip, pixels + copyOffset, bytes);
  });
  return LfbUnlock(kLfbReadOnly, buffer);
}

FxU32 GlideDevice::LfbWriteRegion(FxU32 buffer, FxI32 x, FxI32 y, FxU32 srcFormat, FxU32 width, FxU32 height,
                                  FxI32 srcStride, const void* src) {
  if (!src || !srcStride)
    return 0;
  const uint32_t format = GlideLfbSrcFormatToInternal(srcFormat);
  // As in LfbReadRegion.
  GlideDeviceLock lock = Lock();
  if (GlideCommonTexture* held = HeldLfbTexture(buffer))
    return WriteHeldRegion(*held, x, y, format, width, height, srcStride, src);
  GrLfbInfo_t info = {};
  if (!LfbLock(kLfbWriteOnly, buffer, GlideInternalToLfbWriteMode(format), kLfbUpperLeft, 0, &info))
    return 0;
  uint32_t bits = 0;
  GlideFormatInfo(format, &bits, nullptr, nullptr);
  if (bits / 8 != m_lfbLocked[buffer]->BytesPerPixel()) {
    LfbUnlock(kLfbWriteOnly, buffer);
    return 0;
  }
  const GlideCommonTexture& texture = *m_lfbLocked[buffer];
  auto* pixels = static_cast<uint8_t*>(info.lfbPtr);
  ForEachRegionRow(texture, x, y, width, height, [&](size_t copyOffset, int64_t row, size_t skip, size_t bytes) {
    std::memcpy(pixels + copyOffset, static_cast<const uint8_t*>(src) + row * int64_t(srcStride) + skip, bytes);
  });
  return LfbUnlock(kLfbWriteOnly, buffer);
}

}  // namespace vexa
