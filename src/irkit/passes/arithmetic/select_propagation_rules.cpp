// Operations are pushed through Selects whose arms are Constants or zero,
// so that each arm folds on its own, and a Phi that merges two Constants
// becomes a Select on a new bool Phi.

#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/rule_helpers.h"

#include <cmath>

#include "irkit/util/small_vector.h"

namespace irkit::ir {

namespace propagation {

using namespace rules;

// Zero of either sign counts; propagateSelectFAdd can accept both because it asks for NoSz first.
bool isZeroConstant(const Op& op) {
  return isConstant(op) && (ArithmeticPass::isConstantFloat(op, 0.0) || ArithmeticPass::isConstantFloat(op, -0.0));
}

bool isIntConstant(const Op& op, int32_t value) {
  return isConstant(op) && ArithmeticPass::isConstantInt(op, value);
}

// The arms (x, y) of Select(c, x, y).
struct Arms {
  SsaDef c, x, y;
};

Arms armsOf(const Op& select) {
  return Arms { select.getOperandDef(0), select.getOperandDef(1), select.getOperandDef(2) };
}

bool sameArms(const Arms& a, const Arms& b, bool& swapped) {
  swapped = a.x == b.y && a.y == b.x;
  return (a.x == b.x && a.y == b.y) || swapped;
}

// Pushes a unary or binary op into both arms of the Select at operand 0:
// op(Select(c, x, y), k) -> Select(c, op(x, k), op(y, k)), the Select's flags.
Result distributeFirstOperand(ArithmeticPass& pass, SsaDef def) {
  // Operand 0 must be a Select, which the callers check and this routine does not. IAdd(Select(c,
  // 3, 5), 2) becomes Select(c, IAdd(3, 2), IAdd(5, 2)), and the walk resumes at the first new op,
  // so that the arms can fold to 5 and 7 before the Select is visited.
  Builder& builder = pass.getBuilder();
  const Op op = builder.getOp(def);
  const Op& s = builder.getOperandOp(op, 0);
  Arms arms = armsOf(s);
  OpFlag selectFlags = s.getFlags();
  Op t1(op.getOpCode(), op.getType());
  Op t2(op.getOpCode(), op.getType());
  t1.addOperand(arms.x);
  t2.addOperand(arms.y);
  for (uint32_t i = 1; i < op.getOperandCount(); i++) {
    t1.addOperand(op.getOperand(i));
    t2.addOperand(op.getOperand(i));
  }
  SsaDef d1 = builder.addBefore(def, std::move(t1));
  SsaDef d2 = builder.addBefore(def, std::move(t2));
  builder.rewriteOp(def, buildOp(OpCode::Select, op.getType(), { arms.c, d1, d2 }, selectFlags));
  return fired(d1);
}

}


bool ArithmeticPass::isSelectWithZeroArm(const Op& op) const {
  using namespace propagation;
  return isOp(op, OpCode::Select) && hasZeroConstantArm(m_builder, op);
}

bool ArithmeticPass::isSelectOfDistinctConstants(const Op& op) const {
  using namespace propagation;
  if (!isOp(op, OpCode::Select))
    return false;
  const Op& x = m_builder.getOperandOp(op, 1);
  const Op& y = m_builder.getOperandOp(op, 2);
  return isConstant(x) && isConstant(y) && x.getDef() != y.getDef();
}

// A false answer means not proven. True needs a constant false condition or two IEq tests of the
// same value against different Constants, such as v == 1 and v == 2. The Constant is looked for at
// operand 1, so 1 == v is not recognised.
bool ArithmeticPass::isConjunctionKnownFalse(SsaDef c1, SsaDef c2) const {
  using namespace propagation;
  for (SsaDef c : { c1, c2 }) {
    const Op& op = m_builder.getOp(c);
    if (isConstant(op) && !isTrueConstant(op))
      return true;
  }
  const Op& a = m_builder.getOp(c1);
  const Op& b = m_builder.getOp(c2);
  if (!isOp(a, OpCode::IEq) || !isOp(b, OpCode::IEq) || a.getOperandDef(0) != b.getOperandDef(0))
    return false;
  const Op& ka = m_builder.getOperandOp(a, 1);
  const Op& kb = m_builder.getOperandOp(b, 1);
  return isConstant(ka) && isConstant(kb) && ka.getDef() != kb.getDef();
}

ArithmeticPass::OptimizeResult ArithmeticPass::applySelectPropagationRules(SsaDef def) {
  using namespace propagation;
  OptimizeResult result;
  OpCode opCode = m_builder.getOp(def).getOpCode();
  switch (opCode) {
    case OpCode::Phi: result = propagateSelectPhi(def); break;
    case OpCode::FAdd: result = propagateSelectFAdd(def); break;
    case OpCode::FMul: case OpCode::FMulLegacy: case OpCode::FMad: case OpCode::FMadLegacy:
      result = propagateSelectFMul(def);
      break;
    case OpCode::FMin: case OpCode::FMax: result = propagateSelectFMinMax(def); break;
    case OpCode::FDot: case OpCode::FDotLegacy: result = propagateSelectFDot(def); break;
    case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor: case OpCode::INot: case OpCode::IShl: case OpCode::SShr:
    case OpCode::UShr: case OpCode::IAdd: case OpCode::ISub: case OpCode::IAbs: case OpCode::INeg: case OpCode::IMul:
    case OpCode::UDiv: case OpCode::UMod: case OpCode::SMin: case OpCode::SMax: case OpCode::UMin: case OpCode::UMax:
      result = propagateSelectInteger(def);
      break;
    default:
      // FIsNan stays out because the comparison rule works on two operands.
      if (ir::isInRange(opCode, OpCode::FEq, OpCode::UGe) && opCode != OpCode::FIsNan)
        result = propagateSelectComparison(def);
      break;
  }
  return result.progress ? result : noProgress(def);
}

// Phi(K0 | Select(c, K0, K1) | K1 ...) -> Select(boolPhi(true | c | false ...), K0, K1).
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectPhi(SsaDef def) {
  using namespace propagation;
  const Op phi = m_builder.getOp(def);
  const Type& type = phi.getType();
  // Bool Phis are left out: the rule creates one itself, often from true and false, and could
  // otherwise match its own output again and again.
  if (type.isArrayType() || type.getStructMemberCount() != 1 || type.getBaseType(0).getBaseType() == ScalarType::Bool)
    return noMatch();

  SsaDef k[2];
  uint32_t distinct = 0;
  // Gathers up to two different Constants in order of appearance, so k[0] is the first one seen;
  // fails on a value that is not a Constant and on a third Constant.
  auto contribute = [&](SsaDef value) {
    if (!isConstant(m_builder.getOp(value)))
      return false;
    for (uint32_t j = 0; j < distinct; j++) {
      if (k[j] == value)
        return true;
    }
    if (distinct == 2)
      return false;
    k[distinct++] = value;
    return true;
  };
  // Phi operands come in pairs of block and value, so the values sit at the odd indices. A Select
  // needs a scalar condition here, as that condition becomes an operand of the scalar bool Phi.
  for (uint32_t i = 1; i < phi.getOperandCount(); i += 2) {
    const Op& value = m_builder.getOperandOp(phi, i);
    if (isOp(value, OpCode::Select) && m_builder.getOperandOp(value, 0).getType().isScalarType()) {
      if (!contribute(value.getOperandDef(1)) || !contribute(value.getOperandDef(2)))
        return noMatch();
    } else if (!contribute(value.getDef())) {
      return noMatch();
    }
  }
  if (distinct != 2)
    return noMatch();
  // A Select whose arms are both K1 would give its block no bool value.
  for (uint32_t i = 1; i < phi.getOperandCount(); i += 2) {
    const Op& value = m_builder.getOperandOp(phi, i);
    if (isOp(value, OpCode::Select) && value.getOperandDef(1) != k[0] && value.getOperandDef(2) != k[0])
      return noMatch();
  }

  Op boolPhi(OpCode::Phi, boolType());
  // Phi(b1: 4, b2: Select(c, 7, 4), b3: 7) has k = { 4, 7 } and gives boolPhi(b1: true, b2: !c,
  // b3: false), followed by Select(boolPhi, 4, 7).
  for (uint32_t i = 0; i + 1 < phi.getOperandCount(); i += 2) {
    SsaDef value = phi.getOperandDef(i + 1);
    // Copied because making constants and the BNot changes the program. The BNot goes right behind
    // the Select it belongs to, so that it is available wherever the Select was.
    const Op valueOp = m_builder.getOp(value);
    SsaDef condition;
    if (isConstant(valueOp))
      condition = m_builder.makeConstantBool(value == k[0]);
    else if (valueOp.getOperandDef(1) == k[0])
      condition = valueOp.getOperandDef(0);
    else
      condition = m_builder.addAfter(value, buildOp(OpCode::BNot, boolType(), { valueOp.getOperandDef(0) }));
    boolPhi.addOperandPair(phi.getOperandDef(i), condition);
  }
  // The new Phi stays next to the old one, and the Select goes behind the last Phi, since Phis
  // have to come first in a block.
  SsaDef newPhi = m_builder.addAfter(def, std::move(boolPhi));
  SsaDef firstOther = m_builder.getNextDef(newPhi);
  while (firstOther && isOp(m_builder.getOp(firstOther), OpCode::Phi))
    firstOther = m_builder.getNextDef(firstOther);
  SsaDef select = m_builder.addBefore(firstOther, buildOp(OpCode::Select, type, { newPhi, k[0], k[1] }));
  return replaceUses(m_builder, def, select);
}

// cmp(Select(c, x, y), u) -> Select(c, cmp(x, u), cmp(y, u)); floats only
// against a Constant with a Constant arm.
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectComparison(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  if (!hasScalarResult(op.getType()))
    return noMatch();
  int32_t index = -1;
  // When both operands are Selects, the second one is taken.
  for (uint32_t i = 0; i < 2; i++) {
    if (isOp(m_builder.getOperandOp(op, i), OpCode::Select))
      index = int32_t(i);
  }
  if (index < 0)
    return noMatch();
  const Op& s = m_builder.getOperandOp(op, uint32_t(index));
  const Op& u = m_builder.getOperandOp(op, uint32_t(index ^ 1));
  Arms arms = armsOf(s);
  // Floats need a Constant u and at least one Constant arm, which guarantees a comparison of two
  // Constants that can fold. Other types are split without such a demand.
  if (hasFloatScalar(u.getType()) &&
      (!isConstant(u) || (!isConstant(m_builder.getOp(arms.x)) && !isConstant(m_builder.getOp(arms.y)))))
    return noMatch();
  SsaDef uDef = u.getDef();
  // The arm keeps the side of the Select it came from, as order matters: UGe(5, Select(c, 3, 9))
  // gives UGe(5, 3) and UGe(5, 9), hence Select(c, true, false).
  auto compareOn = [&](SsaDef arm) {
    return index == 0 ? buildOp(op.getOpCode(), op.getType(), { arm, uDef }, op.getFlags())
                      : buildOp(op.getOpCode(), op.getType(), { uDef, arm }, op.getFlags());
  };
  SsaDef c1 = m_builder.addBefore(def, compareOn(arms.x));
  SsaDef c2 = m_builder.addBefore(def, compareOn(arms.y));
  m_builder.rewriteOp(def, buildOp(OpCode::Select, op.getType(), { arms.c, c1, c2 }));
  // If a new comparison still has a Select on its left, the walk goes on at def, behind both
  // comparisons; otherwise it visits them first.
  bool selectFirst = isOp(m_builder.getOperandOpOfDef(c1, 0), OpCode::Select) ||
                     isOp(m_builder.getOperandOpOfDef(c2, 0), OpCode::Select);
  return fired(selectFirst ? def : c1);
}

// FAdd of two Selects that are never both non-zero -> one Select; FAdd(Select(c, x, y), k)
// with a zero arm -> Select(c, FAdd(x, k), FAdd(y, k)).
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectFAdd(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  OpFlag flags = getEffectiveFlags(op);
  // Dropping an addition of zero can change the sign of a zero, since 0.0 + -0.0 is 0.0 and not
  // -0.0; hence NoSz is required.
  if (hasOpFlag(flags, OpFlag::Precise) || !hasOpFlag(flags, OpFlag::NoSz))
    return noMatch();
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);
  if (isOp(a, OpCode::Select) && isOp(b, OpCode::Select)) {
    Arms sa = armsOf(a);
    Arms sb = armsOf(b);
    // The conditions exclude each other, so at most one addend is non-zero and a can serve as the
    // false arm: Select(v == 1, 3, 0) + Select(v == 2, 5, 0) becomes Select(v == 2, 5, a). Here v
    // = 2 gives 5, v = 1 gives 3 through a, and other values give 0. The zeros must be the false
    // arms for this to hold.
    if (isConjunctionKnownFalse(sa.c, sb.c) && isZeroConstant(m_builder.getOp(sa.y)) &&
        isZeroConstant(m_builder.getOp(sb.y)))
      return rewriteTo(m_builder, def, buildOp(OpCode::Select, op.getType(), { sb.c, sb.x, a.getDef() }, op.getFlags()));
  }
  const Op* s = isOp(a, OpCode::Select) ? &a : isOp(b, OpCode::Select) ? &b : nullptr;
  if (!s)
    return noMatch();
  SsaDef k = s == &a ? b.getDef() : a.getDef();
  // With other users the Select would stay alive beside two FAdds in place of one; this is
  // accepted for Invariant ops only.
  if (!m_builder.isOnlyUsedBy(s->getDef(), def) && !hasOpFlag(flags, OpFlag::Invariant))
    return noMatch();
  Arms arms = armsOf(*s);
  // One arm has to be zero so that one of the two new FAdds can reduce to k.
  if (!isZeroConstant(m_builder.getOp(arms.x)) && !isZeroConstant(m_builder.getOp(arms.y)))
    return noMatch();
  SsaDef t2 = m_builder.addBefore(def, buildOp(OpCode::FAdd, op.getType(), { arms.y, k }));
  SsaDef t1 = m_builder.addBefore(def, buildOp(OpCode::FAdd, op.getType(), { arms.x, k }));
  return rewriteTo(m_builder, def, buildOp(OpCode::Select, op.getType(), { arms.c, t1, t2 }, op.getFlags()));
}

