// Minimum-precision lowering. The front end types values "at least 16 bits";
// SPIR-V knows only sized types, so each becomes a 16-bit type where the
// device runs those and a 32-bit type otherwise. Conversions that the
// mapping turns into same-type conversions go: SPIR-V rejects an OpFConvert
// between equal widths.

#include "irkit/passes/min_precision_pass.h"

#include <bit>

#include "irkit/ir/literal.h"
#include "irkit/util/half.h"

namespace irkit::ir {

// Walks the whole program once to give each op its mapped type, then walks the code again to drop
// conversions whose two sides ended up alike. Each step of the first walk returns the def to
// continue with, because constants and undefs are replaced by a new op while other ops are changed
// in place. Types go from mapType through mapBasicType to mapScalarType; convertLiteral makes the
// same choice from the options for literals, so the two must change together.
void MinPrecisionPass::runPass(Builder& builder, const Options& options) {
  MinPrecisionPass pass(builder, options);
  pass.run();
}

void MinPrecisionPass::run() {
  SsaDef def = m_builder.getFirstDef();
  while (def) {
    switch (m_builder.getOp(def).getOpCode()) {
      case OpCode::Constant: def = rewriteConstant(m_builder, def); break;
      case OpCode::Undef: def = rewriteUndef(m_builder, def); break;
      default: def = retypeOp(m_builder, def); break;
    }
  }
  // Has to wait for the full walk, since it compares operand and result types and both must be
  // mapped. With enableFloat16 off, a conversion from f32 to minf16 is f32 to f32 by now.
  removeIdentityConversions();
}

SsaDef MinPrecisionPass::rewriteConstant(Builder& builder, SsaDef def) {
  const Op& op = builder.getOp(def);
  const Type& type = op.getType();
  Type mapped = mapType(type);
  if (mapped == type)
    return builder.getNextDef(def);

  Op constant(OpCode::Constant, mapped);
  // There is one operand per scalar, however nested the type. Each is converted by its old scalar
  // type, since the mapped type no longer shows which literals were minimum precision.
  uint32_t count = type.computeFlattenedScalarCount();
  for (uint32_t i = 0; i < count; i++)
    constant.addOperand(convertLiteral(op.getOperand(i).getValue(), type.resolveFlattenedScalarType(i)));

  return builder.rewriteDef(def, builder.add(std::move(constant)));
}

SsaDef MinPrecisionPass::rewriteUndef(Builder& builder, SsaDef def) {
  const Type& type = builder.getOp(def).getType();
  Type mapped = mapType(type);
  if (mapped == type)
    return builder.getNextDef(def);
  return builder.rewriteDef(def, builder.add(Op(OpCode::Undef, mapped)));
}

SsaDef MinPrecisionPass::retypeOp(Builder& builder, SsaDef def) {
  Op op = builder.getOp(def);
  Type mapped = mapType(op.getType());
  if (!(mapped == op.getType())) {
    op.setType(std::move(mapped));
    builder.rewriteOp(def, std::move(op));
  }
  return builder.getNextDef(def);
}

void MinPrecisionPass::removeIdentityConversions() {
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    const Op& op = m_builder.getOp(def);
    // The mapping can merge types: minf16 to minf10 goes under either setting, while mini16 to
    // minu16 stays, as signed and unsigned remain different.
    bool isConversion = op.getOpCode() == OpCode::ConvertFtoF || op.getOpCode() == OpCode::ConvertItoI;
    SsaDef operand = op.getOperandDef(0);
    if (isConversion && operand && m_builder.getOp(operand).getType() == op.getType())
      def = m_builder.rewriteDef(def, operand);
    else
      def = m_builder.getNextDef(def);
  }
}

Type MinPrecisionPass::mapType(const Type& type) const {
  Type result;
  for (uint32_t i = 0; i < type.getStructMemberCount(); i++)
    result.addStructMember(mapBasicType(type.getBaseType(i)));
  for (uint32_t i = 0; i < type.getDimensionCount(); i++)
    result.addArrayDimension(type.getArraySize(i));
  return result;
}

BasicType MinPrecisionPass::mapBasicType(BasicType type) const {
  if (type.isVoid())
    return type;
  return BasicType(mapScalarType(type.getBaseType()), type.getVectorSize());
}

ScalarType MinPrecisionPass::mapScalarType(ScalarType type) const {
  switch (type) {
    case ScalarType::MinI16: return m_options.enableInt16 ? ScalarType::I16 : ScalarType::I32;
    case ScalarType::MinU16: return m_options.enableInt16 ? ScalarType::U16 : ScalarType::U32;
    case ScalarType::MinF16:
    case ScalarType::MinF10: return m_options.enableFloat16 ? ScalarType::F16 : ScalarType::F32;
    default: return type;
  }
}

// Minimum-precision float literals are held as f32 bits, so the 32-bit case keeps them as they
// are. With enableFloat16, 1.0 goes from 0x3f800000 to 0x3c00; with enableInt16, a minu16 literal
// 0x12345 is cut to 0x2345.
uint64_t MinPrecisionPass::convertLiteral(uint64_t literal, ScalarType oldType) const {
  switch (oldType) {
    case ScalarType::MinI16:
      return m_options.enableInt16 ? signExtend(literal, 16) : literal;
    case ScalarType::MinU16:
      return m_options.enableInt16 ? literal & 0xffffu : literal;
    case ScalarType::MinF16:
    case ScalarType::MinF10:
      return m_options.enableFloat16 ? util::f32tof16(std::bit_cast<float>(uint32_t(literal))) : literal;
    default:
      return literal;
  }
}

}
