// Comparisons against constants and negations become cheaper or canonical
// forms, comparisons with a known result become Constants, a negated
// comparison becomes the inverse one, and the boolean identities apply.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir {

namespace comparisons {

using namespace rules;

using Compare = OperandView;

// The first literal of a Constant, or 0 when it holds none. One literal is enough because
// simplifyComparison lets through scalar results only.
uint64_t leadingLiteral(const Op& op) {
  return op.getOperandCount() ? op.getOperand(0).getValue() : 0;
}

Result knownResult(Builder& builder, SsaDef def, bool value) {
  return replaceUses(builder, def, builder.makeConstantBool(value));
}

Result rewriteCompare(Compare& c, SsaDef def, OpCode opCode, SsaDef x, SsaDef y) {
  return rewriteTo(c.builder, def, buildOp(opCode, c.op.getType(), { x, y }, c.op.getFlags()));
}

// Asks for the effective flags, so nonan can come from the pass's float mode for the operand's
// width as well as from op itself; a Precise op counts with its own flags alone.
bool hasNoNan(const ArithmeticPass& pass, const Op& op) {
  return hasOpFlag(pass.getEffectiveFlags(op), OpFlag::NoNan);
}

// FIsNan(x) -> false when x has nonan.
Result nanOfNoNan(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  return hasNoNan(pass, c.a) ? knownResult(c.builder, def, false) : noMatch();
}

// ULt(IAnd(x, m), b) and ULt(UMin(x, m), b) -> true when m < b;
// ULt(UBitExtract(x, o, n), b) -> true when b >= 2^n.
Result lessThanBound(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isConstant(c.b))
    return noMatch();
  const Op& m = c.builder.getOperandOp(c.a, 1);
  // Masking can only clear bits and UMin cannot exceed m, so m is the largest possible value: with
  // m = 7 and b = 8 the result is always true. With m = 8 it is not, since x = 8 reaches b.
  if ((isOp(c.a, OpCode::IAnd) || isOp(c.a, OpCode::UMin)) && isConstant(m) && leadingLiteral(m) < leadingLiteral(c.b))
    return knownResult(c.builder, def, true);
  const Op& n = c.builder.getOperandOp(c.a, 2);
  // A field of n bits is at most 2^n - 1: n = 4 gives 15, so b = 16 is enough for a true result.
  if (isOp(c.a, OpCode::UBitExtract) && isConstant(n) &&
      leadingLiteral(c.b) >= (uint64_t(1) << (leadingLiteral(n) % 64)))
    return knownResult(c.builder, def, true);
  return noMatch();
}

// T(IAdd(p, q), b) -> T(p, b - q); T(ISub(p, q), b) -> T(p, b + q) or, for
// a Constant p, T(q, p - b); only when the sum has no other user.
Result equalityOfSum(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // Moving a term across is exact for equality, because adding the same value to both sides wraps
  // alike; an ordering such as x + 5 < 12 would break when the sum wraps. The single-user test
  // lets the old sum go away instead of staying beside the new op.
  if (!isConstant(c.b) || (!isOp(c.a, OpCode::IAdd) && !isOp(c.a, OpCode::ISub)) ||
      !c.builder.isOnlyUsedBy(c.a.getDef(), def))
    return noMatch();
  bool isAdd = isOp(c.a, OpCode::IAdd);
  Type type = c.a.getType();
  SsaDef p = c.a.getOperandDef(0);
  SsaDef q = c.a.getOperandDef(1);
  SsaDef b = c.b.getDef();
  if (isConstant(c.builder.getOp(q))) {
    // The operation is undone on the other side: x + 5 == 12 becomes x == 12 - 5, and x - 5 == 12
    // becomes x == 12 + 5. Both operands of t are Constants, so constant folding can reduce it.
    SsaDef t = c.builder.addBefore(def, buildOp(isAdd ? OpCode::ISub : OpCode::IAdd, type, { b, q }));
    c.builder.rewriteOp(def, buildOp(c.op.getOpCode(), c.op.getType(), { p, t }, c.op.getFlags()));
    return fired(t);
  }
  // An IAdd with its Constant in first place waits for the canonical order rules, which move it to
  // second.
  if (isAdd || !isConstant(c.builder.getOp(p)))
    return noMatch();
  SsaDef t = c.builder.addBefore(def, buildOp(OpCode::ISub, type, { p, b }));
  c.builder.rewriteOp(def, buildOp(c.op.getOpCode(), c.op.getType(), { q, t }, c.op.getFlags()));
  return fired(t);
}

