// Retyping of one op and conversion of one value for type propagation. A
// retyped op keeps working for its old users through a ConsumeAs back to the
// old type, and conversions of one value gather right after its definition
// (after all phis of its block), where an equal one is found again.

#include "irkit/passes/consume_as_lowering.h"
#include "irkit/passes/type_propagation_pass.h"
#include "irkit/passes/type_propagation_values.h"

namespace irkit::ir {

SsaDef TypePropagationPass::retypeOp(SsaDef def, BasicType a) {
  Op old = m_builder.getOp(def);
  Op twin(old.getOpCode(), Type(a));
  twin.setFlags(old.getFlags());

  uint32_t references = old.getFirstLiteralOperandIndex();
  for (uint32_t i = 0; i < references; i++) {
    SsaDef input = old.getOperandDef(i);
    bool convertible = isConvertibleValue(m_builder.getOp(input).getType());
    twin.addOperand(convertible ? convertValue(input, a) : input);
  }
  for (uint32_t i = references; i < old.getOperandCount(); i++)
    twin.addOperand(old.getOperand(i));

  SsaDef result = m_builder.addAfter(def, std::move(twin));

  BasicType oldType = old.getType().isVoidType() ? BasicType() : old.getType().getBaseType(0);
  m_builder.rewriteDef(def, convertValue(result, oldType));
  return result;
}

SsaDef TypePropagationPass::convertValue(SsaDef value, BasicType b) {
  const Op& op = m_builder.getOp(value);
  Type target(b);
  if (op.getType() == target)
    return value;

  if (op.getOpCode() == OpCode::Undef)
    return m_builder.add(Op(OpCode::Undef, target));

  if (op.getOpCode() == OpCode::Constant)
    return m_builder.add(foldConsumeAsConstant(op, b));

  SsaDef next = m_builder.getNextDef(value);
  while (next && m_builder.getOp(next).getOpCode() == OpCode::Phi)
    next = m_builder.getNextDef(next);

  for (; next && m_builder.getOp(next).getOpCode() == OpCode::ConsumeAs; next = m_builder.getNextDef(next)) {
    const Op& conversion = m_builder.getOp(next);
    if (conversion.getOperandDef(0) == value && !conversion.getType().isVoidType()
     && conversion.getType().getBaseType(0) == b)
      return next;
  }

  return m_builder.addBefore(next, Op::ConsumeAs(target, value));
}

}
