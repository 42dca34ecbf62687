/*
 * Evaluates value conversions, bit casts, half packing and composite ops. Two mechanisms carry
 * most of the work: convertEach changes scalars one by one by value, and castBits reinterprets the
 * whole value as a byte string. evalConsumeAs picks one of them, or chains both, from the kinds
 * and sizes of source and target. The two entry points return false for opcodes they do not
 * handle; malformed operands are reported through Machine::fail and still return true.
 */
#include <cmath>

#include "irkit/interp/interp_address.h"
#include "irkit/interp/machine.h"

// Conversions, bit casts, ConsumeAs and composites.
namespace irkit::test::interp {

using ir::OpCode;
using ir::ScalarType;

namespace {

// The first component stands for the whole type, and void is answered before a base type is asked
// for.
ScalarType firstScalar(const ir::Type& type) {
  return type.isVoidType() ? ScalarType::Void : type.getBaseType(0).getBaseType();
}

// Truncation toward zero; NaN and values outside the destination's range
// are undefined.
std::optional<uint64_t> floatToInt(ScalarType source, ScalarType destination, uint64_t bits) {
  // Truncating before the range tests lets fractions just outside the range through: -0.5 becomes
  // -0.0 and converts to unsigned 0, and -128.9 becomes -128 and fits an 8-bit signed kind.
  double value = std::trunc(readFloat(source, bits));
  uint32_t width = bitWidth(destination);
  // NaN has to leave here, because it would pass both range tests below (comparisons with it are
  // false) and reach an integer cast that C++ leaves undefined.
  if (std::isnan(value))
    return std::nullopt;
  if (classOf(destination) == ScalarClass::SInt) {
    // The limit is a power of two and so exact in double, unlike the largest 64-bit integer; hence
    // the test is value >= limit. For 8 bits the limit is 128: -128 passes and 128 does not.
    double limit = std::ldexp(1.0, int(width) - 1);
    if (value < -limit || value >= limit)
      return std::nullopt;
    return uint64_t(int64_t(value));
  }
  if (value < 0.0 || value >= std::ldexp(1.0, int(width)))
    return std::nullopt;
  return uint64_t(value);
}

uint64_t intToFloat(ScalarType source, ScalarType destination, uint64_t bits) {
  // All 64 bits are read as the number, so a signed source must arrive sign-extended: an 8-bit -1
  // held as 0xff would convert to 255.
  double value = classOf(source) == ScalarClass::SInt ? double(int64_t(bits)) : double(bits);
  return writeFloat(destination, value);
}

// One value conversion between scalar kinds of the same class.
std::optional<uint64_t> convertScalar(ScalarType source, ScalarType destination, uint64_t bits) {
  ScalarClass from = classOf(source);
  ScalarClass to = classOf(destination);
  if (from == ScalarClass::Float && to == ScalarClass::Float)
    return writeFloat(destination, readFloat(source, bits));
  if (from == ScalarClass::Float)
    return floatToInt(source, destination, bits);
  if (to == ScalarClass::Float)
    return intToFloat(source, destination, bits);
  // Integer to integer passes the bits on untouched; convertEach fits them to the destination with
  // normalizeBits.
  return bits;
}

bool isInteger(ScalarClass c) {
  return c == ScalarClass::SInt || c == ScalarClass::UInt;
}

// The bits of all scalars laid end to end, lowest first, split again into
// the destination's scalars.
Value castBits(const Value& source, const ir::Type& type) {
  // Two 16-bit scalars 0x1234 and 0xabcd become the bytes 34 12 cd ab and read back as one 32-bit
  // 0xabcd1234. The defined flag travels with each byte, so a result scalar is defined only when
  // all of its bytes exist and are defined.
  Value result = Value::undefined(type);
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> defined;
  for (uint32_t i = 0; i < source.scalars.size(); i++) {
    uint32_t size = std::max(1u, bitWidth(source.scalarType(i)) / 8);
    for (uint32_t b = 0; b < size; b++) {
      bytes.push_back(uint8_t(source.scalars[i].bits >> (8 * b)));
      defined.push_back(source.scalars[i].defined);
    }
  }
  uint32_t position = 0;
  for (uint32_t i = 0; i < result.scalars.size(); i++) {
    uint32_t size = std::max(1u, bitWidth(result.scalarType(i)) / 8);
    uint64_t bits = 0;
    bool known = position + size <= bytes.size();
    for (uint32_t b = 0; b < size && known; b++) {
      bits |= uint64_t(bytes[position + b]) << (8 * b);
      known = defined[position + b] != 0;
    }
    // Advances even when the scalar is unknown, so that one undefined scalar does not shift the
    // ones after it.
    position += size;
    if (known)
      result.scalars[i] = Scalar::of(normalizeBits(result.scalarType(i), bits));
  }
  return result;
}

// A kind narrower than a byte counts as zero here, while castBits gives it one byte. A source made
// up of such kinds alone therefore has size 0, which Cast rejects.
uint32_t castSize(const Value& value) {
  uint32_t size = 0;
  for (uint32_t i = 0; i < value.scalars.size(); i++)
    size += bitWidth(value.scalarType(i)) / 8;
  return size;
}

bool convertEach(Machine& machine, const ir::Op& op, const Value& source, Value& result) {
  // result is cleared before source is read, so the two must be different objects.
  result = Value::undefined(op.getType());
  if (source.scalars.size() != result.scalars.size()) {
    machine.fail(Status::Malformed, op, "component counts differ");
    return true;
  }
  for (uint32_t i = 0; i < result.scalars.size(); i++) {
    if (!source.scalars[i].defined)
      continue;
    std::optional<uint64_t> bits = convertScalar(source.scalarType(i), result.scalarType(i), source.scalars[i].bits);
    if (bits)
      result.scalars[i] = Scalar::of(normalizeBits(result.scalarType(i), *bits));
  }
  return true;
}

// The 32-bit register form of a kind: narrower integers and f16 widen,
// unknown reads as u32, bool as the unknown dword.
ScalarType normalizedScalar(ScalarType type) {
  switch (type) {
    case ScalarType::I8:
    case ScalarType::I16:
      return ScalarType::I32;
    case ScalarType::Unknown:
    case ScalarType::Bool:
    case ScalarType::U8:
    case ScalarType::U16:
      return ScalarType::U32;
    case ScalarType::F16:
      return ScalarType::F32;
    default:
      return type;
  }
}

// A flat vector with one component per scalar of the value, whatever shape the value's own type
// has.
ir::Type withScalar(const Value& value, ScalarType scalar) {
  return ir::Type(ir::BasicType(scalar, uint32_t(value.scalars.size())));
}

// ConsumeAs as its lowering reads it: equal kinds pass, equal sizes are a
// bit cast, one class a value conversion; anything else widens by value to
// the 32-bit form, casts the bits and narrows by value to the target.
bool evalConsumeAs(Machine& machine, const ir::Op& op, const Value& source, Value& result) {
  ScalarType from = firstScalar(source.type);
  ScalarType to = firstScalar(op.getType());
  ScalarClass fromClass = classOf(from);
  ScalarClass toClass = classOf(to);
  if (fromClass == ScalarClass::Other || toClass == ScalarClass::Other) {
    machine.fail(Status::Unsupported, op, "ConsumeAs of a kind without a register form");
    return true;
  }
  Value target = Value::undefined(op.getType());
  // Only the type is replaced, since equal scalars can still sit in a different shape.
  if (from == to && source.scalars.size() == target.scalars.size()) {
    result = source;
    result.type = op.getType();
    return true;
  }
  // This test comes before the class test, so f32 to u32 and i32 to u32 both keep their bits. What
  // passes it differs in size.
  if (castSize(source) == castSize(target)) {
    result = castBits(source, op.getType());
    return true;
  }
  if ((fromClass == ScalarClass::Float && toClass == ScalarClass::Float) || (isInteger(fromClass) && isInteger(toClass)))
    return convertEach(machine, op, source, result);

  Value wide = source;
  if (normalizedScalar(from) != from) {
    Value converted;
    // convertEach takes just the result type from this temporary op, and the op itself for error
    // reports; the conversion follows the scalar kinds, so ConvertItoI also serves for f16 to f32.
    ir::Op widen(OpCode::ConvertItoI, withScalar(source, normalizedScalar(from)));
    convertEach(machine, widen, source, converted);
    wide = converted;
  }
  ScalarType registerTo = normalizedScalar(to);
  // From f16 to u32, 1.0 was widened to f32 above and is cast here to 0x3f800000. From u32 to f16,
  // 0x3f800000 is cast to the f32 1.0 here and narrowed below to the half 0x3c00.
  Value cast = castBits(wide, withScalar(target, registerTo));
  if (registerTo == to) {
    result = cast;
    result.type = op.getType();
    return true;
  }
  return convertEach(machine, op, cast, result);
}

// PackHalf2x16: the first component in the low half, rounded to nearest
// even; a source that already holds halves is taken as it is.
bool evalPackHalves(Machine& machine, const ir::Op& op, const Value& source, Value& result) {
  result = Value::undefined(op.getType());
  if (source.scalars.size() != 2 || result.scalars.size() != 1) {
    machine.fail(Status::Malformed, op, "packing takes two components into one");
    return true;
  }
  if (!source.isDefined())
    return true;
  uint64_t word = 0;
  for (uint32_t i = 0; i < 2; i++) {
    ScalarType type = source.scalarType(i);
    uint64_t half = type == ScalarType::F16 ? source.scalars[i].bits : roundToF16(readFloat(type, source.scalars[i].bits));
    // The mask keeps bits above the low 16 out of the neighbouring half. The components 1.0 and
    // -2.0 give 0x3c00 and 0xc000, packed as 0xc0003c00.
    word |= (half & 0xffffu) << (16 * i);
  }
  result.scalars[0] = Scalar::of(normalizeBits(result.scalarType(0), word));
  return true;
}

bool evalUnpackHalves(Machine& machine, const ir::Op& op, const Value& source, Value& result) {
  result = Value::undefined(op.getType());
  if (source.scalars.size() != 1 || result.scalars.size() != 2) {
    machine.fail(Status::Malformed, op, "unpacking takes one word into two components");
    return true;
  }
  if (!source.isDefined())
    return true;
  for (uint32_t i = 0; i < 2; i++) {
    // The cast to 16 bits drops the upper half in the first round, so 0xc0003c00 yields 1.0 and
    // then -2.0.
    double value = f16ToDouble(uint16_t(source.scalars[0].bits >> (16 * i)));
    result.scalars[i] = Scalar::of(writeFloat(result.scalarType(i), value));
  }
  return true;
}

}

bool evalConvertOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  OpCode opCode = op.getOpCode();
  if (!ir::isInRange(opCode, OpCode::ConvertFtoF, OpCode::ConsumeAs))
    return false;
  if (operands.size() != 1) {
    machine.fail(Status::Malformed, op, "conversions take one operand");
    return true;
  }
  const Value& source = operands[0];
  switch (opCode) {
    case OpCode::ConvertFtoF:
    case OpCode::ConvertFtoI:
    case OpCode::ConvertItoF:
    case OpCode::ConvertItoI:
      return convertEach(machine, op, source, result);
    case OpCode::ConvertF32toPackedF16:
      return evalPackHalves(machine, op, source, result);
    case OpCode::ConvertPackedF16toF32:
      return evalUnpackHalves(machine, op, source, result);
    case OpCode::Cast: {
      Value target = Value::undefined(op.getType());
      // Both sizes must be equal and not zero; castBits itself would quietly leave scalars without
      // source bytes undefined.
      if (castSize(source) != castSize(target) || !castSize(source)) {
        machine.fail(Status::Malformed, op, "Cast between different sizes");
        return true;
      }
      result = castBits(source, op.getType());
      return true;
    }
    default:
      return evalConsumeAs(machine, op, source, result);
  }
}