// T(IFindLsb(x), -1) and T(UFindMsb(x), -1) -> T(x, 0).
Result findOfNone(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // -1 is the answer of a bit search that finds nothing, which for these two happens only when x
  // is 0. SFindMsb is left out because it also finds nothing in an all-ones value.
  if ((!isOp(c.a, OpCode::IFindLsb) && !isOp(c.a, OpCode::UFindMsb)) || !isConstant(c.b) ||
      !ArithmeticPass::isConstantInt(c.b, -1))
    return noMatch();
  // The zero takes x's Type, so the comparison stays well typed when the
  // bit search returns another integer kind than it reads.
  SsaDef x = c.a.getOperandDef(0);
  SsaDef zero = c.builder.makeConstantZero(c.builder.getOp(x).getType());
  return rewriteCompare(c, def, c.op.getOpCode(), x, zero);
}

// T(find(x), b) with b at least the bit width -> INe true, IEq false.
Result findBeyondWidth(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  bool isFind = isOp(c.a, OpCode::IFindLsb) || isOp(c.a, OpCode::SFindMsb) || isOp(c.a, OpCode::UFindMsb);
  if (!isFind || !isConstant(c.b) || c.a.getType().getStructMemberCount() == 0)
    return noMatch();
  BasicType member = c.a.getType().getBaseType(0);
  int64_t width = int64_t(member.getVectorSize()) * 8 * scalarByteSize(member.getBaseType());
  // The literal is read as signed, so -1, the result of a search without a hit, stays below the
  // width and is not folded here.
  if (ArithmeticPass::getConstantInt64(c.b, 0) < width)
    return noMatch();
  return knownResult(c.builder, def, c.op.getOpCode() == OpCode::INe);
}

// IEq(INeg(x), b) -> IEq(INeg(b), x), INe likewise, when x has other users.
// Orderings are left alone: negation wraps at the most negative value.
Result equalityOfNegation(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  OpCode opCode = c.op.getOpCode();
  // Wrapping negation is its own inverse, so moving it to the Constant keeps equality for every x:
  // -x == 5 holds exactly when x == -5, and the most negative value maps to itself on either side.
  if ((opCode != OpCode::IEq && opCode != OpCode::INe) || !isOp(c.a, OpCode::INeg) || !isConstant(c.b))
    return noMatch();
  SsaDef x = c.a.getOperandDef(0);
  // Any use of x besides this negation counts. When there is one, x has to be kept around anyway,
  // so the comparison can read it directly in place of the negated copy.
  bool otherUser = false;
  for (SsaDef use : c.builder.getUses(x))
    otherUser = otherUser || use != c.a.getDef();
  if (!otherUser)
    return noMatch();
  SsaDef t = c.builder.addBefore(def, buildOp(OpCode::INeg, c.b.getType(), { c.b.getDef() }));
  c.builder.rewriteOp(def, buildOp(opCode, c.op.getType(), { t, x }, c.op.getFlags()));
  return fired(t);
}