// mul(Select(c, x, y), k) with a zero arm -> Select(c, mul(k, x), mul(k, y)); the addend stays third.
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectFMul(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  if (hasOpFlag(getEffectiveFlags(op), OpFlag::Precise))
    return noMatch();
  // The value 2 stands for no match. Operand 0 is tried first, and the addend of a mad is not
  // looked at.
  uint32_t index = isSelectWithZeroArm(m_builder.getOperandOp(op, 0)) ? 0u
                 : isSelectWithZeroArm(m_builder.getOperandOp(op, 1)) ? 1u : 2u;
  if (index == 2)
    return noMatch();
  Arms arms = armsOf(m_builder.getOperandOp(op, index));
  SsaDef k = op.getOperandDef(index ^ 1);
  // k goes first and the arm second whichever side the Select was on, which multiplication allows.
  // FMad(Select(c, 2, 0), k, z) becomes Select(c, FMad(k, 2, z), FMad(k, 0, z)), with the flags of
  // the op on both products and on the Select.
  auto productOf = [&](SsaDef arm) {
    Op product(op.getOpCode(), op.getType());
    product.setFlags(op.getFlags());
    product.addOperand(k).addOperand(arm);
    if (op.getOperandCount() > 2)
      product.addOperand(op.getOperand(2));
    return product;
  };
  SsaDef t1 = m_builder.addBefore(def, productOf(arms.x));
  SsaDef t2 = m_builder.addBefore(def, productOf(arms.y));
  return rewriteTo(m_builder, def, buildOp(OpCode::Select, op.getType(), { arms.c, t1, t2 }, op.getFlags()));
}

