#pragma once

#include <cstdint>

#include "glide/glide_tmu_metadata.h"
#include "util/rc.h"

namespace vexa {

class VexaImageView;

// The GPU side of one decoded texture of a TMU's texture cache. The cache
// only asks it to record work, so its bookkeeping runs and is tested without
// a backend.
class GlideCacheTexture : public RcObject {
public:
  virtual ~GlideCacheTexture() = default;

  // False when the GPU image could not be made: nothing can be uploaded.
  virtual bool HasImage() const = 0;
  // Records the copy of width x height RGBA8 texels, rows rowPitch bytes
  // apart, into mip level `mip`; the texels are copied before it returns.
  virtual void UploadLevel(uint32_t mip, uint32_t width, uint32_t height, const uint8_t* texels,
                           uint32_t rowPitch) = 0;
  // Records the filling of mip levels 1 and up from level 0.
  virtual void GenerateMipmaps() = 0;
  // The view a draw samples, over every mip level; made on first use and
  // kept with the texture.
  virtual const Rc<VexaImageView>* ImageView() = 0;
};

// Makes the texture of a new cache entry: RGBA8, mip level i of width x
// height halved i times, at least 1 texel each way.
class GlideCacheTextureFactory {
public:
  virtual Rc<GlideCacheTexture> CreateTexture(uint32_t width, uint32_t height, uint32_t mipLevels) = 0;

protected:
  ~GlideCacheTextureFactory() = default;
};

// The options that decide which levels reach the GPU.
struct GlideTextureCacheOptions {
  // Only the largest level, no mip levels (glide.hackNoMipMaps).
  bool noMipMaps = false;
  // The largest level, the others generated on the GPU (glide.autoGenMipMaps).
  bool autoGenMipMaps = false;
};

// The table a texture is decoded with, whose changes make it stale.
enum class GlideTextureTable : uint32_t {
  None,
  Palette,
  Ncc0,
  Ncc1,
};

// One decoded texture, kept under its start address. GlideTMU names it
// CacheEntry.
struct GlideTMUCacheEntry {
  uint32_t startAddress = 0;
  // In 64 bits: a texture placed near 4 GiB must not wrap to a short range.
  uint64_t endAddress = 0;
  int32_t smallLod = 0;
  int32_t largeLod = 0;
  int32_t aspect = 0;
  uint32_t format = 0;
  uint32_t evenOdd = 0;
  // The image: its largest level's size and its mip level count.
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t mipLevels = 0;
  // Rounded layout size in bytes.
  uint32_t size = 0;
  GlideTextureTable table = GlideTextureTable::None;
  // The hash of that table when the texture was last decoded.
  uint32_t tableHash = 0;
  // Set once every level it needs was decoded and its upload recorded.
  bool uploaded = false;
  Rc<GlideCacheTexture> texture;

  // The same source at the same start has the same layout, so the end
  // address need not be computed again to compare it.
  bool Matches(const GlideTMUMetadata& source) const {
    return smallLod == source.smallLod && largeLod == source.largeLod && aspect == source.aspect &&
           format == source.format && evenOdd == source.evenOdd;
  }
};

}  // namespace vexa
