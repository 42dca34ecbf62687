// Packed half floats: two hand-made one-half packs joined into a word become
// one two-component pack, packs get the u32 form PackHalf2x16 produces,
// and the "f32_to_f16" helper saturates finite values to the largest half
// so that they pack as 65504 instead of infinity.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir {

// Recognises pack(x, 0) | (pack(y, ...) << 16), with an optional constant mask on each pack, and
// rewrites it to pack(x, y) & mask. The shift may also be a multiplication by 65536, and the join
// an IAdd, since the halves share no bits and no carry arises, or an IBitInsert of 16 bits at bit
// 16. The checks all come before the first new op, so a refusal leaves the program as it was.
ArithmeticPass::OptimizeResult ArithmeticPass::mergePackedF16Halves(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  OpCode opCode = op.getOpCode();
  if (opCode != OpCode::IOr && opCode != OpCode::IAdd && opCode != OpCode::IBitInsert)
    return noProgress(def);
  const Type& type = op.getType();
  if (type.isArrayType() || type.getStructMemberCount() != 1 || type.getBaseType(0).isVector())
    return noProgress(def);

  SsaDef low;
  SsaDef high;
  if (opCode == OpCode::IBitInsert) {
    const Op& offset = m_builder.getOperandOp(op, 2);
    const Op& count = m_builder.getOperandOp(op, 3);
    if (offset.getOpCode() != OpCode::Constant || count.getOpCode() != OpCode::Constant ||
        !isConstantInt(offset, 16) || !isConstantInt(count, 16))
      return noProgress(def);
    low = op.getOperandDef(0);
    high = op.getOperandDef(1);
  } else {
    // The operands may come in either order: the one shifted by 16 or multiplied by 0x10000 is the
    // high half, the other the low one. Two shifts leave low null and two plain operands leave
    // high null, which the test below turns down.
    for (uint32_t i = 0; i < 2; i++) {
      const Op& part = m_builder.getOperandOp(op, i);
      const Op& amount = m_builder.getOperandOp(part, 1);
      if (part.getOpCode() == OpCode::IShl || part.getOpCode() == OpCode::IMul) {
        int32_t shift = part.getOpCode() == OpCode::IShl ? 16 : 0x10000;
        if (amount.getOpCode() == OpCode::Constant && isConstantInt(amount, shift))
          high = part.getOperandDef(0);
      } else {
        low = part.getDef();
      }
    }
  }
  if (!low || !high)
    return noProgress(def);

  // Null masks stand for all ones, made only once the rule applies.
  SsaDef lowMask;
  SsaDef highMask;
  auto unmask = [&](SsaDef& value, SsaDef& mask) {
    const Op& candidate = m_builder.getOp(value);
    if (candidate.getOpCode() == OpCode::IAnd && m_builder.getOperandOp(candidate, 1).getOpCode() == OpCode::Constant) {
      mask = candidate.getOperandDef(1);
      value = candidate.getOperandDef(0);
    }
  };
  unmask(low, lowMask);
  unmask(high, highMask);

  const Op& lowPack = m_builder.getOp(low);
  const Op& highPack = m_builder.getOp(high);
  if (lowPack.getOpCode() != OpCode::ConvertF32toPackedF16 || highPack.getOpCode() != OpCode::ConvertF32toPackedF16)
    return noProgress(def);
  const Op& a = m_builder.getOperandOp(lowPack, 0);
  const Op& b = m_builder.getOperandOp(highPack, 0);
  // The types must agree because the new vector takes the type of a and gets its second component
  // from b. Only a has to be a CompositeConstruct, as b is read with an extract.
  if (!(a.getType() == b.getType()) || a.getOpCode() != OpCode::CompositeConstruct)
    return noProgress(def);
  const Op& second = m_builder.getOperandOp(a, 1);
  if (second.getOpCode() != OpCode::Constant)
    return noProgress(def);
  // The upper half of the low word must be all zero bits, or it would mix with the high half. The
  // raw literals are tested, so -0.0 is refused too: it packs to 0x8000. The second component of b
  // needs no such test, since the shift or the insert discards it.
  for (uint32_t i = 0; i < second.getOperandCount(); i++) {
    if (second.getOperand(i).getValue())
      return noProgress(def);
  }

  Op rewritten = op;
  if (!lowMask)
    lowMask = m_builder.makeConstantU32(0xffffffffu);
  if (!highMask)
    highMask = m_builder.makeConstantU32(0xffffffffu);
  SsaDef aDef = a.getDef();
  SsaDef bDef = b.getDef();
  Type vectorType = a.getType();
  Type componentType(vectorType.getBaseType(0).getBaseType());
  SsaDef zero = m_builder.makeConstantU32(0);
  SsaDef first = m_builder.addBefore(def, Op::CompositeExtract(componentType, aDef, zero));
  SsaDef secondHalf = m_builder.addBefore(def, Op::CompositeExtract(componentType, bDef, zero));
  SsaDef vector = m_builder.addBefore(def, Op::CompositeConstruct(vectorType, first, secondHalf));
  SsaDef pack = m_builder.addBefore(def, Op::ConvertF32toPackedF16(type, vector));
  SsaDef sixteen = m_builder.makeConstantU32(16);
  // Joins the low 16 bits of both masks into one: a low mask of 0xff and no high mask give
  // 0xffff00ff.
  SsaDef mask = m_builder.addBefore(def, Op::IBitInsert(type, lowMask, highMask, sixteen, sixteen));
  Op result = Op::IAnd(type, pack, mask);
  result.setFlags(rewritten.getFlags());
  m_builder.rewriteOp(def, std::move(result));
  return OptimizeResult { .progress = true, .next = first };
}

