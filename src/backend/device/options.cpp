/*
 * Fills the settings record from the option store in one pass through the constructor. A new
 * setting needs a member with a default in the struct and a line here; without the line it
 * silently keeps that default. The defaulted comparison operator picks up new members by itself.
 */
#include "backend/device/options.h"

#include <algorithm>

namespace vexa {

// The default member initializers run before this body, so each member already holds its default
// when it is passed as the fallback. The order of the lines differs from the declaration order
// without effect, since no line reads another line's member.
VexaOptions::VexaOptions(const Config& config) {
  // Each key is read once, in a fixed order, with the member's own default
  // as the fallback.
  enableDebugUtils = config.getOption("vexa.enableDebugUtils", enableDebugUtils);
  enableMemoryDefrag = config.getOption("vexa.enableMemoryDefrag", enableMemoryDefrag);
  numCompilerThreads = config.getOption("vexa.numCompilerThreads", numCompilerThreads);
  enableGraphicsPipelineLibrary = config.getOption("vexa.enableGraphicsPipelineLibrary", enableGraphicsPipelineLibrary);
  enableDescriptorHeap = config.getOption("vexa.enableDescriptorHeap", enableDescriptorHeap);
  enableDescriptorBuffer = config.getOption("vexa.enableDescriptorBuffer", enableDescriptorBuffer);
  enableDescriptorUpdateTemplates =
      config.getOption("vexa.enableDescriptorUpdateTemplates", enableDescriptorUpdateTemplates);
  enableUnifiedImageLayouts = config.getOption("vexa.enableUnifiedImageLayouts", enableUnifiedImageLayouts);
  enableImplicitResolves = config.getOption("vexa.enableImplicitResolves", enableImplicitResolves);
  enableNvRawAccessChains = config.getOption("vexa.enableNvRawAccessChains", enableNvRawAccessChains);
  enableNvCudaInterop = config.getOption("vexa.enableNvCudaInterop", enableNvCudaInterop);
  enablePresentTiming = config.getOption("vexa.enablePresentTiming", enablePresentTiming);
  trackPipelineLifetime = config.getOption("vexa.trackPipelineLifetime", trackPipelineLifetime);
  useRawSsbo = config.getOption("vexa.useRawSsbo", useRawSsbo);
  // The type is spelled out because the literal fallback is not itself a std::string.
  hud = config.getOption<std::string>("vexa.hud", "");
  tearFree = config.getOption("vexa.tearFree", tearFree);
  latencySleep = config.getOption("vexa.latencySleep", latencySleep);
  latencyTolerance = config.getOption("vexa.latencyTolerance", latencyTolerance);
  disableNvLowLatency2 = config.getOption("vexa.disableNvLowLatency2", disableNvLowLatency2);
  hideIntegratedGraphics = config.getOption("vexa.hideIntegratedGraphics", hideIntegratedGraphics);
  zeroMappedMemory = config.getOption("vexa.zeroMappedMemory", zeroMappedMemory);
  allowFse = config.getOption("vexa.allowFse", allowFse);
  deviceFilter = config.getOption<std::string>("vexa.deviceFilter", "");
  // Auto leaves the choice to getShaderOptions(), which goes by driver and architecture; True or
  // False overrides that check.
  lowerSinCos = config.getOption("vexa.lowerSinCos", lowerSinCos);
  tilerMode = config.getOption("vexa.tilerMode", tilerMode);

  // Mebibytes in the key; the product of a non-negative 32-bit value and
  // 2^20 always fits 64 bits.
  const int32_t budgetMiB = config.getOption<int32_t>("vexa.maxMemoryBudget", 0);
  // The clamp comes before the cast, or -1 would turn into a huge unsigned budget instead of 0.
  // The cast comes before the shift, so 4096 MiB becomes 4294967296 bytes, which 32 bits could not
  // hold.
  maxMemoryBudget = uint64_t(std::max(budgetMiB, 0)) << 20;
}

}  // namespace vexa