// T(FNeg(x), FNeg(y)) -> T(y, x).
Result negationsOfBoth(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isOp(c.a, OpCode::FNeg) || !isOp(c.b, OpCode::FNeg))
    return noMatch();
  // Negating both sides reverses their order, so exchanging them keeps the opcode: -x < -y is y <
  // x, as with x = 2 and y = 1, where -2 < -1 and 1 < 2. NaN gives the same answer before and
  // after.
  return rewriteCompare(c, def, c.op.getOpCode(), c.b.getOperandDef(0), c.a.getOperandDef(0));
}

SsaDef addZeroLiteral(Builder& builder, const Type& type) {
  Op zero(OpCode::Constant, type);
  zero.addOperand(uint64_t(0));
  return builder.add(std::move(zero));
}

// T(FNeg(x), x) -> T(0, x); T(x, FNeg(x)) -> T(x, 0).
Result negationOfOther(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // -x < x says the same as 0 < x, NaN and both zeros included, so the comparison no longer needs
  // the negation.
  if (isOp(c.a, OpCode::FNeg) && c.a.getOperandDef(0) == c.b.getDef()) {
    SsaDef x = c.b.getDef();
    return rewriteCompare(c, def, c.op.getOpCode(), addZeroLiteral(c.builder, c.a.getType()), x);
  }
  if (isOp(c.b, OpCode::FNeg) && c.b.getOperandDef(0) == c.a.getDef()) {
    SsaDef a = c.a.getDef();
    return rewriteCompare(c, def, c.op.getOpCode(), a, addZeroLiteral(c.builder, c.a.getType()));
  }
  return noMatch();
}

// T(FNeg(x), k) -> T(FNeg(k), x).
Result negationOfConstant(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isOp(c.a, OpCode::FNeg) || !isConstant(c.b))
    return noMatch();
  SsaDef x = c.a.getOperandDef(0);
  // -x < 3 becomes -3 < x: the opcode stays because negating and exchanging the sides cancel out.
  // Folding t and the canonical order then give x > -3.
  SsaDef t = c.builder.addBefore(def, buildOp(OpCode::FNeg, c.b.getType(), { c.b.getDef() }));
  c.builder.rewriteOp(def, buildOp(c.op.getOpCode(), c.op.getType(), { t, x }, c.op.getFlags()));
  return fired(def);
}

// T(a, -0.0) -> T(a, +0.0).
Result negativeZero(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // +0.0 and -0.0 compare equal, so the sign of a zero Constant never changes the result and one
  // spelling is enough. The float-kind test comes before the value test so that integer zeros stay
  // out.
  if (!isConstant(c.b) || !isFloatKind(firstScalarType(c.b.getType())) || !ArithmeticPass::isConstantFloat(c.b, -0.0))
    return noMatch();
  SsaDef a = c.a.getDef();
  SsaDef zero = c.builder.makeConstantZero(c.b.getType());
  // Kinds without a sign bit read every zero as -0.0; the rule would loop.
  if (zero == c.b.getDef())
    return noMatch();
  return rewriteCompare(c, def, c.op.getOpCode(), a, zero);
}

// IEq(IOr(x, y), 0) -> BAnd(IEq(x, 0), IEq(y, 0)); INe -> BOr of INe.
Result zeroTestOfOr(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  ScalarType scalar = firstScalarType(c.b.getType());
  if (!isConstant(c.b) || !isIntegerScalarType(scalar) || !ArithmeticPass::isConstantInt(c.b, 0) ||
      !isOp(c.a, OpCode::IOr) || !c.builder.isOnlyUsedBy(c.a.getDef(), def))
    return noMatch();
  OpCode opCode = c.op.getOpCode();
  // Unsigned values are never below 0, so ULe against 0 means equal to 0 and UGt means not equal.
  // Signed orderings can't be read this way.
  bool allZero = opCode == OpCode::IEq || opCode == OpCode::ULe;
  if (!allZero && opCode != OpCode::INe && opCode != OpCode::UGt)
    return noMatch();
  OpCode test = allZero ? OpCode::IEq : OpCode::INe;
  SsaDef x = c.a.getOperandDef(0);
  SsaDef y = c.a.getOperandDef(1);
  SsaDef b = c.b.getDef();
  // An IOr is 0 only if both inputs are. For x = 4 and y = 0 the IOr is 4, so INe holds; split up,
  // INe(4, 0) is true and INe(0, 0) false, and their BOr is true again.
  SsaDef t1 = c.builder.addBefore(def, buildOp(test, boolType(), { x, b }));
  SsaDef t2 = c.builder.addBefore(def, buildOp(test, boolType(), { y, b }));
  c.builder.rewriteOp(def, buildOp(allZero ? OpCode::BAnd : OpCode::BOr, boolType(), { t1, t2 }));
  return fired(t1);
}

