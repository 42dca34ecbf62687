/*
 * Composes vectors by extracting components and feeding them to a CompositeConstruct. Choices that
 * depend on a type or a format are made while the shader is generated, so the shader itself holds
 * no branches for them. Missing input is not an error here: it travels on as a null def or a void
 * type for the caller or a later check to notice.
 */
#include "backend/builtin/builtin_vector_ops.h"

#include "backend/builtin/builtin_helpers.h"
#include "backend/memory/format_info.h"

namespace vexa {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;

// The first comparison seeds the result and later ones are ANDed to it, so a count of 2 emits two
// ULt and one BAnd.
SsaDef emitAllLessThan(Builder& builder, SsaDef a, SsaDef b, uint32_t count) {
  SsaDef result;
  for (uint32_t k = 0; k < count; k++) {
    const SsaDef ak = extractComponent(builder, a, k);
    const SsaDef bk = extractComponent(builder, b, k);
    const SsaDef less = builder.add(Op::ULt(Type(ScalarType::Bool), ak, bk));
    result = result ? builder.add(Op::BAnd(Type(ScalarType::Bool), result, less)) : less;
  }
  return result;
}

// A scalar type returns the input def itself and emits nothing.
SsaDef emitBroadcast(Builder& builder, BasicType type, SsaDef scalar) {
  if (!type.isVector())
    return scalar;
  Op construct(OpCode::CompositeConstruct, Type(type));
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    construct.addOperand(scalar);
  return builder.add(std::move(construct));
}

namespace {

// Appends the value's components as operands: extracts of a vector, the
// value itself otherwise.
void addComponents(Builder& builder, Op& construct, SsaDef value) {
  // A void value is appended as it stands. If it is the null def, findUnresolvedOperand reports
  // the construct.
  const BasicType type = getValueType(builder, value);
  if (!type.isVector() || type.isVoid()) {
    construct.addOperand(value);
    return;
  }
  for (uint32_t j = 0; j < type.getVectorSize(); j++)
    construct.addOperand(extractComponent(builder, value, j));
}

}  // namespace

SsaDef emitConcat(Builder& builder, SsaDef a, SsaDef b) {
  const Type& typeA = builder.getOp(a).getType();
  const Type& typeB = builder.getOp(b).getType();

  // The component type comes from a alone, so b must share it: two F32 components and one F32
  // scalar give a vector of three. If only a has a type, the result takes it; if a has none, the
  // result stays void.
  Type result;
  if (typeA.getStructMemberCount() && typeB.getStructMemberCount()) {
    const BasicType basicA = typeA.getBaseType(0);
    const uint32_t count = basicA.getVectorSize() + typeB.getBaseType(0).getVectorSize();
    if (!basicA.isVoid())
      result = Type(BasicType(basicA.getBaseType(), count));
  } else if (typeA.getStructMemberCount()) {
    result = Type(typeA.getBaseType(0));
  }

  Op construct(OpCode::CompositeConstruct, std::move(result));
  addComponents(builder, construct, a);
  addComponents(builder, construct, b);
  return builder.add(std::move(construct));
}

SsaDef emitFormatComponents(Builder& builder, VkFormat format, SsaDef value) {
  const VexaFormatInfo* info = findFormatInfo(format);
  if (!info)
    return SsaDef();
  // Returns a scalar, which is what a depth output takes.
  if (info->aspectMask & (VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT))
    return extractComponent(builder, value, 0);

  const BasicType type = getValueType(builder, value);
  const ScalarType scalar = type.getBaseType();

  SsaDef components[4];
  for (uint32_t i = 0; i < 4; i++) {
    // With a componentMask of 0b0011, a four-component value becomes (x, y, 0, 0) and a scalar
    // becomes (x, 0, 0, 0). Alpha is no exception: it too is filled with 0. The zero has the
    // value's own scalar type, so integer vectors stay integer.
    const bool present = !type.isVoid() && i < type.getVectorSize() && (info->componentMask & (1u << i));
    components[i] = present ? extractComponent(builder, value, i) : builder.makeConstantZero(Type(scalar));
  }
  return builder.add(Op::CompositeConstruct(Type(BasicType(scalar, 4)), components[0], components[1],
    components[2], components[3]));
}

}  // namespace vexa
