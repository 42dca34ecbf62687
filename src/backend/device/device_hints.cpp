/*
 * Turns driver identity, driver version, enabled features and options into a set of hint bits. The
 * driver tests read the property block, so its Vulkan 1.2 structure and decoded driver version
 * must be filled in before the hints are computed. Tiler detection can be overridden by an option;
 * the other hints have no override here.
 */
#include "backend/device/device_hints.h"

#include "backend/device/driver_match.h"

namespace vexa {

namespace {

}  // namespace

bool isTilerDevice(const VexaDeviceProperties& properties, const VexaOptions& options) {
  // An explicit setting wins over the driver; only Auto reaches the list below.
  switch (options.tilerMode) {
    case Tristate::True:
      return true;
    case Tristate::False:
      return false;
    case Tristate::Auto:
      break;
  }
  return isAnyDriver(properties, {VK_DRIVER_ID_MESA_TURNIP, VK_DRIVER_ID_QUALCOMM_PROPRIETARY,
                                  VK_DRIVER_ID_MESA_HONEYKRISP, VK_DRIVER_ID_MOLTENVK, VK_DRIVER_ID_MESA_PANVK,
                                  VK_DRIVER_ID_ARM_PROPRIETARY, VK_DRIVER_ID_MESA_V3DV,
                                  VK_DRIVER_ID_BROADCOM_PROPRIETARY, VK_DRIVER_ID_IMAGINATION_OPEN_SOURCE_MESA,
                                  VK_DRIVER_ID_IMAGINATION_PROPRIETARY, VK_DRIVER_ID_MESA_KOSMICKRISP});
}

VexaDeviceHints getDeviceHints(const VexaDeviceFeatures& features, const VexaDeviceProperties& properties,
                               const VexaOptions& options) {
  const bool nvidia = isAnyDriver(properties, {VK_DRIVER_ID_NVIDIA_PROPRIETARY});
  const bool radv = isAnyDriver(properties, {VK_DRIVER_ID_MESA_RADV});
  // RADV is kept apart from AMD's own drivers because some hints depend on its version or subgroup
  // size, while AMD's drivers qualify at any version.
  const bool amd = isAnyDriver(properties, {VK_DRIVER_ID_AMD_OPEN_SOURCE, VK_DRIVER_ID_AMD_PROPRIETARY});
  const bool tiler = isTilerDevice(properties, options);

  VexaDeviceHints hints;
  // Bits are only added, so the order of the calls does not matter. Version limits are exclusive:
  // NVIDIA 560.28.3 itself no longer gets the attachment-clear hint. The depth-stencil copy hint
  // also needs the stencil export flag, since its draws write stencil from the shader.
  auto set = [&](VexaDeviceHint hint, bool condition) {
    if (condition)
      hints.bits |= hint;
  };
  set(VexaHintPreferDrawDepthStencilCopy,
      features.extShaderStencilExport &&
          (isDriverBelow(properties, VK_DRIVER_ID_MESA_RADV, Version(25, 3, 99)) || amd));
  set(VexaHintPreferAttachmentClearsForViewFormats,
      isDriverBelow(properties, VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(560, 28, 3)));
  set(VexaHintPreferShaderResolveForViewFormats, nvidia);
  set(VexaHintPreferSecondaryRenderPasses, tiler);
  set(VexaHintComputeMipGeneration, nvidia || (radv && properties.vk13.minSubgroupSize == 32));
  set(VexaHintAmdDescriptorHeapLayouts, radv || amd);
  set(VexaHintTilerMemory, tiler);
  return hints;
}

}  // namespace vexa