// min/max of two Selects over the same two Constants -> one Select on a
// combined condition.
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectFMinMax(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);
  // Limited to scalars because only component 0 of the Constants is compared below.
  if (!isSelectOfDistinctConstants(a) || !isSelectOfDistinctConstants(b) || !op.getType().isScalarType())
    return noMatch();
  Arms sa = armsOf(a);
  Arms sb = armsOf(b);
  bool swapped = false;
  if (!sameArms(sa, sb, swapped))
    return noMatch();
  double xv = getConstantDouble(m_builder.getOp(sa.x), 0);
  double yv = getConstantDouble(m_builder.getOp(sa.y), 0);
  // NaN cannot be ordered, and equal values under different defs, such as 0.0 and -0.0, offer no
  // lower one.
  if (std::isnan(xv) || std::isnan(yv) || xv == yv)
    return noMatch();
  SsaDef lo = xv < yv ? sa.x : sa.y;
  SsaDef hi = xv < yv ? sa.y : sa.x;
  // c1 and c2 are true when their Select picks lo, so the condition is inverted where lo is the
  // false arm.
  SsaDef c1 = sa.x == lo ? sa.c : m_builder.addBefore(def, buildOp(OpCode::BNot, boolType(), { sa.c }));
  SsaDef c2 = sb.x == lo ? sb.c : m_builder.addBefore(def, buildOp(OpCode::BNot, boolType(), { sb.c }));
  // The minimum is lo as soon as either side picks lo, the maximum only when both do. For
  // FMin(Select(p, 1, 4), Select(q, 4, 1)), lo is 1, c2 is !q and the result is Select(p || !q, 1,
  // 4).
  OpCode join = op.getOpCode() == OpCode::FMin ? OpCode::BOr : OpCode::BAnd;
  SsaDef cond = m_builder.addBefore(def, buildOp(join, boolType(), { c1, c2 }));
  return rewriteTo(m_builder, def, buildOp(OpCode::Select, op.getType(), { cond, lo, hi }, op.getFlags()));
}

