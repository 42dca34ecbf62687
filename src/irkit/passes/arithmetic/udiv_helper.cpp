// Unsigned division and remainder by zero are undefined in SPIR-V but give
// all ones in the shader model: constant divisors are decided here, other
// divisions call an "udiv_" helper that branches around a zero divisor.

#include <sstream>

#include "irkit/passes/arithmetic/arithmetic_pass.h"

namespace irkit::ir {

SsaDef ArithmeticPass::lowerUDivUMod(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  const Op& divisor = m_builder.getOperandOp(op, 1);
  uint32_t resultComponent = op.getOpCode() == OpCode::UDiv ? 0 : 1;

  if (divisor.getOpCode() == OpCode::Constant) {
    uint32_t zeros = 0;
    for (uint32_t i = 0; i < divisor.getOperandCount(); i++)
      zeros += divisor.getOperand(i).getValue() ? 0 : 1;
    if (divisor.getOperandCount() && !zeros)
      return m_builder.getNextDef(def);
    // Mixed vector divisors fall through to the helper, component by
    // component: deciding them by the first literal would leave a division
    // by zero in the others.
    if (zeros == divisor.getOperandCount()) {
      BasicType type = op.getType().isVoidType() ? BasicType() : op.getType().getBaseType(0);
      return m_builder.rewriteDef(def, m_builder.makeConstantSplat(type, -1));
    }
  }

  ScalarType scalar = op.getType().isVoidType() ? ScalarType::Void : op.getType().getBaseType(0).getBaseType();
  SsaDef function = getUdivFunction(scalar);
  OpFlag flags = m_builder.getOp(def).getFlags();
  return rewriteAsCall(def, function, Type(BasicType(scalar, 2)), 2, resultComponent, flags);
}

SsaDef ArithmeticPass::getUdivFunction(ScalarType type) {
  for (const ScalarTypeEntry& entry : m_udivFunctions) {
    if (entry.type == type)
      return entry.function;
  }
  m_udivFunctions.push_back(ScalarTypeEntry { .type = type, .function = SsaDef() });
  uint32_t entryIndex = m_udivFunctions.size() - 1;

  std::ostringstream name;
  name << "udiv_" << type;
  Type pair(BasicType(type, 2));
  util::small_vector<SsaDef, 4> params;
  SsaDef function = beginHelperFunction(pair, { { Type(type), "a" }, { Type(type), "b" } }, name.str(), params);
  m_udivFunctions[entryIndex].function = function;
  SsaDef entryLabel = m_builder.getNextDef(function);

  SsaDef zero = m_builder.makeConstantZero(Type(type));
  SsaDef nonZero = m_builder.add(Op::INe(Type(ScalarType::Bool), params[1], zero));

  SsaDef divide = m_builder.add(Op::Label());
  Op remainder(OpCode::UMod, Type(type));
  remainder.addOperandPair(params[0], params[1]);
  SsaDef r = m_builder.add(std::move(remainder));
  Op quotient(OpCode::UDiv, Type(type));
  quotient.addOperandPair(params[0], params[1]);
  SsaDef q = m_builder.add(std::move(quotient));
  SsaDef result = m_builder.add(Op::CompositeConstruct(pair, q, r));
  m_builder.add(Op::Return(pair, result));

  SsaDef byZero = m_builder.add(Op::Label());
  m_builder.add(Op::Return(pair, m_builder.makeConstantSplat(BasicType(type, 2), -1)));

  SsaDef merge = m_builder.add(Op::Label());
  m_builder.add(Op::Unreachable());
  m_builder.add(Op::FunctionEnd());

  m_builder.addBefore(divide, Op::BranchConditional(nonZero, divide, byZero));
  Op header(OpCode::Label, Type());
  header.addOperand(merge).addOperand(uint64_t(Construct::StructuredSelection));
  m_builder.rewriteOp(entryLabel, std::move(header));
  return function;
}

}
