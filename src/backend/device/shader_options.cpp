/*
 * Condenses device features, driver identity, limits and user options into the plain words and
 * numbers that shader compilation reads. getShaderOptions() is the single entry point; the helpers
 * above it each answer one question and keep no state. The result has three bit words with
 * different senses: flags and spirvFlags describe what holds for the device, while missingFeatures
 * lists what it lacks. Numeric limits are added last.
 */
#include "backend/device/shader_options.h"

#include <iterator>
#include <utility>

#include "backend/device/driver_match.h"

namespace vexa {

namespace {

// Intel device architectures up to this one get sine and cosine lowered.
constexpr uint32_t IntelLowerSinCosMaxArch = 29;

// The user's setting wins in both directions. Auto lowers only on the two Intel drivers, and there
// only up to the architecture limit.
bool lowerSinCos(const VexaDeviceFeatures& features, const VexaDeviceProperties& properties,
                 const VexaOptions& options) {
  switch (options.lowerSinCos) {
    case Tristate::True:
      return true;
    case Tristate::False:
      return false;
    case Tristate::Auto:
      break;
  }
  // Without the Intel device info feature the architecture isn't known, and lowering is chosen.
  // With it, architecture 29 is lowered and 30 is not.
  return isAnyDriver(properties, {VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS}) &&
         (!features.intelDeviceInfo || properties.intelDeviceInfo.deviceIpVersionArch <= IntelLowerSinCosMaxArch);
}

// True only if all twelve features are present: dynamic and non-uniform indexing for uniform,
// storage, sampled image, storage image and both texel buffer arrays. Input attachment indexing is
// not required here, though getShaderOptions() still reports it in missingFeatures.
bool hasDescriptorIndexing(const VkPhysicalDeviceVulkan12Features& vk12, const VkPhysicalDeviceFeatures& core) {
  return core.shaderUniformBufferArrayDynamicIndexing && core.shaderSampledImageArrayDynamicIndexing &&
         core.shaderStorageBufferArrayDynamicIndexing && core.shaderStorageImageArrayDynamicIndexing &&
         vk12.shaderUniformTexelBufferArrayDynamicIndexing && vk12.shaderStorageTexelBufferArrayDynamicIndexing &&
         vk12.shaderUniformBufferArrayNonUniformIndexing && vk12.shaderSampledImageArrayNonUniformIndexing &&
         vk12.shaderStorageBufferArrayNonUniformIndexing && vk12.shaderStorageImageArrayNonUniformIndexing &&
         vk12.shaderUniformTexelBufferArrayNonUniformIndexing && vk12.shaderStorageTexelBufferArrayNonUniformIndexing;
}

uint32_t floatControlBits(const VkPhysicalDeviceVulkan12Properties& vk12) {
  // Array position is bit position, counted up from VexaSpirvSignedZeroInfNanPreserve, so this
  // order must match the order of the flag constants. Each group holds the 16, 32 and 64-bit
  // variants in turn: entry 3 is round-to-even for Float16 and sets the first flag shifted by 3,
  // entry 7 is round-to-zero for Float32 and shifts by 7. Swapping two entries would still compile
  // but report the wrong control.
  const VkBool32 controls[] = {
      vk12.shaderSignedZeroInfNanPreserveFloat16, vk12.shaderSignedZeroInfNanPreserveFloat32,
      vk12.shaderSignedZeroInfNanPreserveFloat64, vk12.shaderRoundingModeRTEFloat16,
      vk12.shaderRoundingModeRTEFloat32,          vk12.shaderRoundingModeRTEFloat64,
      vk12.shaderRoundingModeRTZFloat16,          vk12.shaderRoundingModeRTZFloat32,
      vk12.shaderRoundingModeRTZFloat64,          vk12.shaderDenormFlushToZeroFloat16,
      vk12.shaderDenormFlushToZeroFloat32,        vk12.shaderDenormFlushToZeroFloat64,
      vk12.shaderDenormPreserveFloat16,           vk12.shaderDenormPreserveFloat32,
      vk12.shaderDenormPreserveFloat64,
  };
  uint32_t bits = 0;
  for (uint32_t i = 0; i < std::size(controls); i++) {
    if (controls[i])
      bits |= VexaSpirvSignedZeroInfNanPreserve << i;
  }
  // Compared by name because NONE is not the zero value of this enum; the zero value is
  // 32_BIT_ONLY. Independence for 32-bit alone therefore sets the flag just as full independence
  // does.
  if (vk12.roundingModeIndependence != VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_NONE)
    bits |= VexaSpirvRoundingModeIndependence;
  if (vk12.denormBehaviorIndependence != VK_SHADER_FLOAT_CONTROLS_INDEPENDENCE_NONE)
    bits |= VexaSpirvDenormIndependence;
  return bits;
}

}  // namespace

// The caller works out storageReadWithoutFormat; it is stored inverted, as a flag that says a
// format is needed. Fields not assigned below keep the defaults of VexaShaderOptions.
VexaShaderOptions getShaderOptions(const VexaDeviceFeatures& features, const VexaDeviceProperties& properties,
                                   const VexaOptions& options, bool storageReadWithoutFormat) {
  const bool radv = isAnyDriver(properties, {VK_DRIVER_ID_MESA_RADV});
  // RADV counts as AMD hardware here, next to the two other AMD drivers, while the separate radv
  // value drives the flags for everything that is not RADV.
  const bool amd = radv || isAnyDriver(properties, {VK_DRIVER_ID_AMD_OPEN_SOURCE, VK_DRIVER_ID_AMD_PROPRIETARY});
  // Used twice: it sets its own SPIR-V flag, and it is enough alone to set
  // VexaSpirvDescriptorIndexing, whatever the indexing features say.
  const bool descriptorHeap = features.extDescriptorHeap.descriptorHeap;

  VexaShaderOptions result;
  // Only adds bits and never clears one, so the calls below can stand in any order. A condition
  // that is false leaves the word as it was. Flags that need several features, such as 8 and
  // 16-bit push data, join them with && so that half support counts as none.
  auto set = [](uint32_t& word, uint32_t bit, bool condition) {
    if (condition)
      word |= bit;
  };

  set(result.flags, VexaShaderStorageReadNeedsFormat, !storageReadWithoutFormat);
  set(result.flags, VexaShaderFloat16, features.vk12.shaderFloat16);
  set(result.flags, VexaShaderPushData8And16Bit,
      features.vk11.storagePushConstant16 && features.vk12.storagePushConstant8);
  set(result.flags, VexaShaderLegacyNvidia,
      isDriverBelow(properties, VK_DRIVER_ID_NVIDIA_PROPRIETARY, Version(580, 0, 0)));
  set(result.flags, VexaShaderNotRadvA | VexaShaderNotRadvB, !radv);
  set(result.flags, VexaShaderLowerSinCos, lowerSinCos(features, properties, options));
  set(result.flags, VexaShaderNotMesa,
      !isAnyDriver(properties, {VK_DRIVER_ID_MESA_RADV, VK_DRIVER_ID_MESA_NVK, VK_DRIVER_ID_MESA_TURNIP,
                                VK_DRIVER_ID_MESA_HONEYKRISP, VK_DRIVER_ID_MESA_LLVMPIPE,
                                VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA}));
  set(result.flags, VexaShaderAmdHardware, amd);

  set(result.spirvFlags, VexaSpirvLegacyIntelMesa,
      isDriverBelow(properties, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, Version(25, 0, 3)));
  set(result.spirvFlags, VexaSpirvRawAccessChains, features.nvRawAccessChains.shaderRawAccessChains);
  // Merged directly because the helper returns a whole mask, not one bit with a condition.
  result.spirvFlags |= floatControlBits(properties.vk12);
  set(result.spirvFlags, VexaSpirvFloatControls2, features.khrShaderFloatControls2.shaderFloatControls2);
  set(result.spirvFlags, VexaSpirvDescriptorHeap, descriptorHeap);
  set(result.spirvFlags, VexaSpirvDescriptorIndexing,
      descriptorHeap || hasDescriptorIndexing(features.vk12, features.core.features));

  const VkPhysicalDeviceFeatures& core = features.core.features;
  const VkPhysicalDeviceVulkan12Features& vk12 = features.vk12;
  // Reversed sense: a bit is set when the feature is absent, so a device with full support adds
  // nothing. These bits are independent of VexaSpirvDescriptorIndexing. A device that lacks only
  // non-uniform input attachment indexing gets that flag and one missing bit as well. A new
  // indexing feature needs its pair here to be reported.
  const std::pair<VkBool32, uint32_t> indexing[] = {
      {core.shaderUniformBufferArrayDynamicIndexing, VexaMissingUniformBufferArrayDynamicIndexing},
      {core.shaderSampledImageArrayDynamicIndexing, VexaMissingSampledImageArrayDynamicIndexing},
      {core.shaderStorageBufferArrayDynamicIndexing, VexaMissingStorageBufferArrayDynamicIndexing},
      {core.shaderStorageImageArrayDynamicIndexing, VexaMissingStorageImageArrayDynamicIndexing},
      {vk12.shaderInputAttachmentArrayDynamicIndexing, VexaMissingInputAttachmentArrayDynamicIndexing},
      {vk12.shaderUniformTexelBufferArrayDynamicIndexing, VexaMissingUniformTexelBufferArrayDynamicIndexing},
      {vk12.shaderStorageTexelBufferArrayDynamicIndexing, VexaMissingStorageTexelBufferArrayDynamicIndexing},
      {vk12.shaderUniformBufferArrayNonUniformIndexing, VexaMissingUniformBufferArrayNonUniformIndexing},
      {vk12.shaderSampledImageArrayNonUniformIndexing, VexaMissingSampledImageArrayNonUniformIndexing},
      {vk12.shaderStorageBufferArrayNonUniformIndexing, VexaMissingStorageBufferArrayNonUniformIndexing},
      {vk12.shaderStorageImageArrayNonUniformIndexing, VexaMissingStorageImageArrayNonUniformIndexing},
      {vk12.shaderInputAttachmentArrayNonUniformIndexing, VexaMissingInputAttachmentArrayNonUniformIndexing},
      {vk12.shaderUniformTexelBufferArrayNonUniformIndexing, VexaMissingUniformTexelBufferArrayNonUniformIndexing},
      {vk12.shaderStorageTexelBufferArrayNonUniformIndexing, VexaMissingStorageTexelBufferArrayNonUniformIndexing},
  };
  for (const auto& [enabled, missing] : indexing)
    set(result.missingFeatures, missing, !enabled);

  const VkPhysicalDeviceLimits& limits = properties.core.properties.limits;
  result.maxUniformBufferSize = limits.maxUniformBufferRange;
  // Only a limit below 128 replaces the default count: a device that allows 15 uniform buffers per
  // stage stores 15, one that allows 128 or more keeps the default.
  if (limits.maxPerStageDescriptorUniformBuffers < 128)
    result.maxUniformBufferCount = limits.maxPerStageDescriptorUniformBuffers;
  // The limit is a 64-bit VkDeviceSize, but Vulkan allows at most 256 for it, so the narrowing
  // loses nothing.
  result.minStorageBufferAlignment = uint32_t(limits.minStorageBufferOffsetAlignment);
  return result;
}

}  // namespace vexa