// T(FAbs(x), +0.0): FEq/FLe -> FEq(x, 0), FNe -> FNe(x, 0), FLt -> false,
// FGt -> FNe(x, 0) with nonan, FGe -> FEq(x, x).
Result absAgainstZero(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isOp(c.a, OpCode::FAbs) || !isConstant(c.b) || !ArithmeticPass::isConstantFloat(c.b, 0.0))
    return noMatch();
  SsaDef x = c.a.getOperandDef(0);
  SsaDef b = c.b.getDef();
  switch (c.op.getOpCode()) {
    case OpCode::FEq: case OpCode::FLe: return rewriteCompare(c, def, OpCode::FEq, x, b);
    case OpCode::FNe: return rewriteCompare(c, def, OpCode::FNe, x, b);
    case OpCode::FLt: return knownResult(c.builder, def, false);
    case OpCode::FGt:
      // For NaN, |x| > 0 is false but FNe(x, 0) is true, so the rewrite needs nonan on x.
      return hasNoNan(pass, c.builder.getOp(x)) ? rewriteCompare(c, def, OpCode::FNe, x, b) : noMatch();
    // |x| >= 0 fails only for NaN, which is what FEq(x, x) tests; sameOperands takes it from
    // there.
    case OpCode::FGe: return rewriteCompare(c, def, OpCode::FEq, x, x);
    default: return noMatch();
  }
}

// T(x, x): ordered float equalities -> not NaN, FNe -> NaN, the rest known.
Result sameOperands(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (c.a.getDef() != c.b.getDef())
    return noMatch();
  SsaDef a = c.a.getDef();
  switch (c.op.getOpCode()) {
    // x == x is false only for NaN. If a has nonan, nanOfNoNan turns t into false and folding the
    // BNot gives true, so this case need not look at nonan itself.
    case OpCode::FEq: case OpCode::FLe: case OpCode::FGe: {
      SsaDef t = c.builder.addBefore(def, buildOp(OpCode::FIsNan, c.op.getType(), { a }, c.op.getFlags()));
      c.builder.rewriteOp(def, buildOp(OpCode::BNot, c.op.getType(), { t }));
      return fired(def);
    }
    case OpCode::FNe:
      return rewriteTo(c.builder, def, buildOp(OpCode::FIsNan, c.op.getType(), { a }, c.op.getFlags()));
    case OpCode::IEq: case OpCode::SLe: case OpCode::SGe: case OpCode::ULe: case OpCode::UGe:
      return knownResult(c.builder, def, true);
    // The strict orderings and INe: no value is below, above or different from itself, and FLt and
    // FGt are false for NaN as well.
    default:
      return knownResult(c.builder, def, false);
  }
}

constexpr Rule isNanRules[] = { nanOfNoNan };
// lessThanBound proves a strict upper bound, so ULt is the only opcode that lists it. For integer
// operands the FNeg rules simply do not match.
constexpr Rule unsignedLessRules[] = {
  lessThanBound, negationsOfBoth, negationOfOther, negationOfConstant, negativeZero, sameOperands,
};
constexpr Rule equalityRules[] = {
  equalityOfSum, findOfNone, findBeyondWidth, equalityOfNegation, negationsOfBoth, negationOfOther,
  negationOfConstant, negativeZero, zeroTestOfOr, sameOperands,
};
constexpr Rule unsignedZeroTestRules[] = {
  negationsOfBoth, negationOfOther, negationOfConstant, negativeZero, zeroTestOfOr, sameOperands,
};
constexpr Rule floatRules[] = {
  negationsOfBoth, negationOfOther, negationOfConstant, negativeZero, absAgainstZero, sameOperands,
};
constexpr Rule otherRules[] = { negationsOfBoth, negationOfOther, negationOfConstant, negativeZero, sameOperands };

