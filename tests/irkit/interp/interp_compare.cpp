/*
 * Evaluates comparison, boolean and select ops on interpreter values. evalCompareOp returns false
 * for an opcode outside its ranges and true for one it took, even when it reported a failure.
 * Select has a path of its own, since its condition can be one scalar for a whole vector; the
 * other ops go through componentWise, which hands compare the raw bits and the operand kind.
 */
#include <cmath>

#include "irkit/interp/machine.h"
#include "irkit/ir/literal.h"

// Comparisons, boolean logic and Select. Float comparisons are ordered
// except FNe, which is true when either operand is NaN.
namespace irkit::test::interp {

using ir::OpCode;
using ir::ScalarType;

namespace {

std::optional<uint64_t> compare(OpCode opCode, ScalarType type, uint64_t a, uint64_t b) {
  if (ir::isInRange(opCode, OpCode::FEq, OpCode::FIsNan)) {
    double x = readFloat(type, a);
    double y = readFloat(type, b);
    switch (opCode) {
      case OpCode::FEq: return x == y;
      case OpCode::FNe: return !(x == y);
      case OpCode::FLt: return x < y;
      case OpCode::FLe: return x <= y;
      case OpCode::FGt: return x > y;
      case OpCode::FGe: return x >= y;
      default: return std::isnan(x);
    }
  }
  uint32_t width = bitWidth(type);
  uint64_t mask = width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
  // Bits above the width are dropped before either reading. For an 8-bit kind, 0xff against 1 is
  // -1 < 1 under SLt but 255 > 1 under ULt.
  uint64_t ua = a & mask;
  uint64_t ub = b & mask;
  int64_t sa = int64_t(ir::signExtend(ua, width));
  int64_t sb = int64_t(ir::signExtend(ub, width));
  switch (opCode) {
    case OpCode::IEq: return ua == ub;
    case OpCode::INe: return ua != ub;
    case OpCode::SLt: return sa < sb;
    case OpCode::SLe: return sa <= sb;
    case OpCode::SGt: return sa > sb;
    case OpCode::SGe: return sa >= sb;
    case OpCode::ULt: return ua < ub;
    case OpCode::ULe: return ua <= ub;
    case OpCode::UGt: return ua > ub;
    case OpCode::UGe: return ua >= ub;
    case OpCode::BAnd: return a && b;
    case OpCode::BOr: return a || b;
    case OpCode::BEq: return (a != 0) == (b != 0);
    case OpCode::BNe: return (a != 0) != (b != 0);
    case OpCode::BNot: return !a;
    default: return std::nullopt;
  }
}

// A scalar condition picks a whole value, a vector one per component.
bool evalSelect(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  result = Value::undefined(op.getType());
  if (operands.size() != 3 || operands[1].scalars.size() != result.scalars.size() ||
      operands[2].scalars.size() != result.scalars.size() ||
      (operands[0].scalars.size() != 1 && operands[0].scalars.size() != result.scalars.size())) {
    machine.fail(Status::Malformed, op, "Select operands");
    return true;
  }
  for (uint32_t i = 0; i < result.scalars.size(); i++) {
    const Scalar& condition = operands[0].scalars[operands[0].scalars.size() == 1 ? 0 : i];
    // An undefined condition leaves the component undefined. A defined one copies the chosen
    // scalar together with its defined flag, so an undefined scalar on the other side has no
    // effect.
    if (condition.defined)
      result.scalars[i] = operands[condition.bits ? 1 : 2].scalars[i];
  }
  return true;
}

}

bool evalCompareOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  OpCode opCode = op.getOpCode();
  if (opCode == OpCode::Select)
    return evalSelect(machine, op, operands, result);
  if (!ir::isInRange(opCode, OpCode::FEq, OpCode::UGe) && !ir::isInRange(opCode, OpCode::BAnd, OpCode::BNot))
    return false;
  return componentWise(machine, op, operands, result, [&](ScalarType source, std::span<const uint64_t> bits) {
    // One-operand ops such as FIsNan and BNot get 0 for b, which does not affect their result.
    return compare(opCode, source, bits[0], bits.size() > 1 ? bits[1] : 0);
  });
}

}