// dot(construct(zero-arm Selects...), v) -> sum of products per component.
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectFDot(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  if (op.getOpCode() == OpCode::FDot && hasOpFlag(getEffectiveFlags(op), OpFlag::Precise))
    return noMatch();
  auto isZeroArmConstruct = [&](const Op& construct) {
    if (!isOp(construct, OpCode::CompositeConstruct) || construct.getOperandCount() == 0)
      return false;
    for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
      if (!isSelectWithZeroArm(m_builder.getOperandOp(construct, i)))
        return false;
    }
    return true;
  };
  uint32_t index = isZeroArmConstruct(m_builder.getOperandOp(op, 0)) ? 0u
                 : isZeroArmConstruct(m_builder.getOperandOp(op, 1)) ? 1u : 2u;
  if (index == 2)
    return noMatch();
  const Op construct = m_builder.getOperandOp(op, index);
  SsaDef v = op.getOperandDef(index ^ 1);
  OpCode product = op.getOpCode() == OpCode::FDot ? OpCode::FMul : OpCode::FMulLegacy;
  SsaDef first, sum;
  // Component i of v is multiplied by operand i of the construct, and the products are added from
  // left to right, the first one starting the sum.
  for (uint32_t i = 0; i < construct.getOperandCount(); i++) {
    SsaDef e = m_builder.addBefore(def,
      buildOp(OpCode::CompositeExtract, op.getType(), { v, m_builder.makeConstantU32(i) }));
    SsaDef p = m_builder.addBefore(def, buildOp(product, op.getType(), { e, construct.getOperandDef(i) }, op.getFlags()));
    if (i == 0)
      first = sum = p;
    else
      sum = m_builder.addBefore(def, buildOp(OpCode::FAdd, op.getType(), { sum, p }, op.getFlags()));
  }
  m_builder.rewriteDef(def, sum);
  // Resumes at the first product, whose second factor is a zero-arm Select, so that
  // propagateSelectFMul can split it next.
  return fired(first);
}

