/*
 * Walks a rule list in order and stops at the first rule that reports progress, since def may have
 * changed by then, and supplies the small op queries and the op construction that the rules share.
 */
#include "irkit/passes/arithmetic/rule_helpers.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir::rules {

Result applyFirst(ArithmeticPass& pass, SsaDef def, std::span<const Rule> rules) {
  for (Rule rule : rules) {
    Result result = rule(pass, def);
    if (result.progress)
      return result;
  }
  return noMatch();
}

OperandView viewOf(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  const Op& op = builder.getOp(def);
  return OperandView { builder, op, builder.getOperandOp(op, 0), builder.getOperandOp(op, 1), builder.getOperandOp(op, 2) };
}

Op buildOp(OpCode opCode, const Type& type, std::initializer_list<SsaDef> operands, OpFlag flags) {
  Op op(opCode, type);
  op.setFlags(flags);
  for (SsaDef operand : operands)
    op.addOperand(operand);
  return op;
}

// The member count is tested first, so a Type without members answers false before its first
// member is read.
bool hasFloatScalar(const Type& type) {
  return type.getStructMemberCount() != 0 && isFloatKind(type.getBaseType(0).getBaseType());
}

bool isTrueConstant(const Op& op) {
  return op.getOperandCount() != 0 && op.getOperand(0).getValue() != 0;
}

}