// The spans point at arrays with static storage, so they stay valid after the call. Several rules
// rely on being listed for the right opcodes only: equalityOfSum and findBeyondWidth do not check
// for IEq or INe themselves.
std::span<const Rule> comparisonRulesFor(OpCode opCode) {
  switch (opCode) {
    case OpCode::FIsNan: return isNanRules;
    case OpCode::ULt: return unsignedLessRules;
    case OpCode::IEq: case OpCode::INe: return equalityRules;
    case OpCode::ULe: case OpCode::UGt: return unsignedZeroTestRules;
    case OpCode::FEq: case OpCode::FNe: case OpCode::FLt: case OpCode::FLe: case OpCode::FGt: case OpCode::FGe:
      return floatRules;
    default: return otherRules;
  }
}

// The comparison that holds exactly when opCode does not; Nop for none.
// Float orderings invert only without NaN operands.
OpCode inverseOf(OpCode opCode, bool noNan) {
  switch (opCode) {
    case OpCode::FEq: return OpCode::FNe;
    case OpCode::FNe: return OpCode::FEq;
    // With a NaN operand FLt(x, y) and FGe(x, y) are both false, so neither is the other's
    // inverse. FEq and FNe need no such condition, since FNe is true exactly when FEq is false.
    case OpCode::FLt: return noNan ? OpCode::FGe : OpCode(0);
    case OpCode::FLe: return noNan ? OpCode::FGt : OpCode(0);
    case OpCode::FGt: return noNan ? OpCode::FLe : OpCode(0);
    case OpCode::FGe: return noNan ? OpCode::FLt : OpCode(0);
    case OpCode::IEq: return OpCode::INe;
    case OpCode::INe: return OpCode::IEq;
    case OpCode::SLt: return OpCode::SGe;
    case OpCode::SGe: return OpCode::SLt;
    case OpCode::SLe: return OpCode::SGt;
    case OpCode::SGt: return OpCode::SLe;
    case OpCode::ULt: return OpCode::UGe;
    case OpCode::UGe: return OpCode::ULt;
    case OpCode::ULe: return OpCode::UGt;
    case OpCode::UGt: return OpCode::ULe;
    case OpCode::BEq: return OpCode::BNe;
    case OpCode::BNe: return OpCode::BEq;
    default: return OpCode(0);
  }
}

// BAnd(a, a) and BOr(a, a) -> a.
Result sameBoolOperands(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  return c.a.getDef() == c.b.getDef() ? replaceUses(c.builder, def, c.a.getDef()) : noMatch();
}

// BAnd(a, true) -> a, BAnd(a, false) -> false.
Result andOfConstantBool(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // Only the second operand is tested; a Constant in first place is moved there by the canonical
  // order rules.
  if (!isConstant(c.b))
    return noMatch();
  return isTrueConstant(c.b) ? replaceUses(c.builder, def, c.a.getDef()) : knownResult(c.builder, def, false);
}

// BOr(a, true) -> true, BOr(a, false) -> a.
Result orOfConstantBool(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isConstant(c.b))
    return noMatch();
  return isTrueConstant(c.b) ? knownResult(c.builder, def, true) : replaceUses(c.builder, def, c.a.getDef());
}

