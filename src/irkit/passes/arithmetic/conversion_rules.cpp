// Conversions of conversions, extracts of constructs, unpacking of one
// isolated half float, and Casts hoisted through the Selects and Phis whose
// every user is a Cast.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"

#include "irkit/passes/consume_as_lowering.h"

namespace irkit::ir {

namespace conversions {

using namespace rules;

bool isConstantValue(const Op& op, uint64_t value) {
  return isConstant(op) && op.getOperandCount() >= 1 && ArithmeticPass::getConstantUint64(op, 0) == value;
}

// Which half of x a mask or shift isolates; -1 for none.
int isolatedHalf(const Builder& builder, const Op& a) {
  const Op& b = builder.getOperandOp(a, 1);
  const Op& c = builder.getOperandOp(a, 2);
  if (isOp(a, OpCode::IAnd) && isConstantValue(b, 0xffff))
    return 0;
  if (isOp(a, OpCode::UShr) && isConstantValue(b, 16))
    return 1;
  if (isOp(a, OpCode::UBitExtract) && isConstantValue(c, 16)) {
    if (isConstantValue(b, 0))
      return 0;
    if (isConstantValue(b, 16))
      return 1;
  }
  return -1;
}

// Whether every user of def is a Cast (declarations aside).
bool onlyCastUsers(const Builder& builder, SsaDef def) {
  for (SsaDef use : builder.getUses(def)) {
    const Op& user = builder.getOp(use);
    if (!user.isDeclarative() && !isOp(user, OpCode::Cast))
      return false;
  }
  return true;
}

bool hasCastUser(const Builder& builder, SsaDef def) {
  for (SsaDef use : builder.getUses(def)) {
    if (isOp(builder.getOp(use), OpCode::Cast))
      return true;
  }
  return false;
}

// Values a Cast can be pushed into and disappear from.
bool isHoistableValue(const Op& op) {
  switch (op.getOpCode()) {
    case OpCode::Select: case OpCode::Cast: case OpCode::Phi: case OpCode::Constant: case OpCode::Undef:
      return true;
    default:
      return false;
  }
}

// The op that ends the block of label.
SsaDef blockTerminator(const Builder& builder, SsaDef label) {
  for (SsaDef def = builder.getNextDef(label); def; def = builder.getNextDef(def)) {
    switch (builder.getOp(def).getOpCode()) {
      case OpCode::Branch: case OpCode::BranchConditional: case OpCode::Switch: case OpCode::Unreachable:
      case OpCode::Return:
        return def;
      default:
        break;
    }
  }
  return SsaDef();
}

}


// CompositeExtract(CompositeConstruct(..., v_N, ...), N) -> v_N.
ArithmeticPass::OptimizeResult ArithmeticPass::simplifyCompositeExtract(SsaDef def) {
  using namespace conversions;
  const Op& op = m_builder.getOp(def);
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& index = m_builder.getOperandOp(op, 1);
  if (!isOp(a, OpCode::CompositeConstruct) || !index.getType().isScalarType() || !isConstant(index))
    return noProgress(def);
  uint64_t n = getConstantUint64(index, 0);
  if (n >= a.getOperandCount())
    return noProgress(def);
  return replaceUses(m_builder, def, a.getOperandDef(uint32_t(n)));
}

// A narrowing conversion of a widening one drops the intermediate type;
// f16 of a component of unpacked halves unpacks to f16 directly.
ArithmeticPass::OptimizeResult ArithmeticPass::simplifyConvertFtoF(SsaDef def) {
  using namespace conversions;
  const Op op = m_builder.getOp(def);
  const Op& a = m_builder.getOperandOp(op, 0);
  if (isOp(a, OpCode::ConvertFtoF)) {
    const Op& x = m_builder.getOperandOp(a, 0);
    // Only a widening inner conversion is exact; a narrowing one rounds,
    // and the two roundings of f64 -> f32 -> f16 must both stay.
    bool innerWidens = a.getType().byteSize() > x.getType().byteSize();
    if (op.getType().byteSize() >= a.getType().byteSize() || !innerWidens)
      return noProgress(def);
    if (x.getType() == op.getType())
      return replaceUses(m_builder, def, x.getDef());
    return rewriteTo(m_builder, def, buildOp(OpCode::ConvertFtoF, op.getType(), { x.getDef() }, op.getFlags()));
  }
  const Op& u = m_builder.getOperandOp(a, 0);
  if (isOp(a, OpCode::CompositeExtract) && isOp(u, OpCode::ConvertPackedF16toF32) &&
      u.getType() == Type(BasicType(ScalarType::F32, 2)) && op.getType() == Type(ScalarType::F16)) {
    SsaDef k = a.getOperandDef(1);
    SsaDef t = m_builder.addBefore(def,
      buildOp(OpCode::ConvertPackedF16toF32, Type(BasicType(ScalarType::F16, 2)), { u.getOperandDef(0) }));
    m_builder.rewriteOp(def, buildOp(OpCode::CompositeExtract, Type(ScalarType::F16), { t, k }));
    return fired(t);
  }
  return noProgress(def);
}

// ConvertPackedF16toF32 of one isolated half -> (that half of the full
// unpack, 0.0).
ArithmeticPass::OptimizeResult ArithmeticPass::simplifyConvertPackedF16toF32(SsaDef def) {
  using namespace conversions;
  const Op op = m_builder.getOp(def);
  const Op& a = m_builder.getOperandOp(op, 0);
  int half = isolatedHalf(m_builder, a);
  if (half < 0)
    return noProgress(def);
  SsaDef x = a.getOperandDef(0);
  Type component = op.getType().getSubType(0);
  SsaDef t1 = m_builder.addBefore(def, buildOp(OpCode::ConvertPackedF16toF32, op.getType(), { x }, op.getFlags()));
  SsaDef t2 = m_builder.addBefore(def,
    buildOp(OpCode::CompositeExtract, component, { t1, m_builder.makeConstantU32(uint32_t(half)) }));
  Op zero(OpCode::Constant, component);
  zero.addOperand(uint64_t(0));
  SsaDef z = m_builder.add(std::move(zero));
  return rewriteTo(m_builder, def, buildOp(OpCode::CompositeConstruct, op.getType(), { t2, z }));
}

// Cast and ConsumeAs resolution first; then Cast(Select(c, x, y)) ->
// Select(c, Cast(x), Cast(y)) and Cast(Phi(...)) -> Phi of Casts, when the
// Cast would disappear into the arms.
ArithmeticPass::OptimizeResult ArithmeticPass::simplifyCast(SsaDef def) {
  using namespace conversions;
  {
    ConsumeAsLowering lowering(m_builder);
    auto [changed, next] = lowering.lowerOp(def);
    if (changed)
      return fired(next);
  }
  const Op op = m_builder.getOp(def);
  SsaDef aDef = op.getOperandDef(0);
  if (hasCastUser(m_builder, def) || !onlyCastUsers(m_builder, aDef))
    return noProgress(def);
  const Op a = m_builder.getOp(aDef);

  if (isOp(a, OpCode::Select)) {
    SsaDef x = a.getOperandDef(1);
    SsaDef y = a.getOperandDef(2);
    if (!isHoistableValue(m_builder.getOp(x)) && !isHoistableValue(m_builder.getOp(y)))
      return noProgress(def);
    SsaDef t1 = m_builder.addBefore(aDef, buildOp(OpCode::Cast, op.getType(), { x }));
    SsaDef t2 = m_builder.addBefore(aDef, buildOp(OpCode::Cast, op.getType(), { y }));
    m_builder.rewriteOp(aDef, buildOp(OpCode::Select, op.getType(), { a.getOperandDef(0), t1, t2 }, a.getFlags()));
    return fired(t1);
  }

  if (!isOp(a, OpCode::Phi))
    return noProgress(def);
  for (uint32_t i = 0; i + 1 < a.getOperandCount(); i += 2) {
    if (!isHoistableValue(m_builder.getOp(a.getOperandDef(i + 1))) || !isBlockVisited(a.getOperandDef(i)))
      return noProgress(def);
  }
  Op phi(OpCode::Phi, op.getType());
  for (uint32_t i = 0; i + 1 < a.getOperandCount(); i += 2) {
    SsaDef block = a.getOperandDef(i);
    SsaDef cast = m_builder.addBefore(blockTerminator(m_builder, block),
      buildOp(OpCode::Cast, op.getType(), { a.getOperandDef(i + 1) }));
    phi.addOperandPair(block, cast);
  }
  m_builder.rewriteOp(aDef, std::move(phi));
  return fired(def);
}

}
