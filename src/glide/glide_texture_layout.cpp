#include "glide/glide_texture_layout.h"

#include "glide/glide_formats.h"
#include "glide/glide_types.h"

namespace vexa {

namespace {

bool InRange(int32_t value, int32_t low, int32_t high) { return value >= low && value <= high; }

uint32_t DivideUp(uint32_t value, uint32_t divisor) { return (value + divisor - 1) / divisor; }

}  // namespace

void GlideTextureDims(int32_t lod, int32_t aspect, uint32_t* width, uint32_t* height) {
  // Shifts by the game's values stay inside 0..11, so none reaches the width
  // of the type.
  if (!InRange(lod, 0, kGlideMaxLodLog2) || !InRange(aspect, -kGlideMaxAspectLog2, kGlideMaxAspectLog2)) {
    *width = 0;
    *height = 0;
    return;
  }
  const uint32_t big = 1u << lod;
  *width = aspect >= 0 ? big : big >> -aspect;
  *height = aspect >= 0 ? big >> aspect : big;
}

uint32_t GlideTextureExtent(int32_t lod, int32_t aspect) {
  uint32_t width = 0, height = 0;
  GlideTextureDims(lod, aspect, &width, &height);
  return width < height ? width : height;
}

uint32_t GlideTextureMemLayout(int32_t smallLod, int32_t largeLod, int32_t aspect, uint32_t format,
                               uint32_t evenOdd, bool round, std::vector<GlideMipLevelInfo>* levels) {
  if (smallLod > largeLod || evenOdd < GR_MIPMAPLEVELMASK_EVEN || evenOdd > GR_MIPMAPLEVELMASK_BOTH)
    return 0;
  if (!InRange(smallLod, 0, kGlideMaxLodLog2) || !InRange(largeLod, 0, kGlideMaxLodLog2) ||
      !InRange(aspect, -kGlideMaxAspectLog2, kGlideMaxAspectLog2))
    return 0;

  uint64_t totalBits = 0;
  for (int32_t lod = largeLod; lod >= smallLod; lod--) {
    const uint32_t parityMask = (lod & 1) ? GR_MIPMAPLEVELMASK_ODD : GR_MIPMAPLEVELMASK_EVEN;
    if (!(evenOdd & parityMask))
      continue;
    uint32_t width = 0, height = 0;
    GlideTextureDims(lod, aspect, &width, &height);
    // The conversion logs an unknown code; asking the size table about it
    // would only log a second line.
    const uint32_t internal = GlideTexFormatToInternal(format);
    if (!internal)
      break;
    uint32_t bits = 0, blockWidth = 1, blockHeight = 1;
    GlideFormatInfo(internal, &bits, &blockWidth, &blockHeight);
    // The short side has dropped below one texel: this level and all smaller
    // ones are not stored.
    if (!bits || !width || !height)
      break;
    const uint64_t levelBits =
        uint64_t(DivideUp(width, blockWidth)) * DivideUp(height, blockHeight) * bits;
    if (levels) {
      levels->push_back({.lod = lod,
                         .offset = uint32_t(totalBits / 8),
                         .size = uint32_t(levelBits / 8),
                         .width = width,
                         .height = height,
                         .bits = bits,
                         .blockWidth = blockWidth,
                         .blockHeight = blockHeight});
    }
    totalBits += levelBits;
  }
  uint64_t bytes = totalBits / 8;
  if (round)
    bytes = (bytes + 7) & ~uint64_t(7);
  return uint32_t(bytes);
}

}  // namespace vexa
