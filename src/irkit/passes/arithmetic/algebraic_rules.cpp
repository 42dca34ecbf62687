// The simplification rule group: each op goes by its opcode to one routine;
// float and integer arithmetic go to the algebraic identities below, kept as
// per-opcode tables of small named rules tried from top to bottom.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

#include <cmath>
#include <limits>

#include "irkit/ir/literal.h"

namespace irkit::ir {

namespace algebra {

using namespace rules;

using Parts = OperandView;

bool equalsFloat(const Op& k, double value) {
  return isConstant(k) && ArithmeticPass::isConstantFloat(k, value);
}

bool equalsInt(const Op& k, int32_t value) {
  return isConstant(k) && ArithmeticPass::isConstantInt(k, value);
}

// Asks the pass for the effective flags, not the op for its stored ones. Rules decide on the
// effective flags, while the ops they build carry the stored flags of the op they replace or read.
bool isPreciseOp(const ArithmeticPass& pass, const Op& op) {
  return hasOpFlag(pass.getEffectiveFlags(op), OpFlag::Precise);
}

bool hasNoSz(const ArithmeticPass& pass, const Op& op) {
  return hasOpFlag(pass.getEffectiveFlags(op), OpFlag::NoSz);
}

// Relies on the order of the OpCode enum: whatever lies outside FAbs to FLog2Legacy is treated as
// integer by negationFor and absoluteFor, so a float opcode placed elsewhere would get INeg or
// IAbs.
bool isFloatOpCode(OpCode opCode) {
  return ir::isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy);
}

OpCode negationFor(OpCode opCode) { return isFloatOpCode(opCode) ? OpCode::FNeg : OpCode::INeg; }
OpCode absoluteFor(OpCode opCode) { return isFloatOpCode(opCode) ? OpCode::FAbs : OpCode::IAbs; }

// The multiply of a multiply-add: FMad -> FMul, FMadLegacy -> FMulLegacy.
OpCode mulFormOf(OpCode opCode) {
  if (opCode == OpCode::FMad)
    return OpCode::FMul;
  return opCode == OpCode::FMadLegacy ? OpCode::FMulLegacy : opCode;
}

bool isMadForm(OpCode opCode) { return opCode == OpCode::FMad || opCode == OpCode::FMadLegacy; }

// The op with operands exchanged in meaning: FAdd <-> FSub, IAdd <-> ISub.
OpCode oppositeOf(OpCode opCode) {
  // Meant for the four additive opcodes alone. The default serves ISub, but would also turn an
  // unrelated opcode into IAdd, so a rule calling this has to sit only in the tables of those
  // four.
  switch (opCode) {
    case OpCode::FAdd: return OpCode::FSub;
    case OpCode::FSub: return OpCode::FAdd;
    case OpCode::IAdd: return OpCode::ISub;
    default: return OpCode::IAdd;
  }
}

// Rewrites the op into opCode over operands with its own Type and flags.
Result rewriteOwn(Parts& p, SsaDef def, OpCode opCode, std::initializer_list<SsaDef> operands) {
  return rewriteTo(p.builder, def, buildOp(opCode, p.op.getType(), operands, p.op.getFlags()));
}

// ConvertFtoI(FRound(x, Zero)) -> ConvertFtoI(x) when the FRound has no other user.
Result convertOfTruncation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // The conversion cuts toward zero by itself, so 2.7 gives 2 with or without the FRound. Other
  // round modes must stay, since rounding 2.7 up first gives 3. With a second user the FRound
  // would remain in the code anyway, so nothing would be gained.
  if (!isOp(p.a, OpCode::FRound) || p.a.getOperand(1).getValue() != uint64_t(RoundMode::Zero) ||
      !p.builder.isOnlyUsedBy(p.a.getDef(), def))
    return noMatch();
  return rewriteOwn(p, def, OpCode::ConvertFtoI, { p.a.getOperandDef(0) });
}

// FAbs(FMul(x, x)) and FAbs(FDot(x, x)) -> the product.
Result absOfSquare(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // A value times itself is not negative, so the absolute value has nothing to change: -3 times -3
  // is already 9. Both operands must be the same def; equal values held by two defs do not match.
  bool square = (isOp(p.a, OpCode::FMul) || isOp(p.a, OpCode::FDot)) && p.a.getOperandDef(0) == p.a.getOperandDef(1);
  return square ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// abs(abs(x)) -> abs(x).
Result absOfAbs(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Comparing with the op's own opcode lets one rule serve FAbs and IAbs without ever mixing the
  // two.
  return isOp(p.a, p.op.getOpCode()) ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// abs(neg(x)) -> abs(x).
Result absOfNeg(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isOp(p.a, negationFor(p.op.getOpCode())))
    return noMatch();
  return rewriteOwn(p, def, p.op.getOpCode(), { p.a.getOperandDef(0) });
}

// neg(neg(x)) -> x.
Result negOfNeg(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  return isOp(p.a, p.op.getOpCode()) ? replaceUses(p.builder, def, p.a.getOperandDef(0)) : noMatch();
}

// INeg(ISub(p, q)) -> ISub(q, p); FNeg(FSub(p, q)) -> FSub(q, p) when the FSub has nosz.
Result negOfSub(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  bool isFloat = p.op.getOpCode() == OpCode::FNeg;
  OpCode sub = isFloat ? OpCode::FSub : OpCode::ISub;
  // For p equal to q, FSub(p, q) is +0 and its negation -0, while FSub(q, p) is +0, so the float
  // form needs nosz on the subtraction. Integers have a single zero and need no flag.
  if (!isOp(p.a, sub) || (isFloat && !hasNoSz(pass, p.a)))
    return noMatch();
  // One op now does the work of two, so it takes the flags of both.
  return rewriteTo(p.builder, def,
    buildOp(sub, p.op.getType(), { p.a.getOperandDef(1), p.a.getOperandDef(0) }, p.a.getFlags() | p.op.getFlags()));
}

// FAdd(a, FNeg(y)) -> FSub(a, y); FSub(a, FNeg(y)) -> FAdd(a, y).
Result addOfNegation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Subtracting a value and adding its negation give the same IEEE result, signed zeros included,
  // so no flag is asked for. If both operands of an FAdd are negated, this rule takes the second
  // one first and leaves an FSub that negationMinus can match later.
  if (!isOp(p.b, OpCode::FNeg))
    return noMatch();
  return rewriteOwn(p, def, oppositeOf(p.op.getOpCode()), { p.a.getDef(), p.b.getOperandDef(0) });
}

