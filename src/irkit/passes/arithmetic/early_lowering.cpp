// Early lowering: multiply-adds split and fused again where precision
// allows, clamps into max and min, unsigned division guarded against a zero
// divisor, sine and cosine through one helper, and the geometry input
// vertex count as a constant.

#include "irkit/passes/arithmetic/arithmetic_pass.h"

namespace irkit::ir {

namespace {

// Goes over the code three times: to split multiply-adds, to fuse multiplies with adds, and to
// hand the other ops to their lowerings by opcode. The loops do not advance by themselves after a
// lowering, so each one must return the op to go on with. The last walk starts at the very first
// op instead of the code start, because SetGsInputPrimitive has to set m_gsInputVertexCount before
// lowerInputLoad turns it into a constant.
uint32_t vertexCountOf(const Op& op) {
  uint32_t index = op.getFirstLiteralOperandIndex();
  if (index >= op.getOperandCount())
    return 1;
  uint32_t primitive = uint32_t(op.getOperand(index).getValue());
  static const uint32_t counts[] = { 1, 2, 4, 3, 6 };
  // Values from 5 up are taken as patches, whose count is the distance from PrimitivePatchBase:
  // PrimitivePatchBase + 4 gives 4.
  return primitive < 5 ? counts[primitive] : primitive - PrimitivePatchBase;
}

}

void ArithmeticPass::lowerEarly() {
  // Splitting has to come first. It exposes products and sums that fusing can pair anew, and run
  // afterwards it would break up the multiply-adds just made.
  splitFMads();
  fuseMulAdds();

  SsaDef def = m_builder.getFirstDef();
  while (def) {
    const Op& op = m_builder.getOp(def);
    switch (op.getOpCode()) {
      case OpCode::SetGsInputPrimitive:
        m_gsInputVertexCount = vertexCountOf(op);
        def = m_builder.getNextDef(def);
        break;
      case OpCode::InputLoad:
        def = lowerInputLoad(def);
        break;
      case OpCode::FClamp:
      case OpCode::SClamp:
      case OpCode::UClamp:
        def = lowerClamp(def);
        break;
      case OpCode::FSin:
      case OpCode::FCos:
        def = m_options.sinCosHelper ? lowerSinCos(def) : m_builder.getNextDef(def);
        break;
      case OpCode::UDiv:
      case OpCode::UMod:
        def = lowerUDivUMod(def);
        break;
      default:
        def = m_builder.getNextDef(def);
        break;
    }
  }
}

void ArithmeticPass::splitFMads() {
  for (SsaDef def = m_builder.getCodeStart(); def; ) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    def = opCode == OpCode::FMad || opCode == OpCode::FMadLegacy ? splitFMad(def) : m_builder.getNextDef(def);
  }
}

void ArithmeticPass::fuseMulAdds() {
  for (SsaDef def = m_builder.getCodeStart(); def; ) {
    OpCode opCode = m_builder.getOp(def).getOpCode();
    def = opCode == OpCode::FAdd || opCode == OpCode::FSub ? fuseMulAdd(def) : m_builder.getNextDef(def);
  }
}

SsaDef ArithmeticPass::splitFMad(SsaDef def) {
  Op op = m_builder.getOp(def);
  // A precise multiply-add stays whole, since separate ops may round the product before the
  // addition and so change the result.
  if (hasAnyFlag(getEffectiveFlags(op), OpFlag::Precise))
    return m_builder.getNextDef(def);
  Op product(op.getOpCode() == OpCode::FMad ? OpCode::FMul : OpCode::FMulLegacy, op.getType());
  product.setFlags(op.getFlags());
  product.addOperandPair(op.getOperandDef(0), op.getOperandDef(1));
  SsaDef productDef = m_builder.addBefore(def, std::move(product));

  // The sum is a plain FAdd even for FMadLegacy. The product alone carries the legacy behaviour,
  // and fuseMulAdd chooses between FMad and FMadLegacy by the product's opcode.
  Op sum(OpCode::FAdd, op.getType());
  sum.setFlags(op.getFlags());
  sum.addOperandPair(productDef, op.getOperandDef(2));
  m_builder.rewriteOp(def, std::move(sum));
  return m_builder.getNextDef(def);
}

