/*
 * Evaluates float ops by reading operand bits as double, computing there and writing back in the
 * result kind. evalFloatOp sends dot products to evalDot, does FAbs and FNeg on the bits, and
 * picks unaryFloat, binaryFloat or ternaryFloat by the number of operands. Those helpers return
 * nothing for an opcode they do not know, which evalFloatOp turns into a failure. Steps made of
 * several operations round in between with roundTo, so the order of the roundings is part of the
 * result.
 */
#include <cfloat>
#include <cmath>

#include "irkit/interp/machine.h"

// Float arithmetic. Values are computed in double and rounded once to the
// result kind, which for the single operations of f16 and f32 is the
// correctly rounded result. FMad rounds its product first: the interpreter
// never fuses, so a program and its lowered form agree bit for bit.
namespace irkit::test::interp {

using ir::OpCode;
using ir::ScalarType;

namespace {

double largestFinite(ScalarType type) {
  switch (type) {
    case ScalarType::F16: return 65504.0;
    case ScalarType::F32: return double(FLT_MAX);
    default: return DBL_MAX;
  }
}

// Goes through the bits of the kind and back, which leaves a double that the kind can hold
// exactly.
double roundTo(ScalarType type, double value) {
  return readFloat(type, writeFloat(type, value));
}

// A NaN loses to a number, and the result is NaN only when both are. On a tie a is returned, which
// decides the sign when the operands are 0.0 and -0.0.
double minNumber(double a, double b) {
  if (std::isnan(a))
    return b;
  if (std::isnan(b))
    return a;
  return b < a ? b : a;
}

double maxNumber(double a, double b) {
  if (std::isnan(a))
    return b;
  if (std::isnan(b))
    return a;
  return b > a ? b : a;
}

// A zero factor zeroes the product whatever the other one is, infinities
// and NaNs included; the surviving factor keeps its own sign of zero.
double legacyProduct(ScalarType type, double a, double b) {
  // With a = 0.0 and b = -5.0, y becomes 0.0 and the product is +0.0, where a plain multiply gives
  // -0.0. With b infinite the same replacement avoids the NaN of zero times infinity.
  double x = b == 0.0 ? 0.0 : a;
  double y = a == 0.0 ? 0.0 : b;
  return roundTo(type, x * y);
}

double mad(ScalarType type, double a, double b, double c) {
  // In f16 with a = b = 1 + 2^-10 and c = -(1 + 2^-9), the product 1 + 2^-9 + 2^-20 rounds to 1 +
  // 2^-9 and the sum is 0; a fused operation would leave 2^-20.
  return roundTo(type, roundTo(type, a * b) + c);
}

double legacyMad(ScalarType type, double a, double b, double c) {
  return roundTo(type, legacyProduct(type, a, b) + c);
}

std::optional<double> unaryFloat(OpCode opCode, ScalarType type, double x, uint64_t literal) {
  switch (opCode) {
    case OpCode::FRcp: return 1.0 / x;
    case OpCode::FSqrt: return std::sqrt(x);
    case OpCode::FRsq: return 1.0 / std::sqrt(x);
    case OpCode::FExp2: return std::exp2(x);
    case OpCode::FLog2: return std::log2(x);
    case OpCode::FFract: return x - std::floor(x);
    case OpCode::FSin: return std::sin(x);
    case OpCode::FCos: return std::cos(x);
    case OpCode::FSgn:
      if (x > 0.0)
        return 1.0;
      if (x < 0.0)
        return -1.0;
      // Both zeros and NaN come through unchanged, sign of zero included.
      return x;
    case OpCode::FLog2Legacy:
      // Zero gives the most negative finite value, not -infinity; NaN
      // passes the unordered test and stays NaN.
      return std::fabs(x) != 0.0 || std::isnan(x) ? std::log2(std::fabs(x)) : -largestFinite(type);
    case OpCode::FRound:
      switch (ir::RoundMode(literal)) {
        case ir::RoundMode::Zero: return std::trunc(x);
        // Follows the host's rounding mode, so ties go to even only while that is at its default:
        // 2.5 gives 2 and 3.5 gives 4.
        case ir::RoundMode::NearestEven: return std::nearbyint(x);
        case ir::RoundMode::NegativeInf: return std::floor(x);
        case ir::RoundMode::PositiveInf: return std::ceil(x);
        default: return std::nullopt;
      }
    default:
      return std::nullopt;
  }
}

std::optional<double> binaryFloat(OpCode opCode, ScalarType type, double a, double b) {
  switch (opCode) {
    case OpCode::FAdd: return a + b;
    case OpCode::FSub: return a - b;
    case OpCode::FMul: return a * b;
    case OpCode::FDiv: return a / b;
    case OpCode::FMulLegacy: return legacyProduct(type, a, b);
    case OpCode::FMin: return minNumber(a, b);
    case OpCode::FMax: return maxNumber(a, b);
    case OpCode::FPow: return std::pow(a, b);
    // The logarithm and the product are each rounded to the kind before exp2. The legacy product
    // makes an exponent of zero give 1 for any base: for a = 0, log2 is -infinity, the product is
    // 0 and exp2 returns 1.
    case OpCode::FPowLegacy: return std::exp2(legacyProduct(type, b, roundTo(type, std::log2(a))));
    default: return std::nullopt;
  }
}

std::optional<double> ternaryFloat(OpCode opCode, ScalarType type, double a, double b, double c) {
  switch (opCode) {
    case OpCode::FMad: return mad(type, a, b, c);
    case OpCode::FMadLegacy: return legacyMad(type, a, b, c);
    // The lower bound is applied first, so a NaN input ends up at the lower bound when the bounds
    // are in order, and the upper bound wins when they are crossed.
    case OpCode::FClamp: return minNumber(maxNumber(a, b), c);
    default: return std::nullopt;
  }
}

// Dot products run left to right as one product and a chain of
// multiply-adds, or for the add forms a chain of multiply-adds from c.
bool evalDot(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  bool legacy = op.getOpCode() == OpCode::FDotLegacy || op.getOpCode() == OpCode::FDotAddLegacy;
  bool add = op.getOpCode() == OpCode::FDotAdd || op.getOpCode() == OpCode::FDotAddLegacy;
  result = Value::undefined(op.getType());
  if (operands.size() != (add ? 3u : 2u) || result.scalars.size() != 1 ||
      operands[0].scalars.size() != operands[1].scalars.size() || (add && operands[2].scalars.size() != 1)) {
    machine.fail(Status::Malformed, op, "dot product operands");
    return true;
  }
  // One undefined operand makes the whole dot product undefined, even in the legacy forms where a
  // zero factor could hide it.
  for (uint32_t k = 0; k < operands.size(); k++) {
    if (!operands[k].isDefined())
      return true;
  }
  ScalarType type = result.scalarType(0);
  auto component = [&](uint32_t k, uint32_t i) {
    return readFloat(operands[k].scalarType(i), operands[k].scalars[i].bits);
  };
  uint32_t count = uint32_t(operands[0].scalars.size());
  uint32_t first = 0;
  double acc = 0.0;
  if (add) {
    acc = component(2, 0);
  } else {
    // Starts from the bare product, not from a multiply-add onto 0.0, which would turn a product
    // of -0.0 into +0.0.
    acc = legacy ? legacyProduct(type, component(0, 0), component(1, 0)) : roundTo(type, component(0, 0) * component(1, 0));
    first = 1;
  }
  for (uint32_t i = first; i < count; i++)
    acc = legacy ? legacyMad(type, component(0, i), component(1, i), acc) : mad(type, component(0, i), component(1, i), acc);
  result.scalars[0] = Scalar::of(writeFloat(type, acc));
  return true;
}

}

bool evalFloatOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  OpCode opCode = op.getOpCode();
  if (!ir::isInRange(opCode, OpCode::FAbs, OpCode::FLog2Legacy))
    return false;

