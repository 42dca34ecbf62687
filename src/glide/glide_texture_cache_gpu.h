#pragma once

#include <atomic>
#include <cstdint>

#include "glide/glide_common_texture.h"
#include "glide/glide_texture_cache.h"

namespace vexa {

class GlideDevice;

// A cache texture of the device: a GlideCommonTexture filled from the
// device's staging buffer by recorded copies, so "vexa-cs" only ever sees
// finished RGBA8 data.
class GlideGpuCacheTexture final : public GlideCacheTexture {
public:
  GlideGpuCacheTexture(GlideDevice& device, uint32_t width, uint32_t height, uint32_t mipLevels);
  ~GlideGpuCacheTexture() override { s_live.fetch_sub(1, std::memory_order_relaxed); }

  // Made and not yet destroyed, in the whole process: what shows whether
  // the textures a game replaces every frame go once their draws have run.
  static int64_t Live() { return s_live.load(std::memory_order_relaxed); }

  bool HasImage() const override { return m_texture->Image() != nullptr; }
  void UploadLevel(uint32_t mip, uint32_t width, uint32_t height, const uint8_t* texels, uint32_t rowPitch) override;
  void GenerateMipmaps() override;
  const Rc<VexaImageView>* ImageView() override { return &m_texture->GetImageView(0); }

private:
  static inline std::atomic<int64_t> s_live = 0;

  GlideDevice& m_device;
  Rc<GlideCommonTexture> m_texture;
};

// Makes the device's cache textures; one lives on the stack of each draw.
class GlideGpuCacheTextureFactory final : public GlideCacheTextureFactory {
public:
  explicit GlideGpuCacheTextureFactory(GlideDevice& device) : m_device(device) {}

  Rc<GlideCacheTexture> CreateTexture(uint32_t width, uint32_t height, uint32_t mipLevels) override {
    return new GlideGpuCacheTexture(m_device, width, height, mipLevels);
  }

private:
  GlideDevice& m_device;
};

}  // namespace vexa
