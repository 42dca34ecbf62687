// An op whose operands are all Selects on one condition is computed once on
// the true values and once on the false values, and becomes a Select of
// the two.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"

namespace irkit::ir {

namespace hoisting {

// Comparisons are settled by the range test and do not reach the switch, so FIsNan is turned down
// right there.
bool isHoistedOpCode(OpCode opCode) {
  if (ir::isInRange(opCode, OpCode::FEq, OpCode::UGe))
    return opCode != OpCode::FIsNan;
  switch (opCode) {
    case OpCode::BAnd: case OpCode::BOr: case OpCode::BEq: case OpCode::BNe:
    case OpCode::FAdd: case OpCode::FSub: case OpCode::FMul: case OpCode::FMulLegacy: case OpCode::FMad:
    case OpCode::FMadLegacy: case OpCode::FMin: case OpCode::FMax: case OpCode::FClamp: case OpCode::FPow:
    case OpCode::FPowLegacy:
    case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor: case OpCode::IShl: case OpCode::SShr: case OpCode::UShr:
    case OpCode::IAdd: case OpCode::ISub: case OpCode::IMul: case OpCode::UDiv: case OpCode::UMod:
    case OpCode::SMin: case OpCode::SMax: case OpCode::SClamp: case OpCode::UMin: case OpCode::UMax:
    case OpCode::UClamp:
      return true;
    default:
      return false;
  }
}

}

ArithmeticPass::OptimizeResult ArithmeticPass::applySelectHoistRules(SsaDef def) {
  if (!hoisting::isHoistedOpCode(m_builder.getOp(def).getOpCode()))
    return noProgress(def);
  return hoistCommonSelect(def);
}

// op(Select(c, x1, y1), Select(c, x2, y2), ...) -> Select(c, op(x1, x2, ...), op(y1, y2, ...)).
ArithmeticPass::OptimizeResult ArithmeticPass::hoistCommonSelect(SsaDef def) {
  // Copied, since the program changes below. FAdd(Select(c, 1, 2), Select(c, 3, 4)) collects
  // onTrue = FAdd(1, 3) and onFalse = FAdd(2, 4), giving Select(c, 4, 6) once both fold.
  const Op op = m_builder.getOp(def);
  Op onTrue(op.getOpCode(), op.getType());
  Op onFalse(op.getOpCode(), op.getType());
  onTrue.setFlags(op.getFlags());
  onFalse.setFlags(op.getFlags());
  // Turns false when the rewrite could leave more work than before: a Select with other users
  // stays alive beside the two new ops. A Select that serves as two operands of the op clears it
  // as well.
  bool hoist = true;
  SsaDef condition;
  // A float op that is effectively Invariant is hoisted even when its Selects have other users.
  bool sharedByFloatInvariant = rules::hasFloatScalar(op.getType()) &&
                                rules::hasOpFlag(getEffectiveFlags(op), OpFlag::Invariant);
  for (uint32_t i = 0; i < op.getOperandCount(); i++) {
    const Op& select = m_builder.getOperandOp(op, i);
    if (!rules::isOp(select, OpCode::Select))
      return noProgress(def);
    for (uint32_t j = 0; j < i; j++)
      hoist = hoist && op.getOperandDef(j) != select.getDef();
    if (!sharedByFloatInvariant && !m_builder.isOnlyUsedBy(select.getDef(), def))
      hoist = false;
    if (i == 0)
      condition = select.getOperandDef(0);
    else if (select.getOperandDef(0) != condition)
      return noProgress(def);
    onTrue.addOperand(select.getOperandDef(1));
    onFalse.addOperand(select.getOperandDef(2));
  }
  // An op without operands gets here with no condition.
  if (!condition)
    return noProgress(def);
  // With hoist false the rewrite still goes ahead if one arm consists of Constants alone, because
  // that copy can fold away.
  if (!hoist && !allOperandsConstant(onTrue) && !allOperandsConstant(onFalse))
    return noProgress(def);
  SsaDef t = m_builder.addBefore(def, std::move(onTrue));
  SsaDef f = m_builder.addBefore(def, std::move(onFalse));
  return rules::rewriteTo(m_builder, def, rules::buildOp(OpCode::Select, op.getType(), { condition, t, f }, op.getFlags()));
}

}