// FAdd(FNeg(y), b) -> FSub(b, y).
Result negationPlus(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (p.op.getOpCode() != OpCode::FAdd || !isOp(p.a, OpCode::FNeg))
    return noMatch();
  return rewriteOwn(p, def, OpCode::FSub, { p.b.getDef(), p.a.getOperandDef(0) });
}

// FSub(FNeg(y), b) -> FNeg(FAdd(b, y)), likewise ISub -> INeg(IAdd(b, y)).
Result negationMinus(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  OpCode opCode = p.op.getOpCode();
  OpCode neg = negationFor(opCode);
  if (!isOp(p.a, neg))
    return noMatch();
  // The addition goes in ahead of def because def will read it. Rewriting def in place then keeps
  // its id, so the users of the old subtraction see the new value without being touched.
  SsaDef t = p.builder.addBefore(def, buildOp(oppositeOf(opCode), p.op.getType(),
    { p.b.getDef(), p.a.getOperandDef(0) }, p.op.getFlags()));
  p.builder.rewriteOp(def, buildOp(neg, p.op.getType(), { t }, p.op.getFlags()));
  return fired(t);
}

Result negationMinusConstant(ArithmeticPass& pass, SsaDef def) {
  // This half and the next split negationMinus by whether b is a Constant, so that isubRules can
  // try the two at different places: this one before sign normalisation, the other after it.
  return isConstant(viewOf(pass, def).b) ? negationMinus(pass, def) : noMatch();
}

Result negationMinusNonConstant(ArithmeticPass& pass, SsaDef def) {
  return isConstant(viewOf(pass, def).b) ? noMatch() : negationMinus(pass, def);
}

// The sign bit of a float-like scalar literal; 0 for kinds without one.
uint64_t signMaskOf(ScalarType type) {
  // Unknown is handled as a 32-bit float. A mask of 0 means no component can read as negative, so
  // normalizeSign never flips a constant of such a kind.
  switch (type) {
    case ScalarType::F16: return uint64_t(1) << 15;
    case ScalarType::F32: case ScalarType::Unknown: return uint64_t(1) << 31;
    case ScalarType::F64: return uint64_t(1) << 63;
    default: return 0;
  }
}

// x + (-k) -> x - k and x - (-k) -> x + k when every non-identity component
// of k is negative; an addition of identities only -> x.
Result normalizeSign(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isConstant(p.b))
    return noMatch();
  const Op& b = p.b;
  // All components are judged by the scalar type of the first member, which decides between the
  // integer and the sign bit path.
  ScalarType scalar = firstScalarType(b.getType());
  bool isInteger = uint8_t(scalar) >= uint8_t(ScalarType::I8) && uint8_t(scalar) <= uint8_t(ScalarType::U64);
  OpCode opCode = p.op.getOpCode();
  uint64_t mask = signMaskOf(scalar);
  bool noSz = hasNoSz(pass, p.op);

  Op negated(OpCode::Constant, b.getType());
  bool anyNegative = false;
  bool anyPositive = false;
  for (uint32_t i = 0; i < b.getOperandCount(); i++) {
    uint64_t v = b.getOperand(i).getValue();
    if (isInteger) {
      int64_t s = ArithmeticPass::getConstantInt64(b, i);
      // Negating in unsigned arithmetic avoids signed overflow for the smallest 64-bit value,
      // which would be undefined behaviour.
      uint64_t minus = convertSignedToLiteral(b.getType(), int64_t(uint64_t(0) - uint64_t(s)));
      negated.addOperand(minus);
      anyNegative = anyNegative || s < 0;
      // The most negative value of a width is its own negation, as -128 is in 8 bits. Counting it
      // as positive too blocks the rewrite; otherwise IAdd and ISub of that constant would turn
      // into each other without end.
      anyPositive = anyPositive || s > 0 || (s != 0 && minus == convertSignedToLiteral(b.getType(), s));
    } else {
      negated.addOperand(v ^ mask);
      // Zero in u marks the identity of the operation: -0.0 for FAdd, +0.0 for FSub. Adding +0.0
      // is no identity, since it turns -0.0 into +0.0. For F32, 0x80000000 under FAdd gives u = 0
      // and is skipped, while 0x00000000 counts as positive. With nosz the sign bit is cleared, so
      // either zero is skipped.
      uint64_t u = opCode == OpCode::FAdd ? v ^ mask : v;
      if (noSz)
        u &= ~mask;
      if (u == 0)
        continue;
      anyNegative = anyNegative || (v & mask) != 0;
      anyPositive = anyPositive || (v & mask) == 0;
    }
  }
  if (!anyNegative && !anyPositive)
    return replaceUses(p.builder, def, p.a.getDef());
  // Mixed signs are left alone, since flipping (1, -1) gives (-1, 1), no better than before.
  // Identities may sit beside negative components: under FAdd (-0.0, -2.0) becomes (+0.0, 2.0)
  // under FSub, where +0.0 is again the identity.
  if (!anyNegative || anyPositive)
    return noMatch();
  SsaDef a = p.a.getDef();
  SsaDef k = p.builder.add(std::move(negated));
  return rewriteOwn(p, def, oppositeOf(opCode), { a, k });
}

