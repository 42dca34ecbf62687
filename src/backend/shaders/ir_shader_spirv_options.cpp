/*
 * Translates the create info's flag word and limits, plus the pipeline's linkage, into the options
 * of the SPIR-V builder.
 */
#include "backend/shaders/ir_shader_spirv_options.h"

#include "backend/shaders/shader.h"

namespace vexa {

irkit::spirv::SpirvBuilder::Options makeIrSpirvOptions(const VexaIrShaderCreateInfo& info,
                                                       const VexaShaderLinkage* linkage) {
  const uint32_t f = info.spirvFlags;
  irkit::spirv::SpirvBuilder::Options options;
  options.includeDebugNames = true;
  options.rawAccessChains = irFlagBit(f, 1);
  options.dualSourceBlending = linkage && linkage->dualSourceBlend;
  // The float controls take effect only with all three of their bits.
  if (irFlagBit(f, 6) && irFlagBit(f, 12) && irFlagBit(f, 18)) {
    // Flag 3 also fills the middle entry of signedZeroInfNanPreserveSupport below.
    options.floatControls2 = irFlagBit(f, 19) && irFlagBit(f, 3);
    // The outer entries can be 0, while the middle one always holds bit 2 and flag 9 raises it to
    // 3.
    options.roundingModeSupport = {(irFlagBit(f, 5) ? 2u : 0u) | (irFlagBit(f, 8) ? 1u : 0u), irFlagBit(f, 9) ? 3u : 2u,
                                   (irFlagBit(f, 7) ? 2u : 0u) | (irFlagBit(f, 10) ? 1u : 0u)};
    options.denormModeSupport = {(irFlagBit(f, 11) ? 1u : 0u) | (irFlagBit(f, 14) ? 2u : 0u), irFlagBit(f, 15) ? 3u : 1u,
                                 (irFlagBit(f, 13) ? 1u : 0u) | (irFlagBit(f, 16) ? 2u : 0u)};
  }
  // Set outside the condition above, so it applies even when the other float controls do not.
  options.signedZeroInfNanPreserveSupport = {irFlagBit(f, 2) != 0, irFlagBit(f, 3) != 0, irFlagBit(f, 4) != 0};
  // addCbvBindings passes this size and the count below to selectStorageBufferCbvs. Both places
  // must use the same values, or the records and the module could disagree on which buffers are
  // storage buffers.
  options.maxUniformBufferSize = info.maxUniformBufferSize;
  options.maxUniformBufferCount = info.spirvLimit;
  options.tessFactorLimit = 64.0f;
  return options;
}

}  // namespace vexa
