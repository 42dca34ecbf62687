// Peephole rules for one Select: known outcomes, nested Selects merged into
// one Select on a combined condition, boolean Selects as boolean logic, and
// two idioms built from Selects (a guarded UFindMsb, truncation written with
// floor).

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"

namespace irkit::ir {

namespace select_rules {

using namespace rules;

// The parts of Select(c, a, b) the rules compare by def.
struct SelectParts {
  Op op;
  SsaDef c, a, b;
};

SelectParts selectParts(const Builder& builder, SsaDef def) {
  const Op& op = builder.getOp(def);
  return SelectParts { op, op.getOperandDef(0), op.getOperandDef(1), op.getOperandDef(2) };
}

Op selectOf(const Type& type, SsaDef c, SsaDef a, SsaDef b, OpFlag flags = OpFlag(0)) {
  return buildOp(OpCode::Select, type, { c, a, b }, flags);
}

// Select(c, v, v) -> v.
Result equalArms(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  return s.a == s.b ? replaceUses(builder, def, s.a) : noMatch();
}

// Select(BNot(c0), a, b) -> Select(c0, b, a), flags kept.
Result negatedCondition(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Op& c = builder.getOp(s.c);
  if (!isOp(c, OpCode::BNot))
    return noMatch();
  return rewriteTo(builder, def, selectOf(s.op.getType(), c.getOperandDef(0), s.b, s.a, s.op.getFlags()));
}

// Select(c, a, b) of bools -> BOr(BAnd(c, a), BAnd(BNot(c), b)).
Result booleanSelect(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Type& type = s.op.getType();
  if (type.getStructMemberCount() == 0 || type.getBaseType(0).getBaseType() != ScalarType::Bool)
    return noMatch();
  SsaDef t1 = builder.addBefore(def, buildOp(OpCode::BAnd, type, { s.c, s.a }));
  SsaDef n = builder.addBefore(def, buildOp(OpCode::BNot, type, { s.c }));
  SsaDef t3 = builder.addBefore(def, buildOp(OpCode::BAnd, type, { n, s.b }));
  builder.rewriteOp(def, buildOp(OpCode::BOr, type, { t1, t3 }));
  return fired(t1);
}

// Select(c, Select(d, x, y), b): merged into one Select where the arms
// allow it (see the cases).
Result nestedTrueArm(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Op& a = builder.getOp(s.a);
  if (!isOp(a, OpCode::Select))
    return noMatch();
  const Type type = s.op.getType();
  const Type tc = builder.getOp(s.c).getType();
  SsaDef d = a.getOperandDef(0);
  SsaDef x = a.getOperandDef(1);
  SsaDef y = a.getOperandDef(2);
  const Op& b = builder.getOp(s.b);

  if (!isOp(b, OpCode::Select)) {
    if (s.b == x) {
      // Select(c, Select(d, b, y), b) -> Select(c and not d, y, b).
      SsaDef n = builder.addBefore(def, buildOp(OpCode::BNot, tc, { d }));
      SsaDef t = builder.addBefore(def, buildOp(OpCode::BAnd, tc, { s.c, n }));
      builder.rewriteOp(def, selectOf(type, t, y, s.b));
      return fired(t);
    }
    if (y != s.b) {
      // Select(c, Select(c, x, y), b) -> Select(c, x, b).
      if (s.c == d)
        return rewriteTo(builder, def, selectOf(type, s.c, x, s.b));
      return noMatch();
    }
    // Select(c, Select(d, x, b), b) -> Select(c and d, x, b).
    SsaDef t = builder.addBefore(def, buildOp(OpCode::BAnd, tc, { s.c, d }));
    builder.rewriteOp(def, selectOf(type, t, x, s.b));
    return fired(t);
  }

  SsaDef e = b.getOperandDef(0);
  SsaDef u = b.getOperandDef(1);
  SsaDef v = b.getOperandDef(2);
  const Type td = builder.getOp(d).getType();
  if (x == u && y == v) {
    // Select(c, Select(d, x, y), Select(e, x, y)) -> Select(Select(c, d, e), x, y).
    SsaDef sel = builder.addBefore(def, selectOf(td, s.c, d, e));
    builder.rewriteOp(def, selectOf(type, sel, x, y));
    return fired(sel);
  }
  if (x == v && y == u) {
    // Select(c, Select(d, x, y), Select(e, y, x)) -> Select(Select(c, d, not e), x, y).
    SsaDef n = builder.addBefore(def, buildOp(OpCode::BNot, builder.getOp(e).getType(), { e }));
    SsaDef sel = builder.addBefore(def, selectOf(td, s.c, d, n));
    builder.rewriteOp(def, selectOf(type, sel, x, y));
    return fired(sel);
  }
  return noMatch();
}

// Select(c, a, Select(e, u, v)) with a not a Select: merged where the arms
// allow it (see the cases).
Result nestedFalseArm(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Op& b = builder.getOp(s.b);
  if (!isOp(b, OpCode::Select) || isOp(builder.getOp(s.a), OpCode::Select))
    return noMatch();
  const Type type = s.op.getType();
  const Type tc = builder.getOp(s.c).getType();
  SsaDef e = b.getOperandDef(0);
  SsaDef u = b.getOperandDef(1);
  SsaDef v = b.getOperandDef(2);
  if (s.a == u && v != s.a) {
    // Select(c, a, Select(e, a, v)) -> Select(c or e, a, v).
    SsaDef t = builder.addBefore(def, buildOp(OpCode::BOr, tc, { s.c, e }));
    builder.rewriteOp(def, selectOf(type, t, s.a, v));
    return fired(t);
  }
  if (s.a == v) {
    // Select(c, a, Select(e, u, a)) -> Select(c or not e, a, u).
    SsaDef n = builder.addBefore(def, buildOp(OpCode::BNot, tc, { e }));
    SsaDef t = builder.addBefore(def, buildOp(OpCode::BOr, tc, { s.c, n }));
    builder.rewriteOp(def, selectOf(type, t, s.a, u));
    return fired(t);
  }
  // Select(c, a, Select(c, u, v)) -> Select(c, a, v).
  if (s.c == e)
    return rewriteTo(builder, def, selectOf(type, s.c, s.a, v));
  return noMatch();
}

// Select(IEq(p, q), p, q) -> q; Select(INe(p, q), p, q) -> p (either order).
Result selectOfComparedValues(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Op& c = builder.getOp(s.c);
  if (!isOp(c, OpCode::IEq) && !isOp(c, OpCode::INe))
    return noMatch();
  SsaDef p = c.getOperandDef(0);
  SsaDef q = c.getOperandDef(1);
  if (!((s.a == p && s.b == q) || (s.a == q && s.b == p)))
    return noMatch();
  return replaceUses(builder, def, isOp(c, OpCode::IEq) ? s.b : s.a);
}

// Select(INe(x, 0), UFindMsb(x), -1) -> UFindMsb(x), also through a Cast.
Result guardedFindMsb(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  const Op& b = builder.getOp(s.b);
  if (!isConstant(b) || !ArithmeticPass::isConstantInt(b, -1))
    return noMatch();
  const Op* msb = &builder.getOp(s.a);
  if (isOp(*msb, OpCode::Cast))
    msb = &builder.getOperandOp(*msb, 0);
  if (!isOp(*msb, OpCode::UFindMsb) || !msb->getOperandDef(0))
    return noMatch();
  SsaDef x = msb->getOperandDef(0);
  const Op& c = builder.getOp(s.c);
  const Op& k = builder.getOperandOp(c, 1);
  if (!isOp(c, OpCode::INe) || c.getOperandDef(0) != x || !isConstant(k) || !ArithmeticPass::isConstantInt(k, 0))
    return noMatch();
  return replaceUses(builder, def, s.a);
}

// Whether op is cmp(value, k) with k a Constant +0.0 or -0.0.
bool comparesWithZero(const Builder& builder, const Op& op, OpCode cmp, SsaDef value) {
  const Op& k = builder.getOperandOp(op, 1);
  return isOp(op, cmp) && op.getOperandDef(0) == value && isConstant(k) &&
         (ArithmeticPass::isConstantFloat(k, 0.0) || ArithmeticPass::isConstantFloat(k, -0.0));
}

// Whether op is cmp(FFract(x), ±0.0).
bool comparesFractWithZero(const Builder& builder, const Op& op, OpCode cmp, SsaDef x) {
  const Op& fract = builder.getOperandOp(op, 0);
  return isOp(fract, OpCode::FFract) && fract.getOperandDef(0) == x && comparesWithZero(builder, op, cmp, op.getOperandDef(0));
}

// Select(x < 0 and fract(x) > 0, floor(x) + 1, floor(x)), or its
// complement with or, -> FRound(x, Zero).
Result truncFromFloor(ArithmeticPass& pass, SsaDef def) {
  Builder& builder = pass.getBuilder();
  SelectParts s = selectParts(builder, def);
  SsaDef r = isOp(builder.getOp(s.a), OpCode::FRound) ? s.a : isOp(builder.getOp(s.b), OpCode::FRound) ? s.b : SsaDef();
  if (!r)
    return noMatch();
  SsaDef o = r == s.a ? s.b : s.a;
  const Op& round = builder.getOp(r);
  if (round.getOperand(1).getValue() != uint64_t(RoundMode::NegativeInf) ||
      hasOpFlag(pass.getEffectiveFlags(round), OpFlag::Precise))
    return noMatch();
  SsaDef x = round.getOperandDef(0);

  const Op& add = builder.getOp(o);
  const Op& one = builder.getOperandOp(add, 1);
  if (!isOp(add, OpCode::FAdd) || hasOpFlag(pass.getEffectiveFlags(add), OpFlag::Precise) || add.getOperandDef(0) != r ||
      !isConstant(one) || !ArithmeticPass::isConstantFloat(one, 1.0))
    return noMatch();

  const Op& c = builder.getOp(s.c);
  OpCode direct, fract;
  if (isOp(c, OpCode::BAnd) && s.b == r) {
    direct = OpCode::FLt;
    fract = OpCode::FGt;
  } else if (isOp(c, OpCode::BOr) && s.a == r) {
    direct = OpCode::FGe;
    fract = OpCode::FLe;
  } else {
    return noMatch();
  }
  // One test of each form: two sign tests alone would not say truncation.
  const Op& p = builder.getOperandOp(c, 0);
  const Op& q = builder.getOperandOp(c, 1);
  bool ordered = comparesWithZero(builder, p, direct, x) && comparesFractWithZero(builder, q, fract, x);
  bool swapped = comparesWithZero(builder, q, direct, x) && comparesFractWithZero(builder, p, fract, x);
  if (!ordered && !swapped)
    return noMatch();
  return rewriteTo(builder, def, buildOp(OpCode::FRound, s.op.getType(), { x }, s.op.getFlags())
    .addOperand(uint64_t(RoundMode::Zero)));
}

constexpr Rule selectRules[] = {
  equalArms, negatedCondition, booleanSelect, nestedTrueArm, nestedFalseArm,
  selectOfComparedValues, guardedFindMsb, truncFromFloor,
};

}

ArithmeticPass::OptimizeResult ArithmeticPass::simplifySelect(SsaDef def) {
  return rules::applyFirst(*this, def, select_rules::selectRules);
}

}