// Sign normalisation for ISub of a non-Constant minus a Constant.
Result normalizeSignOfVariable(ArithmeticPass& pass, SsaDef def) {
  // A Constant minuend is held back so that the isubFromConstant rules, which gather constants,
  // are tried before the sign is touched.
  return isConstant(viewOf(pass, def).a) ? noMatch() : normalizeSign(pass, def);
}

// Sign normalisation for ISub of two Constants.
Result normalizeSignOfConstants(ArithmeticPass& pass, SsaDef def) {
  return isConstant(viewOf(pass, def).a) ? normalizeSign(pass, def) : noMatch();
}

// FSub(FFract(x), x) -> FNeg(floor x); FSub(x, FFract(x)) -> floor x;
// FAdd(x, FFract(FNeg(x))) -> ceil x (either order).
Result fractRounding(ArithmeticPass& pass, SsaDef def) {
  // Rests on fract(x) being x - floor(x). For x = 2.25, fract(x) - x is 0.25 - 2.25 = -2 and x -
  // fract(x) is 2, the floor. The fract of -2.25 is 0.75, so x + fract(-x) is 3, the ceiling.
  Parts p = viewOf(pass, def);
  if (isPreciseOp(pass, p.op) || isPreciseOp(pass, p.a) || isPreciseOp(pass, p.b)) {
    // Infinity minus its own floor is NaN, whereas rounding keeps the infinity, hence NoInf on
    // both operands. The sign of zero can differ too: for x = -0.5, x + fract(0.5) is +0 but the
    // ceiling is -0. Once one of the three ops is precise, both differences have to be ruled out
    // by flags.
    bool allowed = hasOpFlag(pass.getEffectiveFlags(p.a), OpFlag::NoInf) &&
                   hasOpFlag(pass.getEffectiveFlags(p.b), OpFlag::NoInf) && hasNoSz(pass, p.op);
    if (!allowed)
      return noMatch();
  }
  auto isFractOf = [](const Op& fract, SsaDef x) { return isOp(fract, OpCode::FFract) && fract.getOperandDef(0) == x; };
  auto roundOf = [&](SsaDef x, RoundMode mode) {
    return buildOp(OpCode::FRound, p.op.getType(), { x }, p.op.getFlags()).addOperand(uint64_t(mode));
  };
  SsaDef a = p.a.getDef();
  SsaDef b = p.b.getDef();
  // Subtraction depends on operand order, so its two cases give different results. The addition
  // below accepts the fract on either side for the same result.
  if (p.op.getOpCode() == OpCode::FSub) {
    if (isFractOf(p.a, b)) {
      // The negated floor takes two ops, so the rounding is placed first and def becomes its
      // negation.
      SsaDef t = p.builder.addBefore(def, roundOf(b, RoundMode::NegativeInf));
      return rewriteOwn(p, def, OpCode::FNeg, { t });
    }
    if (isFractOf(p.b, a))
      return rewriteTo(p.builder, def, roundOf(a, RoundMode::NegativeInf));
    return noMatch();
  }
  auto isFractOfNeg = [&](const Op& fract, SsaDef x) {
    const Op& neg = p.builder.getOperandOp(fract, 0);
    return isOp(fract, OpCode::FFract) && isOp(neg, OpCode::FNeg) && neg.getOperandDef(0) == x;
  };
  if (isFractOfNeg(p.b, a))
    return rewriteTo(p.builder, def, roundOf(a, RoundMode::PositiveInf));
  if (isFractOfNeg(p.a, b))
    return rewriteTo(p.builder, def, roundOf(b, RoundMode::PositiveInf));
  return noMatch();
}

// IAdd(a, INeg(y)) -> ISub(a, y).
Result iaddOfNegation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isOp(p.b, OpCode::INeg))
    return noMatch();
  return rewriteOwn(p, def, OpCode::ISub, { p.a.getDef(), p.b.getOperandDef(0) });
}

// IAdd(INeg(y), b) -> ISub(b, y).
Result iaddNegationFirst(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isOp(p.a, OpCode::INeg))
    return noMatch();
  return rewriteOwn(p, def, OpCode::ISub, { p.b.getDef(), p.a.getOperandDef(0) });
}

Result iaddNegationFirstNonConstant(ArithmeticPass& pass, SsaDef def) {
  // With a Constant b the rule waits until iaddReassociate has been tried. The Constant half still
  // comes before sign normalisation, so IAdd(INeg(y), -5) becomes ISub(-5, y), with the negation
  // gone, and not ISub(INeg(y), 5).
  return isConstant(viewOf(pass, def).b) ? noMatch() : iaddNegationFirst(pass, def);
}

