/*
 * Builds Constant ops with one literal operand per flattened scalar and passes each to add, whose
 * returned def is what callers refer to.
 */
#include <bit>

#include "irkit/ir/builder.h"
#include "irkit/ir/literal.h"

namespace irkit::ir {

namespace {

Op makeScalarConstant(ScalarType type, uint64_t literal) {
  Op op(OpCode::Constant, type);
  op.addOperand(literal);
  return op;
}

}

SsaDef Builder::makeConstantZero(const Type& type) {
  Op op(OpCode::Constant, type);
  uint32_t count = type.computeFlattenedScalarCount();
  for (uint32_t i = 0; i < count; i++)
    op.addOperand(uint64_t(0));
  return add(std::move(op));
}

SsaDef Builder::makeConstantSplat(BasicType type, int32_t value) {
  Type constantType(type);
  // Converted once for the target type; each component then repeats the same literal.
  uint64_t literal = convertSignedToLiteral(constantType, value);

  Op op(OpCode::Constant, constantType);
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    op.addOperand(literal);
  return add(std::move(op));
}

SsaDef Builder::makeConstantBool(bool value) {
  return add(makeScalarConstant(ScalarType::Bool, value ? 1u : 0u));
}

SsaDef Builder::makeConstantF32(float value) {
  // The literal holds the bit pattern, not the number: 1.0f is stored as 0x3f800000.
  return add(makeScalarConstant(ScalarType::F32, std::bit_cast<uint32_t>(value)));
}

SsaDef Builder::makeConstantI32(int32_t value) {
  // Sign-extended to 64 bits, so -1 is stored as 0xffffffffffffffff, while makeConstantU32 leaves
  // the upper half zero.
  return add(makeScalarConstant(ScalarType::I32, uint64_t(int64_t(value))));
}

SsaDef Builder::makeConstantU32(uint32_t value) {
  return add(makeScalarConstant(ScalarType::U32, value));
}

}