// BAnd(BNot(x), BNot(y)) -> BNot(BOr(x, y)); BOr likewise with BAnd.
Result deMorgan(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isOp(c.a, OpCode::BNot) || !isOp(c.b, OpCode::BNot))
    return noMatch();
  OpCode dual = c.op.getOpCode() == OpCode::BAnd ? OpCode::BOr : OpCode::BAnd;
  SsaDef t = c.builder.addBefore(def,
    buildOp(dual, c.op.getType(), { c.a.getOperandDef(0), c.b.getOperandDef(0) }, c.op.getFlags()));
  c.builder.rewriteOp(def, buildOp(OpCode::BNot, c.op.getType(), { t }, c.op.getFlags()));
  return fired(def);
}

// BEq(a, a) -> true; BNe(a, a) -> false.
Result boolCompareOfSame(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (c.a.getDef() != c.b.getDef())
    return noMatch();
  return knownResult(c.builder, def, c.op.getOpCode() == OpCode::BEq);
}

// BEq(a, k) and BNe(a, k) -> a or BNot(a) by whether they agree with k.
Result boolCompareOfConstant(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  if (!isConstant(c.b))
    return noMatch();
  // The value passes through for BEq with true and BNe with false. BEq(a, false) compares false
  // with true, so keep is false and the result is BNot(a).
  bool keep = isTrueConstant(c.b) == (c.op.getOpCode() == OpCode::BEq);
  if (keep)
    return replaceUses(c.builder, def, c.a.getDef());
  return rewriteTo(c.builder, def, buildOp(OpCode::BNot, c.op.getType(), { c.a.getDef() }, c.op.getFlags()));
}

// BEq(BNot(x), b) -> BNe(x, b) and BEq(a, BNot(y)) -> BNe(a, y); BNe likewise.
Result boolCompareOfNot(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  // One BNot goes per visit: BEq(BNot(x), BNot(y)) becomes BNe(x, BNot(y)) and, when visited
  // again, BEq(x, y).
  OpCode inverse = c.op.getOpCode() == OpCode::BEq ? OpCode::BNe : OpCode::BEq;
  if (isOp(c.a, OpCode::BNot))
    return rewriteCompare(c, def, inverse, c.a.getOperandDef(0), c.b.getDef());
  if (isOp(c.b, OpCode::BNot))
    return rewriteCompare(c, def, inverse, c.a.getDef(), c.b.getOperandDef(0));
  return noMatch();
}

// BNot(BNot(x)) -> x.
Result notOfNotBool(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  return isOp(c.a, OpCode::BNot) ? replaceUses(c.builder, def, c.a.getOperandDef(0)) : noMatch();
}

// BNot(cmp(x, y)) -> inverse cmp(x, y) when the comparison has no other user.
Result notOfComparison(ArithmeticPass& pass, SsaDef def) {
  Compare c = viewOf(pass, def);
  bool isCompare = ir::isInRange(c.a.getOpCode(), OpCode::FEq, OpCode::UGe) || isOp(c.a, OpCode::BEq) ||
                   isOp(c.a, OpCode::BNe);
  // If the comparison had other users it would stay, and the rewrite would add a second one next
  // to it.
  if (!isCompare || !c.builder.isOnlyUsedBy(c.a.getDef(), def))
    return noMatch();
  bool noNan = hasNoNan(pass, c.builder.getOperandOp(c.a, 0)) && hasNoNan(pass, c.builder.getOperandOp(c.a, 1));
  OpCode inverse = inverseOf(c.a.getOpCode(), noNan);
  // Reached by float orderings that may see NaN and by FIsNan, which lies in the tested range but
  // has no inverse opcode.
  if (inverse == OpCode(0))
    return noMatch();
  return rewriteCompare(c, def, inverse, c.a.getOperandDef(0), c.a.getOperandDef(1));
}

Result orderedTest(ArithmeticPass& pass, SsaDef def) {
  return pass.simplifyOrderedTest(def);
}