Result iaddNegationFirstConstant(ArithmeticPass& pass, SsaDef def) {
  return isConstant(viewOf(pass, def).b) ? iaddNegationFirst(pass, def) : noMatch();
}

// IAdd(IAdd(y, k), b) -> IAdd(y, IAdd(k, b)); IAdd(ISub(y, k), b) -> ISub(y, ISub(k, b)).
Result iaddReassociate(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& k = p.builder.getOperandOp(p.a, 1);
  if ((!isOp(p.a, OpCode::IAdd) && !isOp(p.a, OpCode::ISub)) || !isConstant(p.b) || !isConstant(k))
    return noMatch();
  OpCode inner = p.a.getOpCode();
  SsaDef y = p.a.getOperandDef(0);
  // The two Constants meet in one op of their own, which can be evaluated without y. (y + 3) + 4
  // becomes y + (3 + 4), and (y - 3) + 4 becomes y - (3 - 4), that is y + 1. Wrapping integer
  // arithmetic makes both exact even on overflow.
  SsaDef t = p.builder.addBefore(def, buildOp(inner, p.op.getType(), { k.getDef(), p.b.getDef() }));
  p.builder.rewriteOp(def, buildOp(inner, p.op.getType(), { y, t }));
  return fired(t);
}

// ISub(ISub(y, k), b) -> ISub(y, IAdd(k, b)); ISub(IAdd(y, k), b) -> IAdd(y, ISub(k, b)).
Result isubReassociate(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& k = p.builder.getOperandOp(p.a, 1);
  if ((!isOp(p.a, OpCode::IAdd) && !isOp(p.a, OpCode::ISub)) || !isConstant(p.b) || !isConstant(k))
    return noMatch();
  bool innerAdd = isOp(p.a, OpCode::IAdd);
  SsaDef y = p.a.getOperandDef(0);
  // The opcode between the Constants is the opposite of the inner one: (y - 3) - 4 becomes y - (3
  // + 4), and (y + 3) - 4 becomes y + (3 - 4). The inner op itself is not changed, so its other
  // users are unaffected.
  SsaDef t = p.builder.addBefore(def,
    buildOp(innerAdd ? OpCode::ISub : OpCode::IAdd, p.op.getType(), { k.getDef(), p.b.getDef() }));
  p.builder.rewriteOp(def, buildOp(innerAdd ? OpCode::IAdd : OpCode::ISub, p.op.getType(), { y, t }));
  return fired(t);
}

// ISub(a, INeg(y)) -> IAdd(a, y), split by whether a is a Constant.
Result isubOfNegation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isOp(p.b, OpCode::INeg))
    return noMatch();
  return rewriteOwn(p, def, OpCode::IAdd, { p.a.getDef(), p.b.getOperandDef(0) });
}

// In isubRules this half precedes negationMinusNonConstant, so when both operands are negated the
// second negation is removed first.
Result isubOfNegationFromVariable(ArithmeticPass& pass, SsaDef def) {
  return isConstant(viewOf(pass, def).a) ? noMatch() : isubOfNegation(pass, def);
}

Result isubOfNegationFromConstant(ArithmeticPass& pass, SsaDef def) {
  return isConstant(viewOf(pass, def).a) ? isubOfNegation(pass, def) : noMatch();
}

// ISub(a, IAdd(p, q)) -> ISub(ISub(a, p), q); ISub(a, ISub(p, q)) -> IAdd(ISub(a, p), q),
// for Constants a and p.
Result isubFromConstantFirst(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& first = p.builder.getOperandOp(p.b, 0);
  if ((!isOp(p.b, OpCode::IAdd) && !isOp(p.b, OpCode::ISub)) || !isConstant(p.a) || !isConstant(first))
    return noMatch();
  bool innerAdd = isOp(p.b, OpCode::IAdd);
  SsaDef q = p.b.getOperandDef(1);
  // Both shapes share the step a - p; only the sign of q differs. 10 - (3 + q) becomes 7 - q, and
  // 10 - (3 - q) becomes 7 + q, once the Constants are evaluated.
  SsaDef t = p.builder.addBefore(def, buildOp(OpCode::ISub, p.op.getType(), { p.a.getDef(), first.getDef() }));
  p.builder.rewriteOp(def, buildOp(innerAdd ? OpCode::ISub : OpCode::IAdd, p.op.getType(), { t, q }));
  return fired(t);
}

// ISub(a, IAdd(p, q)) -> ISub(ISub(a, q), p); ISub(a, ISub(p, q)) -> ISub(IAdd(a, q), p),
// for Constants a and q and a non-Constant p.
Result isubFromConstantSecond(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& first = p.builder.getOperandOp(p.b, 0);
  const Op& second = p.builder.getOperandOp(p.b, 1);
  // If p is a Constant as well, isubFromConstantFirst, tried just before, has already taken the
  // op. That is why p is required to be variable here.
  if ((!isOp(p.b, OpCode::IAdd) && !isOp(p.b, OpCode::ISub)) || !isConstant(p.a) || !isConstant(second) ||
      isConstant(first))
    return noMatch();
  bool innerAdd = isOp(p.b, OpCode::IAdd);
  SsaDef pDef = first.getDef();
  // Here q joins a and p is always subtracted: 10 - (p + 3) becomes 7 - p, and 10 - (p - 3)
  // becomes 13 - p.
  SsaDef t = p.builder.addBefore(def,
    buildOp(innerAdd ? OpCode::ISub : OpCode::IAdd, p.op.getType(), { p.a.getDef(), second.getDef() }));
  p.builder.rewriteOp(def, buildOp(OpCode::ISub, p.op.getType(), { t, pDef }));
  return fired(t);
}

