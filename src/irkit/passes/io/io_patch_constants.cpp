/*
 * Packs the locations of a hull shader's outputs, or of a domain shader's inputs, into one range:
 * control point values first, patch constants after them. Both stages derive the numbers from the
 * hull outputs, so they agree when they are given equal maps.
 */
#include <bit>
#include <vector>

#include "irkit/passes/io/io_pass.h"
#include "irkit/util/logger.h"

namespace irkit::ir {

namespace {

uint32_t locationsBelow(uint32_t location) {
  return (1u << (location % 32u)) - 1u;
}

}

// Every new location is computed before the first rewrite, so a shader that
// runs out of locations is left as it was.
bool IoPass::assignPatchConstantLocations(const IoMap& hullOutputs) {
  uint32_t controlPoints = 0;
  uint32_t patches = 0;
  for (IoKey key : hullOutputs.keys) {
    // Plain and patch keys can use the same location number, so they are counted in separate
    // masks; keys with other flags are left out.
    uint32_t flags = key.location & IoKey::FlagBits;
    if (flags == 0)
      controlPoints |= 1u << (key.location & 31u);
    else if (flags == IoKey::PatchBit)
      patches |= 1u << (key.location & 31u);
  }

  std::vector<std::pair<SsaDef, uint32_t>> renumbered;
  ShaderStage stage = ShaderStage(0);
  for (const Op& op : m_builder.getDeclarations()) {
    if (op.getOpCode() == OpCode::EntryPoint && op.getOperandCount()) {
      stage = ShaderStage(op.getOperand(op.getOperandCount() - 1u).getValue());
      continue;
    }
    bool selected = (op.getOpCode() == OpCode::DclInput && stage == ShaderStage::Domain)
      || (op.getOpCode() == OpCode::DclOutput && stage == ShaderStage::Hull);
    if (!selected)
      continue;
    uint32_t below = locationsBelow(uint32_t(op.getOperand(1).getValue()));
    // The rank among the used locations becomes the new number. With control points at 0 and 2 and
    // patch constants at 0 and 5, the control point value at 2 moves to 1 and the patch constant
    // at 5 moves to 2 + 1 = 3.
    uint32_t location = op.getType().isArrayType()
      ? uint32_t(std::popcount(controlPoints & below))
      : uint32_t(std::popcount(controlPoints) + std::popcount(patches & below));
    if (location >= 32u) {
      util::Logger::log(util::LogLevel::Error, "No free patch constant location found.");
      return false;
    }
    renumbered.emplace_back(op.getDef(), location);
  }

  for (auto [def, location] : renumbered) {
    Op copy = m_builder.getOp(def);
    while (copy.getOperandCount() < 2u)
      copy.addOperand(uint64_t(0));
    copy.setOperand(1, uint64_t(location));
    m_builder.rewriteOp(def, std::move(copy));
  }
  return true;
}

}
