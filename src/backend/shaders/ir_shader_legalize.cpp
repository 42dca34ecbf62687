/*
 * Turns an IR shader's create info into irkit's legalization options and runs the legalizer on the
 * builder in place, raising its failure as a VexaError.
 */
#include "backend/shaders/ir_shader_legalize.h"

#include "util/error.h"
#include "util/format.h"

namespace vexa {

irkit::ir::LegalizationOptions makeLegalizationOptions(const VexaIrShaderCreateInfo& info) {
  const uint32_t f = info.flags;
  const uint32_t t = info.bufferLoweringThreshold;
  irkit::ir::LegalizationOptions options;
  options.scratch = {1, 1, 1, 1, 8, 2, 4};
  options.arithmetic = {1, irFlagBit(f, 9), 1, 1, 1, irFlagBit(f, 10), irFlagBit(f, 8), 0, irFlagBit(f, 7)};
  // Flag bit 5 drives both fields together.
  options.minPrecision = {bool(irFlagBit(f, 5)), bool(irFlagBit(f, 5))};
  options.resourceType = {true, false, false, true, true};
  // The threshold picks the buffer kinds: 16 gives false, true, true, false, while 4 gives false,
  // false, true, true. The raw value goes along as the last field.
  options.bufferKind = {t > 16, t > 4, true, t <= 4, bool(irFlagBit(f, 2)), t};
  options.scalarize = {true};
  options.sync = {0, 1, irFlagBit(f, 0), irFlagBit(f, 1)};
  // The derivative group's 16-bit value 1 covers its first two flags.
  options.derivative = {1, 0, 1};
  options.cse = {1};
  // Taken from spirvFlags, unlike the other bits here, which come from flags.
  options.descriptorPhi = {irFlagBit(info.spirvFlags, 20)};
  return options;
}

void legalizeIrShader(irkit::ir::Builder& builder, const VexaIrShaderCreateInfo& info, const std::string& name) {
  if (!irkit::ir::legalize(builder, makeLegalizationOptions(info)))
    throw VexaError(str::format(name, ": Failed to legalize shader"));
}

}  // namespace vexa
