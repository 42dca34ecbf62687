#include "backend/memory/sampler_device_info.h"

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
  info.samplerDescriptorSize = setup.capabilities->properties().extDescriptorBuffer.samplerDescriptorSize;
  info.createBuffer = std::move(createBuffer);
  return info;
}

}  // namespace vexa
