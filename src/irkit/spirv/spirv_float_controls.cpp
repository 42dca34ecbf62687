// Floating-point modes: SetFpMode as execution modes, and the decorations of
// float results whose guarantees differ from their width's default.

#include "irkit/spirv/spirv_builder.h"

#include <optional>

#include "irkit/spirv/spirv_rules.h"
#include "irkit/spirv/spirv_words.h"

namespace irkit::spirv {

namespace {

// The three promises that a result is not NaN, not infinite and does not depend on the sign of
// zero.
constexpr ir::OpFlag FastMathGuarantees = ir::OpFlag::NoNan | ir::OpFlag::NoInf | ir::OpFlag::NoSz;

// Index of a float width in the per-width options and defaults.
std::optional<uint32_t> getFloatWidthIndex(ir::ScalarType type) {
  switch (type) {
    case ir::ScalarType::F16: return 0u;
    case ir::ScalarType::F32: return 1u;
    case ir::ScalarType::F64: return 2u;
    default: return std::nullopt;
  }
}

ir::ScalarType getFirstScalar(const ir::Type& type) {
  return type.isVoidType() ? ir::ScalarType::Void : type.getBaseType(0).getBaseType();
}

// Accepts scalars and vectors of float, including the minimum-precision kinds that
// getFloatWidthIndex has no index for. Arrays and structs with several members do not count as
// float inputs.
bool isFloatOperandType(const ir::Type& type) {
  if (type.isArrayType() || type.getStructMemberCount() != 1)
    return false;

  switch (type.getBaseType(0).getBaseType()) {
    case ir::ScalarType::F16:
    case ir::ScalarType::F32:
    case ir::ScalarType::F64:
    case ir::ScalarType::MinF16:
    case ir::ScalarType::MinF10:
      return true;
    default:
      return false;
  }
}

}

// Stores the flags as the defaults of one float width and turns the rounding, denorm and
// special-value settings into execution modes for that width.
void SpirvBuilder::emitSetFpMode(const ir::Op& op) {
  ir::ScalarType type = getFirstScalar(op.getType());
  std::optional<uint32_t> width = getFloatWidthIndex(type);
  if (!width)
    fail("Floating-point mode for non-float type ", type);

  // Index 0, 1 or 2 becomes 16, 32 or 64, the width literal that these execution modes take.
  uint32_t bits = 16u << *width;
  ir::OpFlag flags = op.getFlags();
  m_fpModeFlags[*width] = flags;

  if (op.getOperandCount() > 1u) {
    auto round = uint32_t(op.getOperand(1).getValue());
    // A mode the options do not list as supported is skipped without an error, and so is 0. The
    // fail below is for a value that shares a bit with the supported set but is neither of the two
    // known modes.
    if (round & m_options.roundingModeSupport[*width]) {
      if (round == uint32_t(ir::RoundMode::Zero)) {
        enableCapability(spv::Capability::RoundingModeRTZ);
        emitExecutionModeLiteral(spv::ExecutionMode::RoundingModeRTZ, bits);
      } else if (round == uint32_t(ir::RoundMode::NearestEven)) {
        enableCapability(spv::Capability::RoundingModeRTE);
        emitExecutionModeLiteral(spv::ExecutionMode::RoundingModeRTE, bits);
      } else {
        fail("Unsupported rounding mode ", round);
      }
    }
  }

  if (op.getOperandCount() > 2u) {
    auto denorm = uint32_t(op.getOperand(2).getValue());
    if (denorm & m_options.denormModeSupport[*width]) {
      if (denorm == uint32_t(ir::DenormMode::Flush)) {
        enableCapability(spv::Capability::DenormFlushToZero);
        emitExecutionModeLiteral(spv::ExecutionMode::DenormFlushToZero, bits);
      } else if (denorm == uint32_t(ir::DenormMode::Preserve)) {
        enableCapability(spv::Capability::DenormPreserve);
        emitExecutionModeLiteral(spv::ExecutionMode::DenormPreserve, bits);
      } else {
        fail("Unsupported denorm mode ", denorm);
      }
    }
  }

  // FPFastMathDefault states the special-value rules for the type itself. The return below keeps
  // SignedZeroInfNanPreserve from being emitted beside it.
  if (m_options.floatControls2) {
    enableCapability(spv::Capability::FloatControls2);
    if (!m_entryPointFunctionId)
      fail("Execution mode before the EntryPoint");

    uint32_t typeId = getTypeId(type);
    uint32_t modeId = getConstantU32Id(getFpFastMathMode(flags));
    pushInstruction(m_executionModes, spv::Op::OpExecutionModeId, m_entryPointFunctionId,
      spv::ExecutionMode::FPFastMathDefault, typeId, modeId);
    return;
  }

  // All three guarantees are needed to skip the mode: NoNan and NoInf without NoSz still asks for
  // preservation.
  bool ignoresSpecialValues = (flags & FastMathGuarantees) == FastMathGuarantees;
  if (!ignoresSpecialValues && m_options.signedZeroInfNanPreserveSupport[*width]) {
    enableCapability(spv::Capability::SignedZeroInfNanPreserve);
    emitExecutionModeLiteral(spv::ExecutionMode::SignedZeroInfNanPreserve, bits);
  }
}

// Works out the flags that hold for one result and decorates id where they call for it. Without
// floatControls2 the only possible decoration is NoContraction.
void SpirvBuilder::decorateFloatMode(const ir::Op& op, uint32_t id, uint32_t extraFastMathBits) {
  // A comparison takes the mode of the floats it compares.
  ir::ScalarType type = getFirstScalar(op.getType());
  bool isComparison = type == ir::ScalarType::Bool;
  if (isComparison)
    type = getFirstScalar(m_builder.getOperandOp(op, 0).getType());

  std::optional<uint32_t> width = getFloatWidthIndex(type);
  // Types without a width index, such as the minimum-precision floats, have no defaults.
  ir::OpFlag defaults = width ? m_fpModeFlags[*width] : ir::OpFlag(0);
  ir::OpFlag flags = isComparison ? defaults : op.getFlags();

  // A guarantee about the result only holds if every float input has it.
  if (hasAnyFlag(flags, FastMathGuarantees)) {
    // The mask keeps flags outside the three guarantees. If the op has NoNan and NoInf but one
    // input has only NoInf, NoNan is dropped and NoInf stays. Literal operands are not defs, so
    // the loop stops before them.
    for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
      const ir::Op& operand = m_builder.getOperandOp(op, i);
      if (isFloatOperandType(operand.getType()))
        flags &= operand.getFlags() | ~FastMathGuarantees;
    }
  }

  bool precise = hasAnyFlag(flags | defaults, ir::OpFlag::Precise);

  if (!m_options.floatControls2) {
    if (precise)
      addDecoration(id, spv::Decoration::NoContraction);
    return;
  }

  // A Precise op uses its own flags alone, so the width's defaults cannot relax it.
  ir::OpFlag effective = hasAnyFlag(flags, ir::OpFlag::Precise) ? flags : flags | defaults;
  uint32_t mode = getFpFastMathMode(effective) | extraFastMathBits;

  // The width's FPFastMathDefault already says what matches it.
  if (mode != getFpFastMathMode(defaults)) {
    enableCapability(spv::Capability::FloatControls2);
    addDecoration(id, spv::Decoration::FPFastMathMode, mode);
  }
}

// Lets callers pass any op: those that isFloatModeOp rejects get no decoration.
void SpirvBuilder::decorateFloatModeIfApplicable(const ir::Op& op, uint32_t id, uint32_t extraFastMathBits) {
  if (isFloatModeOp(op))
    decorateFloatMode(op, id, extraFastMathBits);
}

}