// The smallest normal magnitude of a float kind: below it a legacy
// multiply's zero-on-denormal behaviour can show.
double smallestNormalOf(ScalarType type) {
  switch (type) {
    case ScalarType::F16: return 6.103515625e-05;
    case ScalarType::F32: return double(std::numeric_limits<float>::min());
    default: return std::numeric_limits<double>::min();
  }
}

// FMulLegacy(a, b) -> FMul(a, b), FMadLegacy likewise, when a is b or b is
// a Constant of normal finite components only.
Result legacyToPlain(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  OpCode opCode = p.op.getOpCode();
  if (opCode != OpCode::FMulLegacy && opCode != OpCode::FMadLegacy)
    return noMatch();
  // The legacy multiply gives 0 whenever a factor is 0, even against infinity or NaN, where the
  // plain one gives NaN. A value times itself never pairs zero with infinity, and a finite nonzero
  // b yields 0 for a = 0 in both forms.
  bool plain = p.a.getDef() == p.b.getDef();
  if (!plain && isConstant(p.b)) {
    double smallest = smallestNormalOf(firstScalarType(p.b.getType()));
    plain = true;
    for (uint32_t i = 0; i < p.b.getOperandCount(); i++) {
      double value = ArithmeticPass::getConstantDouble(p.b, i);
      // A single zero, denormal, infinite or NaN component keeps the legacy op for the whole
      // vector. Only b is examined, so a Constant in the first position does not count.
      plain = plain && std::isfinite(value) && std::fabs(value) >= smallest;
    }
  }
  if (!plain)
    return noMatch();
  Op plainOp(opCode == OpCode::FMulLegacy ? OpCode::FMul : OpCode::FMad, p.op.getType());
  plainOp.setFlags(p.op.getFlags());
  // Copies however many operands there are, so one loop serves the two of a multiply and the three
  // of a multiply-add.
  for (uint32_t i = 0; i < p.op.getOperandCount(); i++)
    plainOp.addOperand(p.op.getOperand(i));
  return rewriteTo(p.builder, def, std::move(plainOp));
}

// Multiply by ±0, 1 or -1 of a non-vector: 0 (mad: c), a (mad: a + c), -a (mad: c - a).
Result multiplyByConstant(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Dropping the multiply by zero ignores that infinity or NaN times 0 is NaN and that a negative
  // a gives -0, so a precise op is left as it is.
  if (isPreciseOp(pass, p.op) || !isConstant(p.b) || !isNonVector(p.op.getType()))
    return noMatch();
  bool mad = isMadForm(p.op.getOpCode());
  // The two zeros are asked for separately, as equalsFloat is used elsewhere to tell them apart.
  if (equalsFloat(p.b, 0.0) || equalsFloat(p.b, -0.0))
    return replaceUses(p.builder, def, mad ? p.c.getDef() : p.builder.makeConstantZero(p.op.getType()));
  if (equalsFloat(p.b, 1.0))
    return mad ? rewriteOwn(p, def, OpCode::FAdd, { p.a.getDef(), p.c.getDef() }) : replaceUses(p.builder, def, p.a.getDef());
  if (equalsFloat(p.b, -1.0)) {
    // With a = 3, b = -1 and c = 5 the multiply-add is -3 + 5, which is c - a = 2 in a single op.
    if (mad)
      return rewriteOwn(p, def, OpCode::FSub, { p.c.getDef(), p.a.getDef() });
    return rewriteTo(p.builder, def, buildOp(OpCode::FNeg, p.op.getType(), { p.a.getDef() }, p.a.getFlags()));
  }
  return noMatch();
}

// mad(a, b, -0.0) -> mul(a, b), and with nosz mad(a, b, +0.0) -> mul(a, b).
Result madOfZero(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isMadForm(p.op.getOpCode()) || isPreciseOp(pass, p.op))
    return noMatch();
  // Adding -0.0 changes no value, not even a zero. Adding +0.0 turns a product of -0 into +0,
  // which only nosz permits.
  if (!equalsFloat(p.c, -0.0) && !(equalsFloat(p.c, 0.0) && hasNoSz(pass, p.op)))
    return noMatch();
  return rewriteOwn(p, def, mulFormOf(p.op.getOpCode()), { p.a.getDef(), p.b.getDef() });
}

// mad(a, b, FNeg(FFract(mul(a, b)))) -> FRound(mul(a, b), NegativeInf) with nosz.
Result madMinusFract(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  OpCode opCode = p.op.getOpCode();
  if (!isMadForm(opCode) || isPreciseOp(pass, p.op) || !hasNoSz(pass, p.op) || !isOp(p.c, OpCode::FNeg))
    return noMatch();
  // With z as the product, the op computes z - fract(z), which is the floor: for a = b = 1.5, z is
  // 2.25 and the result 2.25 - 0.25 = 2. The multiply under the fract must be of the same kind,
  // plain or legacy, as the multiply-add.
  const Op& fract = p.builder.getOperandOp(p.c, 0);
  const Op& z = p.builder.getOperandOp(fract, 0);
  if (!isOp(fract, OpCode::FFract) || !isOp(z, mulFormOf(opCode)) || isPreciseOp(pass, p.c) || isPreciseOp(pass, z))
    return noMatch();
  SsaDef a = p.a.getDef();
  SsaDef b = p.b.getDef();
  SsaDef zp = z.getOperandDef(0);
  SsaDef zq = z.getOperandDef(1);
  // Multiplication commutes, so the product may name a and b in either order, but it must read
  // these very defs.
  if (!((zp == a && zq == b) || (zp == b && zq == a)))
    return noMatch();
  // The existing product is reused as the operand, so the multiply inside the multiply-add is no
  // longer computed a second time.
  return rewriteTo(p.builder, def,
    buildOp(OpCode::FRound, p.op.getType(), { z.getDef() }, p.op.getFlags()).addOperand(uint64_t(RoundMode::NegativeInf)));
}