// Packs are brought to the u32 form, and a narrower result is cut out of the word afterwards. A
// source that already holds F16 needs no rounding and is merely recast.
SsaDef ArithmeticPass::lowerConvertF32toPackedF16(SsaDef def) {
  Op op = m_builder.getOp(def);
  SsaDef next = m_builder.getNextDef(def);
  SsaDef source = op.getOperandDef(0);
  ScalarType sourceScalar = firstScalarType(m_builder.getOp(source).getType());
  ScalarType destination = firstScalarType(op.getType());
  Type word(ScalarType::U32);

  if (sourceScalar == ScalarType::F16) {
    if (destination == ScalarType::U32) {
      m_builder.rewriteOp(def, Op::Cast(word, source));
    } else {
      SsaDef first = m_builder.addBefore(def,
        Op::CompositeExtract(Type(ScalarType::F16), source, m_builder.makeConstantU32(0)));
      m_builder.rewriteOp(def, Op::Cast(Type(destination), first));
    }
    return next;
  }

  Op packed = op;
  if (m_options.f32toF16Helper) {
    packed = Op::FunctionCall(word, getF32toF16Function());
    packed.setFlags(op.getFlags());
    packed.addOperand(source);
  }
  // A u32 pack is already in its final form unless the helper is wanted.
  if (destination == ScalarType::U32) {
    if (m_options.f32toF16Helper)
      m_builder.rewriteOp(def, std::move(packed));
    return next;
  }
  packed.setType(word);
  SsaDef wordDef = m_builder.addBefore(def, std::move(packed));
  // The conversion keeps the low 16 bits, which hold the first component: (1.0, 2.0) packs to
  // 0x40003c00 and leaves 0x3c00 for a 16-bit result.
  m_builder.rewriteOp(def, Op::ConvertItoI(Type(destination), wordDef));
  return next;
}

SsaDef ArithmeticPass::getF32toF16Function() {
  if (m_f32toF16Function)
    return m_f32toF16Function;
  const Type f32(ScalarType::F32);
  const Type pair(BasicType(ScalarType::F32, 2));
  const Type u32(ScalarType::U32);
  util::small_vector<SsaDef, 4> params;
  m_f32toF16Function = beginHelperFunction(u32, { { pair, "v" } }, "f32_to_f16", params);

  auto constant = [&](uint32_t bits) { return m_builder.add(Op(OpCode::Constant, f32).addOperand(uint64_t(bits))); };
  SsaDef largest = constant(0x7f7fffffu);
  SsaDef parts[2];
  for (uint32_t i = 0; i < 2; i++) {
    SsaDef x = m_builder.add(Op::CompositeExtract(f32, params[0], m_builder.makeConstantU32(i)));
    SsaDef magnitude = m_builder.add(Op(OpCode::FAbs, f32).addOperand(x));
    // Infinity and NaN fail this test and go on unclamped, so they still pack as infinity and NaN;
    // 70000 meets it and is clamped to 65504.
    SsaDef finite = m_builder.add(Op::FLe(Type(ScalarType::Bool), magnitude, largest));
    SsaDef clamped = m_builder.add(Op(OpCode::FClamp, f32).addOperand(x).addOperand(constant(0xc77fe000u))
      .addOperand(constant(0x477fe000u)));
    parts[i] = m_builder.add(Op::Select(f32, finite, clamped, x));
  }
  SsaDef vector = m_builder.add(Op::CompositeConstruct(pair, parts[0], parts[1]));
  endHelperFunction(u32, m_builder.add(Op::ConvertF32toPackedF16(u32, vector)));
  return m_f32toF16Function;
}

}