constexpr Rule bandRules[] = { sameBoolOperands, andOfConstantBool, deMorgan };
constexpr Rule borRules[] = { sameBoolOperands, orOfConstantBool, deMorgan, orderedTest };
constexpr Rule boolCompareRules[] = { boolCompareOfSame, boolCompareOfConstant, boolCompareOfNot };
constexpr Rule bnotRules[] = { notOfNotBool, notOfComparison };

std::span<const Rule> booleanRulesFor(OpCode opCode) {
  switch (opCode) {
    case OpCode::BAnd: return bandRules;
    case OpCode::BOr: return borRules;
    case OpCode::BEq: case OpCode::BNe: return boolCompareRules;
    default: return bnotRules;
  }
}

}

ArithmeticPass::OptimizeResult ArithmeticPass::simplifyComparison(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  // Vector results are turned away because the rules read and build Constants with a single
  // literal.
  if (!op.getType().isScalarType())
    return noProgress(def);
  return rules::applyFirst(*this, def, comparisons::comparisonRulesFor(op.getOpCode()));
}

ArithmeticPass::OptimizeResult ArithmeticPass::simplifyBooleanOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!op.getType().isScalarType())
    return noProgress(def);
  return rules::applyFirst(*this, def, comparisons::booleanRulesFor(op.getOpCode()));
}

// BOr(BOr(FEq(x, y), FLt(x, y)), FGt(x, y)), in any arrangement, -> BNot(BOr(FIsNan(x), FIsNan(y))).
ArithmeticPass::OptimizeResult ArithmeticPass::simplifyOrderedTest(SsaDef def) {
  const Op op = m_builder.getOp(def);
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);
  // Three tests joined by two BOrs need exactly one BOr operand here; with two or none the shape
  // can't fit.
  if (rules::isOp(a, OpCode::BOr) == rules::isOp(b, OpCode::BOr))
    return noProgress(def);
  const Op& inner = rules::isOp(a, OpCode::BOr) ? a : b;
  const Op& v = rules::isOp(a, OpCode::BOr) ? b : a;
  const Op* tests[] = { &m_builder.getOperandOp(inner, 0), &m_builder.getOperandOp(inner, 1), &v };
  auto operand = [](const Op& test, uint32_t i) { return i < test.getOperandCount() ? test.getOperand(i).getValue() : 0; };
  uint32_t seen = 0;
  for (const Op* test : tests) {
    // All three tests must have the operands of v in the same order; FGt(y, x) does not pass for
    // FLt(x, y).
    if (operand(*test, 0) != operand(v, 0) || operand(*test, 1) != operand(v, 1))
      return noProgress(def);
    OpCode opCode = test->getOpCode();
    // Each test sets a bit: FEq 1, FLt 2, FGt 4, anything else 8. Only all three together give 7;
    // FEq, FEq, FLt gives 3. Two numbers that are not NaN always satisfy one of the three, so what
    // is left to test is NaN.
    seen |= opCode == OpCode::FEq ? 1u : opCode == OpCode::FLt ? 2u : opCode == OpCode::FGt ? 4u : 8u;
  }
  if (seen != 7u)
    return noProgress(def);
  // From here v is known to be one of the three comparisons, so its two operands can be read as
  // defs.
  SsaDef x = SsaDef(uint32_t(operand(v, 0)));
  SsaDef y = SsaDef(uint32_t(operand(v, 1)));
  SsaDef t1 = m_builder.addBefore(def, rules::buildOp(OpCode::FIsNan, op.getType(), { x }));
  SsaDef t2 = m_builder.addBefore(def, rules::buildOp(OpCode::FIsNan, op.getType(), { y }));
  SsaDef t3 = m_builder.addBefore(def, rules::buildOp(OpCode::BOr, op.getType(), { t1, t2 }));
  m_builder.rewriteOp(def, rules::buildOp(OpCode::BNot, op.getType(), { t3 }, op.getFlags()));
  return OptimizeResult { .progress = true, .next = def };
}

}