// FDiv(1.0, b) -> FRcp(b); FDiv(-1.0, b) -> FNeg(FRcp(b)).
Result divisionOfOne(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (isPreciseOp(pass, p.op))
    return noMatch();
  if (equalsFloat(p.a, 1.0))
    return rewriteOwn(p, def, OpCode::FRcp, { p.b.getDef() });
  if (!equalsFloat(p.a, -1.0))
    return noMatch();
  SsaDef t = p.builder.addBefore(def, buildOp(OpCode::FRcp, p.op.getType(), { p.b.getDef() }, p.op.getFlags()));
  return rewriteOwn(p, def, OpCode::FNeg, { t });
}

// FRcp(FRcp(x)) -> x; FRcp(FRsq(x)) -> FSqrt(x); FRcp(FSqrt(x)) -> FRsq(x).
Result reciprocalOfRoot(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // A reciprocal of a reciprocal rounds twice and can overflow on the way, so x itself is not
  // always bit-equal to it. Either op being precise therefore stops the rule.
  if (isPreciseOp(pass, p.op) || isPreciseOp(pass, p.a))
    return noMatch();
  SsaDef x = p.a.getOperandDef(0);
  if (isOp(p.a, OpCode::FRcp))
    return replaceUses(p.builder, def, x);
  if (!isOp(p.a, OpCode::FRsq) && !isOp(p.a, OpCode::FSqrt))
    return noMatch();
  // If the inner root has other users it stays, and the rewrite would add a second root beside it.
  // Returning x above adds no op and needs no such test. An Invariant op is rewritten regardless,
  // so its form does not hinge on who else reads the root.
  if (!p.builder.isOnlyUsedBy(p.a.getDef(), def) && !hasOpFlag(p.op.getFlags(), OpFlag::Invariant))
    return noMatch();
  return rewriteOwn(p, def, isOp(p.a, OpCode::FRsq) ? OpCode::FSqrt : OpCode::FRsq, { x });
}

// FRound(ConvertItoF(x)) and FRound(FRound(x)) -> the operand.
Result roundOfWhole(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Both operands are already whole numbers, so the outer round mode does not matter. The inner
  // one decides: 2.7 rounded down and then up stays 2.
  if (!isOp(p.a, OpCode::ConvertItoF) && !isOp(p.a, OpCode::FRound))
    return noMatch();
  return replaceUses(p.builder, def, p.a.getDef());
}