// Integer ops over Selects of Constants: bitwise merges of two Selects,
// or the op pushed into the arms of one Select.
ArithmeticPass::OptimizeResult ArithmeticPass::propagateSelectInteger(SsaDef def) {
  using namespace propagation;
  const Op op = m_builder.getOp(def);
  if (!hasScalarResult(op.getType()))
    return noMatch();
  OpCode opCode = op.getOpCode();
  const Op& a = m_builder.getOperandOp(op, 0);
  const Op& b = m_builder.getOperandOp(op, 1);

  if (opCode == OpCode::INot || opCode == OpCode::IAbs || opCode == OpCode::INeg)
    return isSelectOfDistinctConstants(a) ? distributeFirstOperand(*this, def) : noMatch();

  if (opCode != OpCode::IAnd && opCode != OpCode::IOr && opCode != OpCode::IXor) {
    // Shifts, subtraction and division do not commute, and distributeFirstOperand expects the
    // Select on the left, so the Constant has to be on the right; each arm then is an op on two
    // Constants that can fold.
    if (!isSelectOfDistinctConstants(a) || !isConstant(b))
      return noMatch();
    return distributeFirstOperand(*this, def);
  }

  // Both Selects choose between one Constant K and zero: the op picks K
  // on a boolean combination of the two conditions.
  if (isSelectOfDistinctConstants(a) && isSelectOfDistinctConstants(b)) {
    Arms sa = armsOf(a);
    Arms sb = armsOf(b);
    bool swapped = false;
    bool xZero = isIntConstant(m_builder.getOp(sa.x), 0);
    bool yZero = isIntConstant(m_builder.getOp(sa.y), 0);
    if (sameArms(sa, sb, swapped) && (xZero || yZero)) {
      SsaDef k = xZero ? sa.y : sa.x;
      SsaDef z = xZero ? sa.x : sa.y;
      SsaDef last;
      SsaDef c1 = sa.c;
      SsaDef c2 = sb.c;
      if (sa.x != k)
        c1 = last = m_builder.addBefore(def, buildOp(OpCode::BNot, boolType(), { sa.c }));
      if (sb.x != k)
        c2 = last = m_builder.addBefore(def, buildOp(OpCode::BNot, boolType(), { sb.c }));
      // K & K = K while K & 0 = 0, which is BAnd; K | 0 = K is BOr; K ^ K = 0 is BNe.
      // IAnd(Select(p, 8, 0), Select(q, 0, 8)) has k = 8 and c2 = !q, and becomes Select(p && !q,
      // 8, 0).
      OpCode join = opCode == OpCode::IAnd ? OpCode::BAnd : opCode == OpCode::IOr ? OpCode::BOr : OpCode::BNe;
      SsaDef cond = m_builder.addBefore(def, buildOp(join, boolType(), { c1, c2 }));
      m_builder.rewriteOp(def, buildOp(OpCode::Select, op.getType(), { cond, k, z }));
      return fired(last ? last : def);
    }
  }

  for (uint32_t i = 0; i < 2; i++) {
    const Op& s = m_builder.getOperandOp(op, i);
    if (!isOp(s, OpCode::Select))
      continue;
    Arms arms = armsOf(s);
    if (arms.x == arms.y)
      continue;
    const Op& x = m_builder.getOp(arms.x);
    const Op& y = m_builder.getOp(arms.y);
    const Op& k = m_builder.getOperandOp(op, i ^ 1);
    bool fires = isConstant(x) && isConstant(y);
    // Two Constant arms fire whatever k is. With a single one, the Select must have no other user
    // and that arm must simplify: either k is a Constant as well, or the arm is 0 or -1, for which
    // k & 0 = 0, k & -1 = k, k | 0 = k, k | -1 = -1 and k ^ 0 = k.
    if (!fires && isConstant(x) != isConstant(y) && m_builder.isOnlyUsedBy(s.getDef(), def)) {
      const Op& constantArm = isConstant(x) ? x : y;
      fires = isConstant(k) || isIntConstant(constantArm, 0) || isIntConstant(constantArm, -1);
    }
    if (!fires)
      continue;
    SsaDef kDef = k.getDef();
    OpFlag selectFlags = s.getFlags();
    // k moves to the second place even if it stood first, which is fine because IAnd, IOr and IXor
    // commute.
    SsaDef t1 = m_builder.addBefore(def, buildOp(opCode, op.getType(), { arms.x, kDef }));
    SsaDef t2 = m_builder.addBefore(def, buildOp(opCode, op.getType(), { arms.y, kDef }));
    m_builder.rewriteOp(def, buildOp(OpCode::Select, op.getType(), { arms.c, t1, t2 }, selectFlags));
    return fired(t1);
  }
  return noMatch();
}

}
