/*
 * Condenses a device's enabled features and properties into the facts the sampler code reads. The
 * binding model is chosen first, because it decides which extension's properties give the
 * descriptor size and whether the heap-only fields are filled.
 */
#include "backend/memory/sampler_device_info.h"

#include <algorithm>

namespace vexa {

VexaSamplerDeviceInfo VexaSamplerDeviceInfo::fromSetup(const VexaDeviceSetup& setup, VexaBufferFactory createBuffer) {
  const VexaDeviceFeatures& enabled = setup.capabilities->featuresEnabled();

  VexaSamplerDeviceInfo info;
  info.vkd = setup.vkd;
  info.model = selectBindingModel(enabled);
  info.borderColors.customBorderColors = enabled.extCustomBorderColor.customBorderColors;
  info.borderColors.customBorderColorWithoutFormat = enabled.extCustomBorderColor.customBorderColorWithoutFormat;
  info.borderColorSwizzle = enabled.extBorderColorSwizzle.borderColorSwizzle;
  info.borderColorSwizzleFromImage = enabled.extBorderColorSwizzle.borderColorSwizzleFromImage;
  info.nonSeamlessCubeMap = enabled.extNonSeamlessCubeMap.nonSeamlessCubeMap;
  const VexaDeviceProperties& properties = setup.capabilities->properties();
  info.maxLodBias = properties.core.properties.limits.maxSamplerLodBias;
  if (info.model == VexaBindingModel::DescriptorHeap) {
    const VkPhysicalDeviceDescriptorHeapPropertiesEXT& heap = properties.extDescriptorHeap;
    // At least 1, so that an alignment reported as 0 cannot cause a division by zero below.
    const VkDeviceSize alignment = std::max<VkDeviceSize>(heap.samplerDescriptorAlignment, 1);
    // Rounded up so that consecutive slots stay aligned: 20 bytes at alignment 16 become (20 + 15)
    // / 16 * 16 = 32.
    info.samplerDescriptorSize = (heap.samplerDescriptorSize + alignment - 1) / alignment * alignment;
    info.samplerHeapReservedSize = heap.minSamplerHeapReservedRange;
    info.borderColorLimit = properties.extCustomBorderColor.maxCustomBorderColorSamplers;
  } else {
    // Filled for the legacy model as well, whose descriptor set does not use it.
    info.samplerDescriptorSize = properties.extDescriptorBuffer.samplerDescriptorSize;
  }
  info.createBuffer = std::move(createBuffer);
  return info;
}

}  // namespace vexa