// IMul(a, 1), UDiv(a, 1) -> a.
Result timesOne(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Only the second operand is tested. For UDiv that is essential, since 1 / a is not a.
  return isConstant(p.b) && ArithmeticPass::isConstantOne(p.b) ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// UMod(a, 1) -> 0.
Result moduloOne(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (!isConstant(p.b) || !ArithmeticPass::isConstantOne(p.b))
    return noMatch();
  return replaceUses(p.builder, def, p.builder.makeConstantZero(p.op.getType()));
}

// IAnd(a, 0) -> 0; IAnd(a, ~0) -> a.
Result andOfConstant(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Zero and all ones are returned as the existing constant's def or as a, so this rule never adds
  // an op.
  if (equalsInt(p.b, 0))
    return replaceUses(p.builder, def, p.b.getDef());
  return equalsInt(p.b, -1) ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// IOr(a, 0) -> a; IOr(a, ~0) -> ~0.
Result orOfConstant(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (equalsInt(p.b, 0))
    return replaceUses(p.builder, def, p.a.getDef());
  return equalsInt(p.b, -1) ? replaceUses(p.builder, def, p.b.getDef()) : noMatch();
}

// IXor(a, 0) -> a; IXor(a, ~0) -> INot(a).
Result xorOfConstant(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  if (equalsInt(p.b, 0))
    return replaceUses(p.builder, def, p.a.getDef());
  if (!equalsInt(p.b, -1))
    return noMatch();
  // Flipping every bit is what INot does, so the constant is no longer needed: 0b0101 xor 0b1111
  // is 0b1010, in four bits.
  return rewriteTo(p.builder, def, buildOp(OpCode::INot, p.op.getType(), { p.a.getDef() }));
}

// shift(a, 0) -> a.
Result shiftByZero(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  return equalsInt(p.b, 0) ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// INot(INot(x)) -> x.
Result notOfNot(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  return isOp(p.a, OpCode::INot) ? replaceUses(p.builder, def, p.a.getOperandDef(0)) : noMatch();
}

uint64_t firstLiteral(const Op& op) {
  // Reads the first component alone and gives 0 for an op without operands, which is why its
  // callers insist on scalar types.
  return op.getOperandCount() ? op.getOperand(0).getValue() : 0;
}

// UMin(IAnd(x, m), b) -> the IAnd when b >= m.
Result minOfMasked(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& m = p.builder.getOperandOp(p.a, 1);
  if (!p.op.getType().isScalarType() || !isOp(p.a, OpCode::IAnd) || !isConstant(p.b) || !isConstant(m))
    return noMatch();
  // A masked value cannot exceed its mask: x & 15 is at most 15, so UMin with 20 has no effect,
  // while UMin with 7 has to stay. The mask is looked for only as the second operand of the IAnd.
  return firstLiteral(p.b) >= firstLiteral(m) ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// UMin(UBitExtract(x, o, n), b) -> the UBitExtract when b >= 2^n - 1.
Result minOfExtracted(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  const Op& n = p.builder.getOperandOp(p.a, 2);
  if (!p.op.getType().isScalarType() || !isOp(p.a, OpCode::UBitExtract) || !isConstant(p.b) || !isConstant(n))
    return noMatch();
  // For n = 5 the largest field is 31, so a bound of 31 or more is redundant; for n = 0 it is 0
  // and every bound qualifies. The remainder keeps the shift below 64, where a larger one would be
  // undefined.
  uint64_t largest = (uint64_t(1) << (firstLiteral(n) % 64)) - 1;
  return firstLiteral(p.b) >= largest ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// min(x, x), max(x, x) -> x.
Result minMaxOfSame(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  return p.a.getDef() == p.b.getDef() ? replaceUses(p.builder, def, p.a.getDef()) : noMatch();
}

// The x of max/min(x, neg(x)) in either order; null when neither operand
// negates the other (or both do).
SsaDef negatedPairValue(const Parts& p, OpCode neg) {
  bool bNegatesA = isOp(p.b, neg) && p.b.getOperandDef(0) == p.a.getDef();
  bool aNegatesB = isOp(p.a, neg) && p.a.getOperandDef(0) == p.b.getDef();
  // Equal flags mean no match: both false when the operands are unrelated, both true when each
  // negates the other, which leaves no clear x.
  if (bNegatesA == aNegatesB)
    return SsaDef();
  return bNegatesA ? p.a.getDef() : p.b.getDef();
}

// max(x, neg(x)) -> abs(x).
Result maxOfNegation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  SsaDef x = negatedPairValue(p, negationFor(p.op.getOpCode()));
  // One of x and its negation is the magnitude, and the maximum picks it: for x = -3 the larger of
  // -3 and 3 is 3.
  return x ? rewriteOwn(p, def, absoluteFor(p.op.getOpCode()), { x }) : noMatch();
}

// min(x, neg(x)) -> neg(abs(x)).
Result minOfNegation(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  OpCode opCode = p.op.getOpCode();
  SsaDef x = negatedPairValue(p, negationFor(opCode));
  if (!x)
    return noMatch();
  // For x = -3 the smaller of -3 and 3 is -3, the negated magnitude. This takes two ops, so the
  // absolute value is added first and def becomes its negation.
  SsaDef t = p.builder.addBefore(def, buildOp(absoluteFor(opCode), p.op.getType(), { x }, p.op.getFlags()));
  p.builder.rewriteOp(def, buildOp(negationFor(opCode), p.op.getType(), { t }, p.op.getFlags()));
  return fired(t);
}

// FDotAdd(a, b, +0.0) -> FDot(a, b) with nosz, the legacy form likewise.
Result dotAddOfZero(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // Adding +0.0 turns a dot product of -0 into +0, so nosz is needed even though the addend is
  // zero.
  if (isPreciseOp(pass, p.op) || !hasNoSz(pass, p.op) || !equalsFloat(p.c, 0.0))
    return noMatch();
  OpCode dot = p.op.getOpCode() == OpCode::FDotAdd ? OpCode::FDot : OpCode::FDotLegacy;
  return rewriteOwn(p, def, dot, { p.a.getDef(), p.b.getDef() });
}

// FDotLegacy(x, x) -> FDot(x, x); FDotAddLegacy(x, x, c) -> FDotAdd(x, x, c).
Result legacyDotOfSame(ArithmeticPass& pass, SsaDef def) {
  Parts p = viewOf(pass, def);
  // With equal operands each product is a square, so a zero never meets an infinity and the legacy
  // rule for zero makes no difference.
  if (p.a.getDef() != p.b.getDef())
    return noMatch();
  if (p.op.getOpCode() == OpCode::FDotLegacy)
    return rewriteOwn(p, def, OpCode::FDot, { p.a.getDef(), p.a.getDef() });
  return rewriteOwn(p, def, OpCode::FDotAdd, { p.a.getDef(), p.a.getDef(), p.c.getDef() });
}

constexpr Rule convertFtoIRules[] = { convertOfTruncation };
constexpr Rule fabsRules[] = { absOfSquare, absOfAbs, absOfNeg };
constexpr Rule iabsRules[] = { absOfAbs, absOfNeg };
constexpr Rule negRules[] = { negOfNeg, negOfSub };
constexpr Rule faddRules[] = { addOfNegation, negationPlus, normalizeSign, fractRounding };
constexpr Rule fsubRules[] = { addOfNegation, negationMinus, normalizeSign, fractRounding };
// The order decides which form a negation or a constant ends up in. IAdd(IAdd(y, 3), -4) goes to
// iaddReassociate, which joins 3 and -4, before normalizeSign could turn it into a subtraction of
// 4.
constexpr Rule iaddRules[] = {
  iaddOfNegation, iaddNegationFirstNonConstant, iaddReassociate, iaddNegationFirstConstant, normalizeSign,
};
// Each pair split by a Constant test is mutually exclusive, so moving one half changes only its
// rank against the other rules. For -y - (-z) with variable y and z, isubOfNegationFromVariable
// gives -y + z, which iaddRules can reduce to z - y on a later visit.
constexpr Rule isubRules[] = {
  isubReassociate, negationMinusConstant, normalizeSignOfVariable, isubOfNegationFromVariable,
  negationMinusNonConstant, isubFromConstantFirst, isubFromConstantSecond, normalizeSignOfConstants,
  isubOfNegationFromConstant,
};
constexpr Rule multiplyRules[] = { legacyToPlain, multiplyByConstant, madOfZero, madMinusFract };
constexpr Rule fdivRules[] = { divisionOfOne };
constexpr Rule frcpRules[] = { reciprocalOfRoot };
constexpr Rule froundRules[] = { roundOfWhole };
constexpr Rule timesOneRules[] = { timesOne };
constexpr Rule umodRules[] = { moduloOne };
constexpr Rule iandRules[] = { andOfConstant };
constexpr Rule iorRules[] = { orOfConstant };
constexpr Rule ixorRules[] = { xorOfConstant };
constexpr Rule shiftRules[] = { shiftByZero };
constexpr Rule inotRules[] = { notOfNot };
// The first two rules compare a constant bound with what the first operand can reach; the last
// needs nothing but equal defs.
constexpr Rule uminRules[] = { minOfMasked, minOfExtracted, minMaxOfSame };
constexpr Rule maxRules[] = { minMaxOfSame, maxOfNegation };
constexpr Rule minRules[] = { minMaxOfSame, minOfNegation };
constexpr Rule umaxRules[] = { minMaxOfSame };
constexpr Rule dotAddRules[] = { dotAddOfZero };
constexpr Rule dotLegacyRules[] = { legacyDotOfSame };
constexpr Rule dotAddLegacyRules[] = { dotAddOfZero, legacyDotOfSame };

// The spans point at the constexpr arrays above, which live as long as the program, so a caller
// may keep them. An opcode without a table gets an empty span and is left alone.
std::span<const Rule> arithmeticRulesFor(OpCode opCode) {
  switch (opCode) {
    case OpCode::ConvertFtoI: return convertFtoIRules;
    case OpCode::FAbs: return fabsRules;
    case OpCode::IAbs: return iabsRules;
    case OpCode::FNeg: case OpCode::INeg: return negRules;
    case OpCode::FAdd: return faddRules;
    case OpCode::FSub: return fsubRules;
    case OpCode::IAdd: return iaddRules;
    case OpCode::ISub: return isubRules;
    case OpCode::FMul: case OpCode::FMulLegacy: case OpCode::FMad: case OpCode::FMadLegacy: return multiplyRules;
    case OpCode::FDiv: return fdivRules;
    case OpCode::FRcp: return frcpRules;
    case OpCode::FRound: return froundRules;
    case OpCode::IMul: case OpCode::UDiv: return timesOneRules;
    case OpCode::UMod: return umodRules;
    case OpCode::IAnd: return iandRules;
    case OpCode::IOr: return iorRules;
    case OpCode::IXor: return ixorRules;
    case OpCode::IShl: case OpCode::SShr: case OpCode::UShr: return shiftRules;
    case OpCode::INot: return inotRules;
    case OpCode::UMin: return uminRules;
    case OpCode::FMax: case OpCode::SMax: return maxRules;
    case OpCode::FMin: case OpCode::SMin: return minRules;
    case OpCode::UMax: return umaxRules;
    case OpCode::FDotAdd: return dotAddRules;
    case OpCode::FDotLegacy: return dotLegacyRules;
    case OpCode::FDotAddLegacy: return dotAddLegacyRules;
    default: return { };
  }
}

}

ArithmeticPass::OptimizeResult ArithmeticPass::applySimplifyRules(SsaDef def) {
  OptimizeResult result;
  OpCode opCode = m_builder.getOp(def).getOpCode();
  switch (opCode) {
    case OpCode::ConvertFtoF: result = simplifyConvertFtoF(def); break;
    case OpCode::ConvertPackedF16toF32: result = simplifyConvertPackedF16toF32(def); break;
    case OpCode::Cast: result = simplifyCast(def); break;
    case OpCode::CompositeExtract: result = simplifyCompositeExtract(def); break;
    case OpCode::Select: result = simplifySelect(def); break;
    default:
      // These tests depend on the order of the OpCode enum. A comparison or boolean opcode outside
      // its range would fall through to simplifyArithmetic, where the table lookup finds nothing
      // for it.
      if (ir::isInRange(opCode, OpCode::FEq, OpCode::UGe))
        result = simplifyComparison(def);
      else if (ir::isInRange(opCode, OpCode::BAnd, OpCode::BNot))
        result = simplifyBooleanOp(def);
      else
        result = simplifyArithmetic(def);
      break;
  }
  // Whatever a routine returned without progress is replaced by the uniform answer for def, so
  // callers need not tell the routines apart.
  return result.progress ? result : noProgress(def);
}

ArithmeticPass::OptimizeResult ArithmeticPass::simplifyArithmetic(SsaDef def) {
  // The table is chosen by the opcode def has now. A rewrite that changes the opcode brings
  // another table into play only when def is simplified again.
  return rules::applyFirst(*this, def, algebra::arithmeticRulesFor(m_builder.getOp(def).getOpCode()));
}

}
