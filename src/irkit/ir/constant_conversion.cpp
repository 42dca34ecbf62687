/*
 * Turns constant ops from one basic type into another in three ways: by value, by bit pattern, or
 * by bits seen through normalised container types. A value conversion reads each literal into a
 * ScalarValue and writes it out in the target's stored form. A bit cast instead packs or splits
 * the literals when component counts differ. The consuming form chains the two, converting by
 * value on both sides of the cast. The functions share no state and leave the input op unchanged,
 * returning a copy of it when source and target types agree.
 */
#include "irkit/ir/constant_conversion.h"

#include <bit>
#include <cmath>
#include <limits>

#include "irkit/ir/literal.h"
#include "irkit/util/half.h"

namespace irkit::ir {

namespace {

// The full width is handled apart because shifting a 64-bit value by 64 is undefined. For 8 bits
// the result is 0xff.
uint64_t lowBitMask(uint32_t bits) {
  return bits >= 64u ? ~uint64_t(0) : (uint64_t(1) << bits) - 1u;
}

// Bit width in reinterpretation; bool and the minimum-precision kinds have
// no fixed width and count 0.
uint32_t castBitWidth(ScalarType type) {
  // Relies on the order of the ScalarType enumerators: whatever comes after F64 counts as having
  // no fixed width.
  return uint32_t(type) <= uint32_t(ScalarType::F64) ? 8u * scalarByteSize(type) : 0u;
}

bool isSignedInteger(ScalarType type) {
  return type == ScalarType::I8 || type == ScalarType::I16
      || type == ScalarType::I32 || type == ScalarType::I64;
}

BasicType getConstantType(const Op& constant) {
  const Type& type = constant.getType();
  return type.isVoidType() ? BasicType() : type.getBaseType(0);
}

bool isSameType(BasicType a, BasicType b) {
  return a.getBaseType() == b.getBaseType() && a.getVectorSize() == b.getVectorSize();
}

// Truncation towards zero; what does not fit a signed 64-bit value gives its
// lowest value, as the hardware conversions do.
int64_t truncateToInteger(double value) {
  double truncated = std::trunc(value);
  // The negated test also catches NaN, for which both comparisons are false. The upper bound,
  // 2^63, is excluded since int64_t cannot hold it and casting it would be undefined.
  if (!(truncated >= -9223372036854775808.0 && truncated < 9223372036854775808.0))
    return std::numeric_limits<int64_t>::min();
  return int64_t(truncated);
}

// One scalar seen both ways, so that the writer can pick the view its target needs without knowing
// the source type.
struct ScalarValue {
  int64_t integer = 0;
  double real = 0.0;
};

ScalarValue readScalar(ScalarType type, uint64_t literal) {
  ScalarValue result;

  auto fromInteger = [&result] (int64_t value) {
    result.integer = value;
    result.real = double(value);
  };

  auto fromReal = [&result] (double value) {
    result.real = value;
    result.integer = truncateToInteger(value);
  };

  // The minimum-precision kinds are stored in 32-bit form, so MinF16 is read as a float and not as
  // a half.
  switch (type) {
    case ScalarType::Unknown:
    case ScalarType::U32:
    case ScalarType::MinU16: fromInteger(int64_t(literal & 0xffffffffu)); break;
    case ScalarType::Bool: fromInteger(literal ? 1 : 0); break;
    case ScalarType::I8: fromInteger(int64_t(signExtend(literal, 8))); break;
    case ScalarType::I16: fromInteger(int64_t(signExtend(literal, 16))); break;
    case ScalarType::I32:
    case ScalarType::MinI16: fromInteger(int64_t(signExtend(literal, 32))); break;
    case ScalarType::I64: fromInteger(int64_t(literal)); break;
    case ScalarType::U8: fromInteger(int64_t(literal & 0xffu)); break;
    case ScalarType::U16: fromInteger(int64_t(literal & 0xffffu)); break;
    case ScalarType::U64:
      // The integer view keeps the raw bits, negative from 2^63 on, while the real view is taken
      // from the unsigned value and stays positive.
      result.integer = int64_t(literal);
      result.real = double(literal);
      break;
    case ScalarType::F16: fromReal(util::f16tof32(uint16_t(literal))); break;
    case ScalarType::F32:
    case ScalarType::MinF16: fromReal(std::bit_cast<float>(uint32_t(literal))); break;
    case ScalarType::F64: fromReal(std::bit_cast<double>(literal)); break;
    default: break;
  }

  return result;
}

// Integers wrap to the target's width rather than clamp: 300 becomes 44 as U8. Signed results are
// sign-extended over the whole literal, so 200 as I8 is stored as the 64-bit pattern of -56.
uint64_t writeScalar(ScalarType type, const ScalarValue& value) {
  uint64_t bits = uint64_t(value.integer);

  switch (type) {
    case ScalarType::Unknown:
    case ScalarType::U32:
    case ScalarType::MinU16: return bits & 0xffffffffu;
    case ScalarType::Bool: return bits ? 1u : 0u;
    case ScalarType::I8: return signExtend(bits, 8);
    case ScalarType::I16: return signExtend(bits, 16);
    case ScalarType::I32:
    case ScalarType::MinI16: return signExtend(bits, 32);
    case ScalarType::I64:
    case ScalarType::U64: return bits;
    case ScalarType::U8: return bits & 0xffu;
    case ScalarType::U16: return bits & 0xffffu;
    case ScalarType::F16: return util::f32tof16(float(value.real));
    case ScalarType::F32:
    case ScalarType::MinF16: return std::bit_cast<uint32_t>(float(value.real));
    case ScalarType::F64: return std::bit_cast<uint64_t>(value.real);
    default: return 0;
  }
}

Op makeResult(BasicType target) {
  return Op(OpCode::Constant, Type(target));
}

}

// Small integers and floats widen to their 32-bit kind and 64-bit types stay as they are. Bool has
// no case of its own and ends as Unknown, which readScalar and writeScalar treat like U32.
ScalarType getNormalizedScalarType(ScalarType type) {
  switch (type) {
    case ScalarType::Unknown: return ScalarType::U32;
    case ScalarType::I8:
    case ScalarType::I16:
    case ScalarType::I32:
    case ScalarType::MinI16: return ScalarType::I32;
    case ScalarType::I64: return ScalarType::I64;
    case ScalarType::U8:
    case ScalarType::U16:
    case ScalarType::U32:
    case ScalarType::MinU16: return ScalarType::U32;
    case ScalarType::U64: return ScalarType::U64;
    case ScalarType::F16:
    case ScalarType::F32:
    case ScalarType::MinF16: return ScalarType::F32;
    case ScalarType::F64: return ScalarType::F64;
    default: return ScalarType::Unknown;
  }
}

BasicType getNormalizedBasicType(BasicType type) {
  if (type.isVoid())
    return BasicType(ScalarType::Unknown);
  return BasicType(getNormalizedScalarType(type.getBaseType()), type.getVectorSize());
}

bool is64BitType(BasicType type) {
  ScalarType scalar = type.getBaseType();
  return scalar == ScalarType::I64 || scalar == ScalarType::U64 || scalar == ScalarType::F64;
}

Op convertConstant(const Op& constant, BasicType target) {
  BasicType source = getConstantType(constant);
  if (isSameType(source, target))
    return constant;

  Op result = makeResult(target);
  // The target's component count drives the loop, so the source needs at least as many operands.
  for (uint32_t i = 0; i < target.getVectorSize(); i++) {
    ScalarValue value = readScalar(source.getBaseType(), constant.getOperand(i).getValue());
    result.addOperand(writeScalar(target.getBaseType(), value));
  }
  return result;
}

Op castConstant(const Op& constant, BasicType target) {
  BasicType source = getConstantType(constant);
  if (isSameType(source, target))
    return constant;

  Op result = makeResult(target);

  uint32_t w = source.getVectorSize();
  uint32_t v = target.getVectorSize();
  uint32_t bs = castBitWidth(source.getBaseType());
  uint32_t bt = castBitWidth(target.getBaseType());

  // A target without components gives a constant with no operands.
  if (!v)
    return result;

  if (!w || v == w) {
    // A void source has no bits: its reinterpretation is zero.
    uint32_t count = w ? constant.getOperandCount() : v;
    for (uint32_t i = 0; i < count; i++)
      result.addOperand(w ? constant.getOperand(i) : Operand(uint64_t(0)));
  } else if (v < w) {
    // Packs r neighbouring components into one, the first in the lowest bits: U32 values 1 and 2
    // become the U64 0x200000001. Each literal is masked first, as the sign extension of a
    // negative one would overwrite the fields above it. The 64-bit bound keeps the shift defined.
    uint32_t r = w / v;
    for (uint32_t n = 0; n < v; n++) {
      uint64_t literal = 0;
      for (uint32_t k = 0; k < r && bs && k * bs < 64u; k++)
        literal |= (constant.getOperand(n * r + k).getValue() & lowBitMask(bs)) << (k * bs);
      result.addOperand(literal);
    }
  } else {
    // Splits each component into r parts, lowest bits first: the F64 1.0, 0x3ff0000000000000,
    // gives the U32 values 0 and 0x3ff00000. The parts fill the target only when v is a multiple
    // of w.
    uint32_t r = v / w;
    for (uint32_t j = 0; j < w; j++) {
      uint64_t operand = constant.getOperand(j).getValue();
      for (uint32_t k = 0; k < r; k++) {
        uint64_t literal = (bt && k * bt < 64u) ? (operand >> (k * bt)) & lowBitMask(bt) : 0u;
        result.addOperand(literal);
      }
    }
  }

  // Brings literals to the form writeScalar stores: U32 0xffffffff cast to I32 becomes 64 set
  // bits. Targets without a fixed width keep their literals as they are.
  if (bt) {
    bool isSigned = isSignedInteger(target.getBaseType());
    for (uint32_t i = 0; i < result.getOperandCount(); i++) {
      uint64_t literal = result.getOperand(i).getValue();
      literal = isSigned ? signExtend(literal, bt) : (literal & lowBitMask(bt));
      result.setOperand(i, literal);
    }
  }

  return result;
}

Op consumeConstantAs(const Op& constant, BasicType target) {
  BasicType sourceContainer = getNormalizedBasicType(getConstantType(constant));
  BasicType targetContainer = getNormalizedBasicType(target);
  // Runs from the inside out: widen by value, reinterpret the bits, then narrow by value. The F16
  // constant 1.0, stored as 0x3c00, first becomes the F32 1.0, so consuming it as U32 gives
  // 0x3f800000.
  return convertConstant(castConstant(convertConstant(constant, sourceContainer), targetContainer), target);
}

}
