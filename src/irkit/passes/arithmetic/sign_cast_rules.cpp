// Casts that only change the signedness of an integer value: comparisons
// for equality, shift counts and bit counts look through them, and bitwise
// and wrapping arithmetic ops are done in the source type and cast once.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"

#include "irkit/ir/constant_conversion.h"

namespace irkit::ir {

namespace sign_casts {

using namespace rules;

// Two's complement gives i32 and u32 the same bits, so an op whose result bits don't depend on
// signedness can move across a Cast between them. applySignCastRules picks one rule by opcode, and
// the rules recognise such casts through isSignCast, which rests on isSignednessChange and the
// width comparison here. A rule either rewrites the op on the uncast operands, or inserts the op
// in another signedness before it and turns the op itself into the Cast. Either way def keeps its
// result type, so its users need no change.
bool isSignedPairOf(ScalarType a, ScalarType b) {
  auto pairOf = [](ScalarType type) -> int {
    switch (type) {
      case ScalarType::I8: case ScalarType::U8: return 8;
      case ScalarType::I16: case ScalarType::U16: return 16;
      case ScalarType::I32: case ScalarType::U32: return 32;
      case ScalarType::I64: case ScalarType::U64: return 64;
      default: return 0;
    }
  };
  // The nonzero test keeps out kinds that fall to the default: without it F32 and Bool would pair
  // up as 0 == 0.
  return a != b && pairOf(a) != 0 && pairOf(a) == pairOf(b);
}

// Whether op is a Cast whose only effect is a signedness change.
bool isSignCast(const Builder& builder, const Op& op) {
  return isOp(op, OpCode::Cast) &&
         ArithmeticPass::isSignednessChange(op.getType(), builder.getOperandOp(op, 0).getType());
}

// The op must be a Cast. The reference points into the operand's op, so callers copy the Type or
// finish with it before they insert anything.
const Type& sourceType(const Builder& builder, const Op& cast) {
  return builder.getOperandOp(cast, 0).getType();
}

// The signed kind of the same width as an unsigned one (u32 -> i32).
ScalarType signedOf(ScalarType type) {
  // Relies on each signed kind standing exactly four places before its unsigned kind in
  // ScalarType, so only U8 to U64 may be passed in.
  return ScalarType(uint8_t(type) - 4);
}

}


// Holds for i32x2 against u32x2, but not for i32 against u32x2 (vector sizes differ), u32 against
// u32 (no change) or f32 against u32 (not an integer pair). Arrays, structs of several members and
// types without members fail before getBaseType(0) is read.
bool ArithmeticPass::isSignednessChange(const Type& a, const Type& b) {
  using namespace sign_casts;
  if (a.isArrayType() || b.isArrayType() || a.getStructMemberCount() != 1 || b.getStructMemberCount() != 1)
    return false;
  BasicType ma = a.getBaseType(0);
  BasicType mb = b.getBaseType(0);
  return ma.getVectorSize() == mb.getVectorSize() && isSignedPairOf(ma.getBaseType(), mb.getBaseType());
}

ArithmeticPass::OptimizeResult ArithmeticPass::applySignCastRules(SsaDef def) {
  using namespace sign_casts;
  OptimizeResult result;
  // Ordered comparisons have no case here: 0xffffffff is the largest u32 but -1 as an i32, so
  // dropping the cast could change their outcome.
  switch (m_builder.getOp(def).getOpCode()) {
    case OpCode::IEq: case OpCode::INe: result = foldSignCastComparison(def); break;
    case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor: result = hoistSignCastBinaryOp(def, false); break;
    case OpCode::IAdd: case OpCode::ISub: case OpCode::IMul: result = hoistSignCastBinaryOp(def, true); break;
    case OpCode::INot: case OpCode::IBitReverse: result = hoistSignCastUnaryOp(def); break;
    case OpCode::IShl: result = hoistSignCastShift(def); break;
    case OpCode::IBitCount: case OpCode::IFindLsb: result = foldSignCastBitCount(def); break;
    default: break;
  }
  return result.progress ? result : noProgress(def);
}

// T(Cast(x0), Cast(y0)) -> T(x0, y0); T(Cast(x0), k) -> T(x0, k re-typed).
ArithmeticPass::OptimizeResult ArithmeticPass::foldSignCastComparison(SsaDef def) {
  using namespace sign_casts;
  Op op = m_builder.getOp(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  const Op& y = m_builder.getOperandOp(op, 1);
  if (!isOp(x, OpCode::Cast))
    return noMatch();
  if (isOp(y, OpCode::Cast)) {
    // Both operands must end up in one type, so a sign cast next to, say, a bit cast from float is
    // left alone.
    if (!(sourceType(m_builder, x) == sourceType(m_builder, y)) || !isSignCast(m_builder, x) || !isSignCast(m_builder, y))
      return noMatch();
    return rewriteTo(m_builder, def, buildOp(op.getOpCode(), op.getType(), { x.getOperandDef(0), y.getOperandDef(0) }));
  }
  if (!isConstant(y) || !isSignCast(m_builder, x))
    return noMatch();
  SsaDef x0 = x.getOperandDef(0);
  // The constant has to follow x0 into the source type: a u32 0xffffffff compared with a cast i32
  // becomes -1. A constant is looked for on the right side only.
  SsaDef k = m_builder.add(castConstant(y, sourceType(m_builder, x).getBaseType(0)));
  return rewriteTo(m_builder, def, buildOp(op.getOpCode(), op.getType(), { x0, k }));
}

// Unsigned bitwise or wrapping arithmetic on sign casts is done in the
// signed source type and cast back once.
ArithmeticPass::OptimizeResult ArithmeticPass::hoistSignCastBinaryOp(SsaDef def, bool arithmetic) {
  using namespace sign_casts;
  Op op = m_builder.getOp(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  const Op& y = m_builder.getOperandOp(op, 1);
  bool xSign = isSignCast(m_builder, x);
  bool ySign = isSignCast(m_builder, y);

  // This case works in both directions, signed to unsigned and back, since the low bits of a
  // wrapping add, subtract or multiply are the same for either signedness.
  if (xSign && ySign && sourceType(m_builder, x) == sourceType(m_builder, y)) {
    Type source = sourceType(m_builder, x);
    SsaDef n = m_builder.addBefore(def, buildOp(op.getOpCode(), source, { x.getOperandDef(0), y.getOperandDef(0) }));
    m_builder.rewriteOp(def, buildOp(OpCode::Cast, op.getType(), { n }));
    return fired(n);
  }

  if (op.getType().getStructMemberCount() == 0)
    return noMatch();
  BasicType member = op.getType().getBaseType(0);
  ScalarType r = member.getBaseType();
  // From here on only unsigned results qualify, which is also what signedOf needs.
  if (r != ScalarType::U8 && r != ScalarType::U16 && r != ScalarType::U32 && r != ScalarType::U64)
    return noMatch();

  // The sign flag is tested first because sourceType is meaningful only for a Cast.
  auto hasSignedSource = [&](const Op& cast, bool sign) {
    return sign && isSignedScalarType(sourceType(m_builder, cast).getBaseType(0).getBaseType());
  };
  bool negativeConstant = false;
  // One negative component is enough. The second loop bound keeps the reads within the literals
  // the constant really has.
  if (arithmetic && isConstant(y)) {
    for (uint32_t i = 0; i < member.getVectorSize() && i < y.getOperandCount(); i++)
      negativeConstant = negativeConstant || getConstantInt64(y, i) < 0;
  }
  // At least one operand must gain from the signed type. Otherwise xs and ys would both be bare
  // unsigned-to-signed casts, and the first case above would match r0 and move the op straight
  // back to unsigned.
  if (!hasSignedSource(x, xSign) && !hasSignedSource(y, ySign) && !negativeConstant)
    return noMatch();

  Type signedType(BasicType(signedOf(r), member.getVectorSize()));
  // Both operands are cast, whichever one qualified. For u32(x0) + y with x0 an i32, xs casts back
  // to the type of x0, ys is i32(y), and the sum is cast to u32 at def.
  SsaDef xs = m_builder.addBefore(def, buildOp(OpCode::Cast, signedType, { op.getOperandDef(0) }));
  SsaDef ys = m_builder.addBefore(def, buildOp(OpCode::Cast, signedType, { op.getOperandDef(1) }));
  SsaDef r0 = m_builder.addBefore(def, buildOp(op.getOpCode(), signedType, { xs, ys }));
  m_builder.rewriteOp(def, buildOp(OpCode::Cast, op.getType(), { r0 }));
  return fired(xs);
}

// T(Cast(x0)) -> Cast(T(x0)) for INot and IBitReverse.
ArithmeticPass::OptimizeResult ArithmeticPass::hoistSignCastUnaryOp(SsaDef def) {
  using namespace sign_casts;
  Op op = m_builder.getOp(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  if (!isSignCast(m_builder, x))
    return noMatch();
  // Inverting or reversing bits treats the sign bit like the others, so both source signednesses
  // are accepted.
  SsaDef n = m_builder.addBefore(def, buildOp(op.getOpCode(), sourceType(m_builder, x), { x.getOperandDef(0) }));
  m_builder.rewriteOp(def, buildOp(OpCode::Cast, op.getType(), { n }));
  return fired(n);
}

// IShl(a, Cast(s0)) -> IShl(a, s0); IShl(Cast(x0), s) -> Cast(IShl(x0, s)).
ArithmeticPass::OptimizeResult ArithmeticPass::hoistSignCastShift(SsaDef def) {
  using namespace sign_casts;
  Op op = m_builder.getOp(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  const Op& y = m_builder.getOperandOp(op, 1);
  // The count is handled first and on its own: its type doesn't affect the result type, so no Cast
  // is needed afterwards. If both operands are sign casts, this call leaves the one on the shifted
  // value in place.
  if (isSignCast(m_builder, y))
    return rewriteTo(m_builder, def, buildOp(OpCode::IShl, op.getType(), { op.getOperandDef(0), y.getOperandDef(0) }));
  if (!isSignCast(m_builder, x))
    return noMatch();
  // A left shift fills with zeros for either signedness, so the shifted value can stay in its
  // source type. The count operand is passed on unchanged.
  SsaDef n = m_builder.addBefore(def,
    buildOp(OpCode::IShl, sourceType(m_builder, x), { x.getOperandDef(0), op.getOperandDef(1) }));
  m_builder.rewriteOp(def, buildOp(OpCode::Cast, op.getType(), { n }));
  return fired(n);
}

// T(Cast(x0)) -> T(x0) for IBitCount and IFindLsb; the result Type stays.
ArithmeticPass::OptimizeResult ArithmeticPass::foldSignCastBitCount(SsaDef def) {
  using namespace sign_casts;
  Op op = m_builder.getOp(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  if (!isSignCast(m_builder, x))
    return noMatch();
  // The result is a number derived from the bits and not the bits themselves, so nothing has to be
  // cast back.
  return rewriteTo(m_builder, def, buildOp(op.getOpCode(), op.getType(), { x.getOperandDef(0) }));
}

}