  if (opCode == OpCode::FDot || opCode == OpCode::FDotLegacy || opCode == OpCode::FDotAdd || opCode == OpCode::FDotAddLegacy)
    return evalDot(machine, op, operands, result);

  ScalarType type = op.getType().isVoidType() ? ScalarType::Void : op.getType().getBaseType(0).getBaseType();
  if (classOf(type) != ScalarClass::Float) {
    machine.fail(Status::Unsupported, op, "float op of a kind without float arithmetic");
    return true;
  }
  if (opCode == OpCode::FAbs || opCode == OpCode::FNeg) {
    // Works on the bits alone, so NaNs keep their payload. For f16 the sign is 0x8000, and FAbs
    // turns 0xbc00 (-1.0) into 0x3c00. The width is that of the result kind.
    uint64_t sign = uint64_t(1) << (bitWidth(type) - 1);
    return componentWise(machine, op, operands, result, [&](ScalarType, std::span<const uint64_t> bits) {
      return std::optional<uint64_t>(opCode == OpCode::FAbs ? bits[0] & ~sign : bits[0] ^ sign);
    });
  }

  // The round mode is a literal taken from the op itself. FRound reaches unaryFloat only when
  // componentWise passes a single value per component.
  uint64_t literal = op.getOpCode() == OpCode::FRound ? op.getOperand(1).getValue() : 0;
  bool known = true;
  componentWise(machine, op, operands, result, [&](ScalarType source, std::span<const uint64_t> bits) -> std::optional<uint64_t> {
    std::optional<double> value;
    double a = readFloat(source, bits[0]);
    if (bits.size() == 1)
      value = unaryFloat(opCode, type, a, literal);
    else if (bits.size() == 2)
      value = binaryFloat(opCode, type, a, readFloat(source, bits[1]));
    else if (bits.size() == 3)
      value = ternaryFloat(opCode, type, a, readFloat(source, bits[1]), readFloat(source, bits[2]));
    if (!value) {
      known = false;
      return std::nullopt;
    }
    return writeFloat(type, *value);
  });
  // Reported once after all components. It covers an opcode that does not go with its operand
  // count and a round mode outside the four handled ones.
  if (!known)
    machine.fail(Status::Malformed, op, "float op with these operands");
  return true;
}

}
