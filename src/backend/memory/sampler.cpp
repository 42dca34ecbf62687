/*
 * Translates a sampler key into Vulkan create info and ties each sampler to a slot of its pool.
 * The constructor builds the chain as a local, lets the pool's descriptor heap create the sampler
 * from it and keeps the returned descriptor. Deleting a sampler does not end its life: it passes
 * the slot index back to the pool, which therefore has to outlive its samplers.
 */
#include "backend/memory/sampler.h"

#include <algorithm>

#include "backend/memory/format_info.h"
#include "backend/memory/sampler_pool.h"
#include "util/log.h"

namespace vexa {

VexaSamplerCreateChain::VexaSamplerCreateChain(const VexaSamplerDeviceInfo& device, const VexaSamplerKey& key) {
  using K = VexaSamplerKey;
  info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
  reduction.sType = VK_STRUCTURE_TYPE_SAMPLER_REDUCTION_MODE_CREATE_INFO;
  customBorder.sType = VK_STRUCTURE_TYPE_SAMPLER_CUSTOM_BORDER_COLOR_CREATE_INFO_EXT;
  borderMapping.sType = VK_STRUCTURE_TYPE_SAMPLER_BORDER_COLOR_COMPONENT_MAPPING_CREATE_INFO_EXT;
  const uint32_t anisotropy = key.get<K::MaxAnisotropy>(0);
  if (key.get<K::NonSeamlessCube>(1) && device.nonSeamlessCubeMap)
    info.flags = VK_SAMPLER_CREATE_NON_SEAMLESS_CUBE_MAP_BIT_EXT;
  info.magFilter = VkFilter(key.get<K::MagFilter>(0));
  info.minFilter = VkFilter(key.get<K::MinFilter>(0));
  info.mipmapMode = VkSamplerMipmapMode(key.get<K::MipmapMode>(0));
  info.addressModeU = VkSamplerAddressMode(key.get<K::AddressModeU>(0));
  info.addressModeV = VkSamplerAddressMode(key.get<K::AddressModeV>(0));
  info.addressModeW = VkSamplerAddressMode(key.get<K::AddressModeW>(0));
  // With a device limit of 15, a bias of -20 becomes -15.
  info.mipLodBias = std::clamp(key.mipLodBias(), -device.maxLodBias, device.maxLodBias);
  // A key value of 0 turns anisotropy off; 16 enables it at 16.0.
  info.anisotropyEnable = anisotropy != 0;
  info.maxAnisotropy = float(anisotropy);
  info.compareEnable = key.get<K::CompareEnable>(1);
  info.compareOp = VkCompareOp(key.get<K::CompareOp>(1));
  info.minLod = key.minLod();
  info.maxLod = key.maxLod();
  info.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
  info.unnormalizedCoordinates = key.get<K::UnnormalizedCoordinates>(1);

  // Built back to front: reduction mode, custom colour, component mapping.
  const void* chain = nullptr;
  if (key.borderColorUsed()) {
    const VexaBorderColorChoice choice = chooseBorderColor(key, device.borderColors);
    if (choice.customUnsupported)
      Logger::warn("VEXA: Custom border colors not supported");
    info.borderColor = choice.borderColor;

    // Needed only where the device swizzles border colours but cannot take the swizzle from the
    // image.
    if (device.borderColorSwizzle && !device.borderColorSwizzleFromImage) {
      const VexaFormatInfo* format = findFormatInfo(key.borderFormat());
      borderMapping.components = key.borderSwizzle();
      // A format without an entry counts as not sRGB.
      borderMapping.srgb = format && format->hasFlag(VexaFormatFlag::Srgb);
      chain = &borderMapping;
    }
    if (choice.borderColor == VK_BORDER_COLOR_FLOAT_CUSTOM_EXT ||
        choice.borderColor == VK_BORDER_COLOR_INT_CUSTOM_EXT) {
      customBorder.customBorderColor = choice.color;
      // An undefined format is valid only with the customBorderColorWithoutFormat feature.
      customBorder.format =
          device.borderColors.customBorderColorWithoutFormat ? VK_FORMAT_UNDEFINED : key.borderFormat();
      customBorder.pNext = chain;
      chain = &customBorder;
    }
  }
  // Zero is Vulkan's default, weighted average, so it needs no structure.
  if (const uint32_t mode = key.get<K::ReductionMode>(1)) {
    reduction.reductionMode = VkSamplerReductionMode(mode);
    reduction.pNext = chain;
    chain = &reduction;
  }
  info.pNext = chain;
}

VexaSampler::VexaSampler(VexaSamplerPool* pool, const VexaSamplerKey& key, uint32_t slot)
    : m_pool(pool), m_key(key) {
  const VexaSamplerCreateChain chain(pool->deviceInfo(), key);
  m_descriptor = pool->descriptorHeap().createSampler(slot, chain.info);
}

void VexaSampler::release() {
  m_pool->recycleSampler(m_descriptor.index);
}

// A destroying delete runs in place of the destructor, so the members stay intact for reuse.
void VexaSampler::operator delete(VexaSampler* sampler, std::destroying_delete_t) {
  sampler->release();
}

}  // namespace vexa
