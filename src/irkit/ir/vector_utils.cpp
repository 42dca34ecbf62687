/*
 * Builds vectors and takes them apart through CompositeConstruct and CompositeExtract ops, with
 * shortcuts for scalar and single-component cases that spare needless ops. Wider results of
 * buildVector and swizzleVector go through buildCompositeVector, swizzleVector leaves values that
 * are not vectors to broadcastScalar, and insertComponent reads the components it keeps through
 * extractComponent. Nothing is remembered between calls; a null def stands for a component that
 * does not exist.
 */
#include "irkit/ir/vector_utils.h"

#include <algorithm>
#include <bit>

#include "irkit/ir/constant_conversion.h"

namespace irkit::ir {

namespace {

ScalarType getFirstScalarType(const Type& type) {
  return type.getStructMemberCount() ? type.getBaseType(0).getBaseType() : ScalarType::Void;
}

// A type without members counts as scalar too, so extractComponent returns such a value unchanged
// and insertComponent replaces it whole.
bool isScalarValue(const Type& type) {
  return !type.isArrayType() && type.getStructMemberCount() <= 1u
      && (!type.getStructMemberCount() || !type.getBaseType(0).isVector());
}

}

SsaDef buildCompositeVector(Builder& builder, ScalarType scalar, uint32_t count, const SsaDef* components) {
  // Keeps the size within 1 to 4: a count of 4 gives 4, 5 gives 1, and 0 gives 4 because the
  // unsigned subtraction wraps and its low two bits are 3.
  uint32_t size = ((count - 1u) & 3u) + 1u;

  Op op(OpCode::CompositeConstruct, Type(BasicType(scalar, size)));
  if (scalar != ScalarType::Void) {
    for (uint32_t i = 0; i < size; i++)
      op.addOperand(i < count ? components[i] : SsaDef());
  }
  return builder.add(std::move(op));
}

SsaDef buildVector(Builder& builder, ScalarType scalar, uint32_t count, const SsaDef* components) {
  if (!count)
    return SsaDef();
  if (count == 1u)
    return components[0];
  return buildCompositeVector(builder, scalar, count, components);
}

SsaDef broadcastScalar(Builder& builder, SsaDef value, uint8_t mask) {
  uint32_t count = uint32_t(std::popcount(mask));
  if (count < 2u)
    return value;

  ScalarType scalar = getFirstScalarType(builder.getOp(value).getType());
  // Two mask bits cover one 64-bit component: mask 0b1111 makes a vector of two, while 0b0011
  // leaves a count of 1 and returns the scalar itself.
  if (is64BitType(BasicType(scalar)))
    count >>= 1;

  uint32_t last = (count - 1u) & 3u;
  if (!last)
    return value;

  Op op(OpCode::CompositeConstruct, Type().addStructMember(BasicType(scalar, last + 1u)));
  for (uint32_t i = 0; i <= last; i++)
    op.addOperand(value);
  return builder.add(std::move(op));
}

SsaDef swizzleVector(Builder& builder, SsaDef value, uint8_t swizzle, uint8_t mask) {
  const Type& type = builder.getOp(value).getType();
  if (!type.getStructMemberCount() || !type.getBaseType(0).isVector())
    return broadcastScalar(builder, value, mask);

  if (!mask)
    return SsaDef();

  ScalarType scalar = type.getBaseType(0).getBaseType();
  util::small_vector<SsaDef, 4> components;

  for (uint32_t k = 0; k < 8u; k++) {
    if (!(mask & (1u << k)))
      continue;

    // Swizzle 0x1B with mask 0b0011 reads source 3 for k = 0 and source 2 for k = 1. From k = 4 on
    // the swizzle is shifted out entirely, so the source is 0.
    uint32_t source = (uint32_t(swizzle) >> (2u * k)) & 3u;
    SsaDef index = builder.makeConstantU32(source);
    components.push_back(builder.add(Op(OpCode::CompositeExtract, Type(scalar))
      .addOperand(value).addOperand(index)));
  }

  if (components.size() == 1u)
    return components[0];
  return buildCompositeVector(builder, scalar, components.size(), components.data());
}

SsaDef buildSwizzledVector(Builder& builder, BasicType type, const SsaDef* components, uint8_t swizzle, uint8_t mask) {
  SsaDef picks[4] = { };
  uint32_t pickCount = 0;

  // Stopping at four picks keeps the writes inside the array, whatever the mask holds.
  for (uint32_t k = 0; k < 8u && pickCount < 4u; k++) {
    if (mask & (1u << k))
      picks[pickCount++] = components[(uint32_t(swizzle) >> (2u * k)) & 3u];
  }

  if (!type.isVector())
    return picks[0];

  // Wraps to the largest value for an empty mask, whose picks are all null.
  uint32_t last = pickCount - 1u;

  Op op(OpCode::CompositeConstruct, Type().addStructMember(type));
  // Two picks a and b for a four-component type give a, b, b, b.
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    op.addOperand(picks[std::min(i, last)]);
  return builder.add(std::move(op));
}

SsaDef extractComponent(Builder& builder, SsaDef composite, uint32_t index) {
  const Op& op = builder.getOp(composite);
  if (isScalarValue(op.getType()))
    return composite;

  if (op.getOpCode() == OpCode::CompositeConstruct)
    return index < op.getOperandCount() ? op.getOperandDef(index) : SsaDef();

  Type type = op.getType().getSubType(index);
  SsaDef constant = builder.makeConstantU32(index);
  return builder.add(Op(OpCode::CompositeExtract, std::move(type))
    .addOperand(composite).addOperand(constant));
}

SsaDef insertComponent(Builder& builder, SsaDef composite, uint32_t index, SsaDef value) {
  Type type = builder.getOp(composite).getType();
  if (isScalarValue(type))
    return value;

  uint32_t count = type.getStructMemberCount() ? type.getBaseType(0).getVectorSize() : 0u;

  util::small_vector<SsaDef, 4> components;
  // An index at or past count matches no component, so the composite is rebuilt with its old
  // components and the value is dropped.
  for (uint32_t c = 0; c < count; c++)
    components.push_back(c == index ? value : extractComponent(builder, composite, c));

  Op op(OpCode::CompositeConstruct, std::move(type));
  for (SsaDef component : components)
    op.addOperand(component);
  return builder.add(std::move(op));
}

}
