// Canonical operand order: a Constant goes second, and non-float operands
// are ordered by def, so that later rules match one order only and equal
// expressions look equal to common-subexpression elimination.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir {

namespace {

// The opcodes whose first two operands may trade places with no other change. FMad and FMadLegacy
// belong here because the exchange touches only the two factors and leaves the addend in third
// place. Of the comparisons just BEq and BNe are listed, since the others go through mirrored().
bool isCommutative(OpCode opCode) {
  switch (opCode) {
    case OpCode::BAnd: case OpCode::BOr: case OpCode::BEq: case OpCode::BNe:
    case OpCode::FAdd: case OpCode::FMul: case OpCode::FMulLegacy: case OpCode::FMad: case OpCode::FMadLegacy:
    case OpCode::FMin: case OpCode::FMax: case OpCode::FDot: case OpCode::FDotLegacy:
    case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor: case OpCode::IAdd: case OpCode::IAddCarry:
    case OpCode::IMul: case OpCode::SMulExtended: case OpCode::UMulExtended:
    case OpCode::SMin: case OpCode::SMax: case OpCode::UMin: case OpCode::UMax:
      return true;
    default:
      return false;
  }
}

// The comparison that holds with the operands exchanged.
OpCode mirrored(OpCode opCode) {
  switch (opCode) {
    case OpCode::FLt: return OpCode::FGt;
    case OpCode::FLe: return OpCode::FGe;
    case OpCode::FGt: return OpCode::FLt;
    case OpCode::FGe: return OpCode::FLe;
    case OpCode::SLt: return OpCode::SGt;
    case OpCode::SLe: return OpCode::SGe;
    case OpCode::SGt: return OpCode::SLt;
    case OpCode::SGe: return OpCode::SLe;
    case OpCode::ULt: return OpCode::UGt;
    case OpCode::ULe: return OpCode::UGe;
    case OpCode::UGt: return OpCode::ULt;
    case OpCode::UGe: return OpCode::ULe;
    // FEq, FNe, IEq and INe land here: they are symmetric, so the opcode stays and just the
    // operands move.
    default: return opCode;
  }
}

}

bool ArithmeticPass::shouldSwapOperands(const Op& op) const {
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);
  bool aConstant = a.getOpCode() == OpCode::Constant;
  bool bConstant = b.getOpCode() == OpCode::Constant;
  // Exactly one Constant settles the order at once, floats included: FLt(1.0, x) is swapped and
  // becomes FGt(x, 1.0).
  if (aConstant != bConstant)
    return aConstant;

  const Type& type = a.getType();
  if (type.isArrayType() || type.getStructMemberCount() > 1)
    return false;
  if (type.getStructMemberCount() == 1) {
    // Two non-constant floats, or two Constant ones, keep the order they came in.
    if (isFloatKind(type.getBaseType(0).getBaseType()))
      return false;
  }
  // The strict comparison makes the order settle: IAdd(%9, %4) turns into IAdd(%4, %9), for which
  // the answer is false. With <=, IAdd(x, x) would report progress on every visit.
  return op.getOperandDef(1).getId() < op.getOperandDef(0).getId();
}

ArithmeticPass::OptimizeResult ArithmeticPass::applyCanonicalOrderRules(SsaDef def) {
  OpCode opCode = m_builder.getOp(def).getOpCode();
  // FIsNan lies inside the comparison range but takes a single operand, so there is nothing to
  // exchange.
  if (ir::isInRange(opCode, OpCode::FEq, OpCode::UGe) && opCode != OpCode::FIsNan)
    return canonicalizeComparison(def);
  if (isCommutative(opCode))
    return canonicalizeCommutativeOp(def);
  return noProgress(def);
}

ArithmeticPass::OptimizeResult ArithmeticPass::canonicalizeComparison(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!shouldSwapOperands(op))
    return noProgress(def);
  Op swapped(mirrored(op.getOpCode()), op.getType());
  swapped.setFlags(op.getFlags());
  swapped.addOperandPair(op.getOperandDef(1), op.getOperandDef(0));
  m_builder.rewriteOp(def, std::move(swapped));
  return OptimizeResult { .progress = true, .next = def };
}

ArithmeticPass::OptimizeResult ArithmeticPass::canonicalizeCommutativeOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!shouldSwapOperands(op))
    return noProgress(def);
  // Starting from a copy keeps the flags and any operand past the second, such as the addend of
  // FMad.
  Op swapped = op;
  swapped.setOperand(0, op.getOperand(1));
  swapped.setOperand(1, op.getOperand(0));
  m_builder.rewriteOp(def, std::move(swapped));
  return OptimizeResult { .progress = true, .next = def };
}

}
