#include "glide/glide_sampler_key.h"

#include <algorithm>
#include <cmath>

#include "glide/glide_tables.h"

namespace vexa {

namespace {

// A LOD of 0.25 in the key's steps of 1/256.
constexpr uint32_t kQuarterLod = 64;

// The key's bias field: signed 14 bits in steps of 1/256.
uint32_t PackLodBias(float bias) {
  if (std::isnan(bias))
    return 0;
  const float steps = std::round(std::clamp(bias * 256.0f, -8192.0f, 8191.0f));
  return uint32_t(int32_t(steps)) & 0x3FFF;
}

}  // namespace

VexaSamplerKey GlideSamplerKey(const GlideTMUState& state, VkFormat viewFormat, uint32_t packedSwizzle) {
  VexaSamplerKey key;
  key.set<VexaSamplerKey::MinFilter>(0, state.minFilter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
  key.set<VexaSamplerKey::MagFilter>(0, state.magFilter ? VK_FILTER_LINEAR : VK_FILTER_NEAREST);
  // Glide blends between LODs only when both are asked for.
  key.set<VexaSamplerKey::MipmapMode>(
      0, state.mipMapMode && state.lodBlend ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST);
  const VkSamplerAddressMode u = GlideClampToAddressMode(state.clampS);
  const VkSamplerAddressMode v = GlideClampToAddressMode(state.clampT);
  key.set<VexaSamplerKey::AddressModeU>(0, u);
  key.set<VexaSamplerKey::AddressModeV>(0, v);
  key.set<VexaSamplerKey::AddressModeW>(0, VK_SAMPLER_ADDRESS_MODE_REPEAT);
  key.set<VexaSamplerKey::BorderColorUsed>(
      0, u == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER || v == VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER);
  key.set<VexaSamplerKey::MipLodBias>(0, PackLodBias(state.lodBias));
  key.set<VexaSamplerKey::MinLod>(1, 0);
  // With mip-mapping off the board reads the largest level alone, however
  // small the texture is drawn; programs that download only that level
  // rely on it. Vulkan picks the filter from the LOD after clamping it, so
  // a range ending at 0 would magnify every sample and lose the
  // minification filter: a quarter, with nearest level selection, keeps
  // level 0 and the filter (Vulkan's own mapping of non-mipmapped
  // filtering).
  key.set<VexaSamplerKey::MaxLod>(1, state.mipMapMode ? 4095 : kQuarterLod);
  // No depth comparison: the fixed-function shader samples colour only, and
  // a compare-enabled sampler on a colour view is invalid.
  key.set<VexaSamplerKey::CompareEnable>(1, 0);
  key.words[2] = packedSwizzle;
  key.words[3] = uint32_t(viewFormat);
  return key;
}

}  // namespace vexa
