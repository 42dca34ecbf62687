/*
 * Edits the supported feature set in place, turning features off by driver, option and debug flag;
 * no step turns one on. The binding model is settled first, and the descriptor buffer is
 * considered once the descriptor heap has been ruled out. The remaining steps work on separate
 * features. Order matters again inside the presentation step, where the driver check decides what
 * the later choices see.
 */
#include "backend/device/capability_corrections.h"

#include <initializer_list>

#include "backend/device/debug_flags.h"

namespace vexa {

namespace {

void clear(std::initializer_list<VkBool32*> features) {
  for (VkBool32* feature : features)
    *feature = VK_FALSE;
}

bool isDriver(const VexaDriverFacts& facts, std::initializer_list<VkDriverId> ids) {
  for (VkDriverId id : ids) {
    if (facts.driverId == id)
      return true;
  }
  return false;
}

// The option can overrule the driver default both ways, but the callers return early when the
// feature is unsupported, so True never adds one.
bool keepOnAuto(Tristate option, bool driverDefault) {
  return option == Tristate::True || (option == Tristate::Auto && driverDefault);
}

// Returns whether the descriptor heap stays; then the buffer model is out.
bool decideDescriptorHeap(VexaDeviceFeatures& f, const VexaDriverFacts& facts, const VexaOptions& options) {
  if (!f.extDescriptorHeap.descriptorHeap)
    return false;
  const bool driverDefault =
      isDriver(facts, {VK_DRIVER_ID_MESA_RADV, VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA, VK_DRIVER_ID_MESA_LLVMPIPE,
                       VK_DRIVER_ID_MESA_NVK}) ||
      (facts.driverId == VK_DRIVER_ID_NVIDIA_PROPRIETARY && facts.driverVersion >= Version(595, 84, 0));
  // On the NVIDIA driver with Auto, 595.84.0 keeps the heap and 595.83.0 clears it, which passes
  // the choice on to decideDescriptorBuffer.
  if (keepOnAuto(options.enableDescriptorHeap, driverDefault)) {
    f.extDescriptorBuffer.descriptorBuffer = VK_FALSE;
    return true;
  }
  f.extDescriptorHeap.descriptorHeap = VK_FALSE;
  return false;
}

void decideDescriptorBuffer(VexaDeviceFeatures& f, const VexaDriverFacts& facts, const VexaOptions& options) {
  if (!f.extDescriptorBuffer.descriptorBuffer)
    return;
  // Where the buffer model is not known to work well, the device keeps
  // classic descriptor sets.
  const bool driverDefault =
      isDriver(facts, {VK_DRIVER_ID_MESA_RADV, VK_DRIVER_ID_MESA_LLVMPIPE, VK_DRIVER_ID_MESA_NVK}) ||
      (facts.driverId == VK_DRIVER_ID_NVIDIA_PROPRIETARY && facts.hasMeshShader) ||
      (isDriver(facts, {VK_DRIVER_ID_AMD_PROPRIETARY, VK_DRIVER_ID_AMD_OPEN_SOURCE}) && !facts.hasShaderFragmentMask) ||
      (facts.driverId == VK_DRIVER_ID_INTEL_OPEN_SOURCE_MESA && facts.minSubgroupSize <= 15);
  // On Auto, an Intel Mesa device with a minimum subgroup size of 8 keeps the buffer; with 16 it
  // falls back to descriptor sets.
  if (!keepOnAuto(options.enableDescriptorBuffer, driverDefault))
    f.extDescriptorBuffer.descriptorBuffer = VK_FALSE;
}

void correctSparse(VexaDeviceFeatures& f, const VexaDriverFacts& facts) {
  VkPhysicalDeviceFeatures& core = f.core.features;
  // All or nothing: without the queue and these four features, all nine sparse features go. 3D
  // residency and the multisample ones are not needed, so their absence leaves the rest enabled.
  if (facts.hasSparseBindingQueue && core.sparseBinding && core.sparseResidencyBuffer &&
      core.sparseResidencyImage2D && core.sparseResidencyAliased)
    return;
  clear({&core.sparseBinding, &core.sparseResidencyBuffer, &core.sparseResidencyImage2D, &core.sparseResidencyImage3D,
         &core.sparseResidency2Samples, &core.sparseResidency4Samples, &core.sparseResidency8Samples,
         &core.sparseResidency16Samples, &core.sparseResidencyAliased});
}

// A device keeps at most one present-id generation, each wait feature only
// with its id feature, and present timing only on the second generation
// with calibrated timestamps.
void correctPresentation(VexaDeviceFeatures& f, const VexaDriverFacts& facts, const VexaOptions& options) {
  // Must come before useTiming is worked out: with presentId2 cleared, timing is ruled out as
  // well, and the first generation is chosen if supported.
  if (facts.driverId == VK_DRIVER_ID_NVIDIA_PROPRIETARY && facts.driverVersion.majorVersion() < 595)
    f.khrPresentId2.presentId2 = VK_FALSE;

  VkPhysicalDevicePresentTimingFeaturesEXT& timing = f.extPresentTiming;
  const bool useTiming = options.enablePresentTiming && f.khrPresentId2.presentId2 && timing.presentTiming;
  if (useTiming) {
    clear({&f.khrPresentId.presentId, &f.khrPresentWait.presentWait});
    // Without calibrated timestamps timing is dropped, yet the device stays on the second
    // generation, because the first was cleared just above.
    if (!f.khrCalibratedTimestamps)
      clear({&timing.presentTiming, &timing.presentAtAbsoluteTime, &timing.presentAtRelativeTime});
    return;
  }

  clear({&timing.presentTiming, &timing.presentAtAbsoluteTime, &timing.presentAtRelativeTime});
  // Without timing the first generation is preferred: a device with both keeps presentId, and
  // presentWait if supported, and loses presentId2 and presentWait2.
  if (f.khrPresentId.presentId) {
    clear({&f.khrPresentId2.presentId2, &f.khrPresentWait2.presentWait2});
  } else {
    // There is no first-generation id here, so its wait goes too; the second wait stays if its id
    // does.
    f.khrPresentWait.presentWait = VK_FALSE;
    if (!f.khrPresentId2.presentId2)
      f.khrPresentWait2.presentWait2 = VK_FALSE;
  }
}

}  // namespace

void correctFeatures(VexaDeviceFeatures& f, const VexaDriverFacts& facts, const VexaOptions& options,
                     uint32_t debugFlags) {
  if (!decideDescriptorHeap(f, facts, options))
    decideDescriptorBuffer(f, facts, options);

  if (!options.enableUnifiedImageLayouts)
    f.khrUnifiedImageLayouts.unifiedImageLayouts = VK_FALSE;

  // Never enabled: the backend has no use for these vendor interfaces.
  clear({&f.nvxBinaryImport, &f.nvxImageViewHandle, &f.nvLowLatency2});

  if (facts.driverId == VK_DRIVER_ID_QUALCOMM_PROPRIETARY)
    f.extMultiDraw.multiDraw = VK_FALSE;

  correctSparse(f, facts);

  // robustImageAccess2 makes the stricter promise, so the 1.3 feature is not needed beside it.
  if (f.extRobustness2.robustImageAccess2)
    f.vk13.robustImageAccess = VK_FALSE;

  // Drivers that still report revision 2 or older of the extension are not
  // trusted with instance-rate divisors.
  if (facts.vertexAttributeDivisorVersion <= 2) {
    clear({&f.extVertexAttributeDivisor.vertexAttributeInstanceRateDivisor,
           &f.extVertexAttributeDivisor.vertexAttributeInstanceRateZeroDivisor});
  }

  // Wide lines are only drawn as rectangles; smooth lines build on both.
  if (!f.core.features.wideLines || !f.extLineRasterization.rectangularLines) {
    clear({&f.core.features.wideLines, &f.extLineRasterization.rectangularLines,
           &f.extLineRasterization.smoothLines});
  }

  if (!options.enableNvRawAccessChains)
    f.nvRawAccessChains.shaderRawAccessChains = VK_FALSE;

  correctPresentation(f, facts, options);

  if (!hasDebugFlag(debugFlags, VexaDebugFlag::Hang)) {
    clear({&f.khrDeviceFault.deviceFault, &f.khrDeviceFault.deviceFaultVendorBinary, &f.amdBufferMarker,
           &f.nvDeviceDiagnosticCheckpoints});
  }
}

}  // namespace vexa
