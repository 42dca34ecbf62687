// Cast and ConsumeAs resolution and lowering. Retyping passes leave chains of
// reinterpretations behind; the resolve sweep collapses them without adding
// conversions, so that it can run in a loop with the vector cleanup. Only the
// late lower sweep spells a ConsumeAs out, because the SPIR-V lowering knows
// casts and conversions but not the register model behind ConsumeAs.

#include "irkit/passes/consume_as_lowering.h"

#include "irkit/ir/constant_conversion.h"

namespace irkit::ir {

namespace {

BasicType firstMember(const Type& type) {
  return type.isVoidType() ? BasicType() : type.getBaseType(0);
}

// The unsigned integer whose bits a float register holds: u32, or u64 for
// the 64-bit float.
BasicType registerBitsType(BasicType floatType) {
  ScalarType bits = floatType.getBaseType() == ScalarType::F64 ? ScalarType::U64 : ScalarType::U32;
  return BasicType(bits, floatType.getVectorSize());
}

// The 32- or 64-bit float a float value is widened to; minf10, which has no
// arithmetic form, counts as f32.
BasicType registerFloatType(BasicType floatType) {
  ScalarType wide = floatType.getBaseType() == ScalarType::F64 ? ScalarType::F64 : ScalarType::F32;
  return BasicType(wide, floatType.getVectorSize());
}

// A value conversion, between floats when the type that decides it is a
// float and between integers otherwise.
Op makeConvert(BasicType type, SsaDef value, ScalarType decidingType) {
  OpCode opCode = isFloatScalarType(decidingType) ? OpCode::ConvertFtoF : OpCode::ConvertItoI;
  return Op(opCode, Type(type)).addOperand(value);
}

Op makeConstant(BasicType type, uint64_t value) {
  Op constant(OpCode::Constant, Type(type));
  for (uint32_t i = 0; i < type.getVectorSize(); i++)
    constant.addOperand(value);
  return constant;
}

}

Op foldConsumeAsConstant(const Op& constant, BasicType target) {
  BasicType source = firstMember(constant.getType());
  ScalarType s = source.getBaseType();
  ScalarType d = target.getBaseType();

  if (source == target)
    return constant;

  if (s == ScalarType::Bool && !isFloatScalarType(d))
    return convertConstant(constant, target);

  if (d == ScalarType::Bool && isFloatScalarType(s)) {
    Op wide = convertConstant(constant, registerFloatType(source));
    return convertConstant(castConstant(wide, registerBitsType(source)), target);
  }

  if (d == ScalarType::Bool)
    return convertConstant(constant, target);

  if (s != ScalarType::Bool && source.byteSize() == target.byteSize())
    return castConstant(constant, target);

  if ((isFloatScalarType(s) && isFloatScalarType(d)) || (isIntegerScalarType(s) && isIntegerScalarType(d)))
    return convertConstant(constant, target);

  return consumeConstantAs(constant, target);
}

bool ConsumeAsLowering::runResolvePass(Builder& builder) {
  ConsumeAsLowering lowering(builder);
  return lowering.resolveAll();
}

bool ConsumeAsLowering::runLowerPass(Builder& builder) {
  ConsumeAsLowering lowering(builder);
  lowering.lowerAll();
  return lowering.resolveAll();
}

bool ConsumeAsLowering::resolveAll() {
  bool progress = false;
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    if (opCode != OpCode::Cast && opCode != OpCode::ConsumeAs) {
      def = m_builder.getNextDef(def);
      continue;
    }
    auto [changed, next] = resolveOp(def);
    progress |= changed;
    def = next;
  }
  return progress;
}

void ConsumeAsLowering::lowerAll() {
  SsaDef def = m_builder.getCodeStart();
  while (def) {
    if (m_builder.getOp(def).getOpCode() == OpCode::ConsumeAs)
      def = lowerConsumeAs(def).second;
    else
      def = m_builder.getNextDef(def);
  }
}

ConsumeAsLowering::StepResult ConsumeAsLowering::replaceBy(SsaDef def, SsaDef value) {
  return { true, m_builder.rewriteDef(def, value) };
}

ConsumeAsLowering::StepResult ConsumeAsLowering::rewriteInPlace(SsaDef def, OpCode opCode,
    BasicType type, SsaDef src) {
  m_builder.rewriteOp(def, Op(opCode, Type(type)).addOperand(src));
  return { true, m_builder.getNextDef(def) };
}