// Turns an add or subtract with a multiply operand into one multiply-add, rewritten in place so
// that users of def need no change. If both operands qualify, the first is fused and the other
// stays as the addend.
SsaDef ArithmeticPass::fuseMulAdd(SsaDef def) {
  Op op = m_builder.getOp(def);
  SsaDef next = m_builder.getNextDef(def);
  OpFlag flags = getEffectiveFlags(op);
  if (hasAnyFlag(flags, OpFlag::Precise))
    return next;

  std::optional<uint32_t> fused;
  for (uint32_t i = 0; i < 2 && !fused; i++) {
    const Op& m = m_builder.getOperandOp(op, i);
    if (m.getOpCode() != OpCode::FMul && m.getOpCode() != OpCode::FMulLegacy)
      continue;
    // A precise multiply met here ends the attempt, even when the other operand is a multiply that
    // could be fused.
    if (hasAnyFlag(getEffectiveFlags(m), OpFlag::Precise))
      return next;
    bool onlyHere = true;
    for (SsaDef use : m_builder.getUses(m.getDef()))
      onlyHere = onlyHere && (use == def || m_builder.getOp(use).isDeclarative());
    // A product with other users would be computed a second time inside the multiply-add, so it
    // normally stays separate. An invariant sum fuses regardless, which keeps the choice
    // independent of what else a shader does with the product.
    if (hasAnyFlag(flags, OpFlag::Invariant) || onlyHere)
      fused = i;
  }
  if (!fused)
    return next;

  const Op& m = m_builder.getOperandOp(op, *fused);
  SsaDef m0 = m.getOperandDef(0);
  SsaDef m1 = m.getOperandDef(1);
  SsaDef o = op.getOperandDef(1 - *fused);
  OpCode fusedOpCode = m.getOpCode() == OpCode::FMul ? OpCode::FMad : OpCode::FMadLegacy;

  // a * b - c becomes a * b + (-c).
  if (op.getOpCode() == OpCode::FSub && *fused == 0) {
    o = m_builder.addBefore(def, Op::FNeg(m_builder.getOp(o).getType(), o));
  } else if (op.getOpCode() == OpCode::FSub) {
    // c - a * b becomes (-a) * b + c. A negation already on a factor is dropped instead of adding
    // another: 10 - (-2) * 3 becomes 2 * 3 + 10, both 16.
    if (m_builder.getOp(m0).getOpCode() == OpCode::FNeg)
      m0 = m_builder.getOp(m0).getOperandDef(0);
    else if (m_builder.getOp(m1).getOpCode() == OpCode::FNeg)
      m1 = m_builder.getOp(m1).getOperandDef(0);
    else
      m0 = m_builder.addBefore(def, Op::FNeg(m_builder.getOp(m0).getType(), m0));
  }

  Op mad(fusedOpCode, op.getType());
  mad.setFlags(op.getFlags());
  mad.addOperand(m0).addOperand(m1).addOperand(o);
  m_builder.rewriteOp(def, std::move(mad));

  // Folding the operands gives an FNeg just placed on a constant the chance to become a constant
  // itself. Each operand is read from def again, as folding may replace it.
  for (uint32_t i = 0; i < 3; i++)
    applyConstantFoldRules(m_builder.getOp(def).getOperandDef(i));
  return m_builder.getNextDef(def);
}

SsaDef ArithmeticPass::lowerInputLoad(SsaDef def) {
  if (!m_options.gsVertexCountConstant || getInputBuiltIn(m_builder, m_builder.getOp(def)) != BuiltIn::GsVertexCountIn)
    return m_builder.getNextDef(def);
  return m_builder.rewriteDef(def, m_builder.makeConstantU32(m_gsInputVertexCount));
}

// The maximum is taken first, so the upper bound wins when the bounds cross: 5 with bounds 8 and 3
// gives 8, then 3. The value goes first and the bound second, the order in which foldMinMaxToClamp
// looks for a constant lower bound.
SsaDef ArithmeticPass::lowerClamp(SsaDef def) {
  Op op = m_builder.getOp(def);
  OpCode maxOpCode = OpCode::FMax;
  OpCode minOpCode = OpCode::FMin;
  if (op.getOpCode() == OpCode::SClamp) {
    maxOpCode = OpCode::SMax;
    minOpCode = OpCode::SMin;
  } else if (op.getOpCode() == OpCode::UClamp) {
    maxOpCode = OpCode::UMax;
    minOpCode = OpCode::UMin;
  }
  Op max(maxOpCode, op.getType());
  max.setFlags(op.getFlags());
  max.addOperandPair(op.getOperandDef(0), op.getOperandDef(1));
  SsaDef maxDef = m_builder.addBefore(def, std::move(max));

  Op min(minOpCode, op.getType());
  min.setFlags(op.getFlags());
  min.addOperandPair(maxDef, op.getOperandDef(2));
  m_builder.rewriteOp(def, std::move(min));
  return m_builder.getNextDef(def);
}

}