bool evalCompositeOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  if (op.getOpCode() == OpCode::CompositeExtract) {
    result = Value::undefined(op.getType());
    if (operands.size() != 2) {
      machine.fail(Status::Malformed, op, "CompositeExtract operands");
      return true;
    }
    AddressedPart part = resolveAddress(operands[0].type, &operands[1]);
    // An address that is not valid leaves the result undefined without a failure, while a valid
    // one running past the composite is malformed. With four scalars, firstScalar 3 and a
    // one-scalar result, 3 + 1 > 4 is false and the read goes ahead.
    if (!part.valid || part.firstScalar + result.scalars.size() > operands[0].scalars.size()) {
      if (part.valid)
        machine.fail(Status::Malformed, op, "index beyond the composite");
      return true;
    }
    if (part.inRange) {
      for (uint32_t i = 0; i < result.scalars.size(); i++)
        result.scalars[i] = operands[0].scalars[part.firstScalar + i];
    }
    return true;
  }
  if (op.getOpCode() == OpCode::CompositeConstruct) {
    result = Value::undefined(op.getType());
    std::vector<Scalar> scalars;
    // Operands are flattened in order, so a two-component vector and two scalars fill a
    // four-component result. Each scalar keeps its own defined flag, and the type stays that of
    // the op.
    for (const Value& operand : operands)
      scalars.insert(scalars.end(), operand.scalars.begin(), operand.scalars.end());
    if (scalars.size() != result.scalars.size()) {
      machine.fail(Status::Malformed, op, "CompositeConstruct of the wrong size");
      return true;
    }
    result.scalars = std::move(scalars);
    return true;
  }
  return false;
}

}