ConsumeAsLowering::StepResult ConsumeAsLowering::resolveOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  OpCode opCode = op.getOpCode();
  if (opCode != OpCode::Cast && opCode != OpCode::ConsumeAs)
    return { false, m_builder.getNextDef(def) };

  Type type = op.getType();
  SsaDef src = op.getOperandDef(0);
  const Op& srcOp = m_builder.getOp(src);

  // Types equal: the op reinterprets nothing.
  if (srcOp.getType() == type)
    return replaceBy(def, src);

  // Chain: x as B as C is x as C; the same op is visited again.
  if (srcOp.getOpCode() == opCode) {
    SsaDef inner = srcOp.getOperandDef(0);
    m_builder.rewriteOp(def, Op(opCode, type).addOperand(inner));
    if (m_builder.getUses(src).empty())
      m_builder.remove(src);
    return { true, def };
  }

  if (srcOp.getOpCode() == OpCode::Undef)
    return replaceBy(def, m_builder.add(Op(OpCode::Undef, type)));

  if (srcOp.getOpCode() == OpCode::Constant && !type.isArrayType() && type.getStructMemberCount() <= 1u) {
    BasicType target = firstMember(type);
    Op folded = opCode == OpCode::Cast ? castConstant(srcOp, target) : foldConsumeAsConstant(srcOp, target);
    return replaceBy(def, m_builder.add(std::move(folded)));
  }

  return { false, m_builder.getNextDef(def) };
}

ConsumeAsLowering::StepResult ConsumeAsLowering::lowerConsumeAs(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  SsaDef src = op.getOperandDef(0);
  const Op& srcOp = m_builder.getOp(src);
  BasicType s = firstMember(srcOp.getType());
  BasicType d = firstMember(op.getType());

  if (m_builder.getUses(def).empty())
    return { true, m_builder.remove(def) };

  if (s == d)
    return replaceBy(def, src);

  if (srcOp.getOpCode() == OpCode::Undef)
    return replaceBy(def, m_builder.add(Op(OpCode::Undef, op.getType())));

  if (srcOp.getOpCode() == OpCode::Constant)
    return replaceBy(def, m_builder.add(foldConsumeAsConstant(srcOp, d)));

  // A bool has no register form a conversion could start or end at: it
  // becomes a 1/0 select or a zero test, as constants of bool fold.
  if (s.getBaseType() == ScalarType::Bool)
    return replaceBy(def, lowerFromBool(def, src, d));

  if (d.getBaseType() == ScalarType::Bool)
    return replaceBy(def, lowerToBool(def, src, s));

  if (s.byteSize() == d.byteSize())
    return rewriteInPlace(def, OpCode::Cast, d, src);

  if (isFloatScalarType(s.getBaseType()) && isFloatScalarType(d.getBaseType()))
    return rewriteInPlace(def, OpCode::ConvertFtoF, d, src);

  if (isIntegerScalarType(s.getBaseType()) && isIntegerScalarType(d.getBaseType()))
    return rewriteInPlace(def, OpCode::ConvertItoI, d, src);

  return replaceBy(def, lowerThroughRegister(def, src, s, d));
}

SsaDef ConsumeAsLowering::lowerFromBool(SsaDef def, SsaDef src, BasicType dst) {
  bool toFloat = isFloatScalarType(dst.getBaseType());
  BasicType selected = toFloat ? registerBitsType(dst) : dst;

  SsaDef one = m_builder.add(makeConstant(selected, 1u));
  SsaDef zero = m_builder.add(makeConstant(selected, 0u));
  SsaDef v = m_builder.addBefore(def, Op::Select(Type(selected), src, one, zero));
  if (!toFloat)
    return v;

  BasicType wide = registerFloatType(dst);
  v = m_builder.addBefore(def, Op::Cast(Type(wide), v));
  if (!(wide == dst))
    v = m_builder.addBefore(def, makeConvert(dst, v, dst.getBaseType()));
  return v;
}

SsaDef ConsumeAsLowering::lowerToBool(SsaDef def, SsaDef src, BasicType srcType) {
  SsaDef v = src;
  BasicType tested = srcType;
  if (isFloatScalarType(srcType.getBaseType())) {
    BasicType wide = registerFloatType(srcType);
    if (!(wide == srcType))
      v = m_builder.addBefore(def, makeConvert(wide, v, wide.getBaseType()));
    tested = registerBitsType(srcType);
    v = m_builder.addBefore(def, Op::Cast(Type(tested), v));
  }

  SsaDef zero = m_builder.add(makeConstant(tested, 0u));
  Type result(BasicType(ScalarType::Bool, srcType.getVectorSize()));
  return m_builder.addBefore(def, Op::INe(result, v, zero));
}

SsaDef ConsumeAsLowering::lowerThroughRegister(SsaDef def, SsaDef src, BasicType srcType, BasicType dst) {
  BasicType ns = getNormalizedBasicType(srcType);
  BasicType nd = getNormalizedBasicType(dst);

  SsaDef v = src;
  if (!(ns == srcType))
    v = m_builder.addBefore(def, makeConvert(ns, v, srcType.getBaseType()));

  v = m_builder.addBefore(def, Op::Cast(Type(nd), v));

  if (!(nd == dst))
    v = m_builder.addBefore(def, makeConvert(dst, v, dst.getBaseType()));
  return v;
}

}
