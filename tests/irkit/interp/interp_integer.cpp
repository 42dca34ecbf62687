/*
 * Evaluates integer ops on 64-bit containers at the width of the operand kind. evalIntegerOp sends
 * the four two-result ops to evalExtended and the others through componentWise to integerResult.
 * There, inputs are masked or sign-extended wherever the upper bits would change the answer, while
 * results may carry bits above the width. Cases without a defined answer, such as division by
 * zero, return nothing and are not reported as failures.
 */
#include <bit>

#include "irkit/interp/machine.h"
#include "irkit/ir/literal.h"

// Integer and bit operations on the operand kind's width. SMin and friends
// read the bits as signed and UMin as unsigned whatever the kind is called,
// as SPIR-V does.
namespace irkit::test::interp {

using ir::OpCode;
using ir::ScalarType;

namespace {

uint64_t widthMask(uint32_t width) {
  // A shift by 64 is undefined in C++, so the full width has its own case.
  return width >= 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1;
}

int64_t asSigned(uint64_t bits, uint32_t width) {
  return int64_t(ir::signExtend(bits & widthMask(width), width));
}

uint64_t asUnsigned(uint64_t bits, uint32_t width) {
  return bits & widthMask(width);
}

uint64_t reverseBits(uint64_t bits, uint32_t width) {
  uint64_t result = 0;
  for (uint32_t i = 0; i < width; i++)
    result |= ((bits >> i) & 1u) << (width - 1 - i);
  return result;
}

uint64_t findMsb(uint64_t bits, uint32_t width) {
  bits = asUnsigned(bits, width);
  // The position counts from bit 0 whatever the width: 0x0100 has 55 leading zeros in 64 bits, so
  // the result is 8. Zero has no such bit and gives all ones.
  return bits ? uint64_t(63 - std::countl_zero(bits)) : ~uint64_t(0);
}

// Masked sum of absolute differences: each byte of ref that is not zero adds
// its distance to the byte of src; the sum wraps.
uint64_t maskedSad(uint64_t ref, uint64_t src, uint64_t accum) {
  uint32_t sum = uint32_t(accum);
  for (uint32_t lane = 0; lane < 4; lane++) {
    int32_t r = int32_t((ref >> (8 * lane)) & 0xffu);
    int32_t s = int32_t((src >> (8 * lane)) & 0xffu);
    // With ref 0x00000510 and src 0x00ff0207 the lanes add 9 and 3; the 0xff in src is skipped
    // because its ref byte is zero.
    if (r)
      sum += uint32_t(r > s ? r - s : s - r);
  }
  return sum;
}

std::optional<uint64_t> integerResult(OpCode opCode, uint32_t width, std::span<const uint64_t> x) {
  uint64_t a = x[0];
  uint64_t b = x.size() > 1 ? x[1] : 0;
  uint64_t ua = asUnsigned(a, width);
  uint64_t ub = asUnsigned(b, width);
  switch (opCode) {
    case OpCode::IAnd: return a & b;
    case OpCode::IOr: return a | b;
    case OpCode::IXor: return a ^ b;
    case OpCode::INot: return ~a;
    case OpCode::IShl:
      // Amounts of the width or more are undefined here, not masked, which also keeps the host
      // shift below 64.
      if (ub >= width)
        return std::nullopt;
      return ua << ub;
    case OpCode::SShr:
      if (ub >= width)
        return std::nullopt;
      // Sign extension comes first so that the shift brings in copies of the kind's own sign bit:
      // 0x80 >> 1 at width 8 is -64, or 0xc0.
      return uint64_t(asSigned(a, width) >> ub);
    case OpCode::UShr:
      if (ub >= width)
        return std::nullopt;
      return ua >> ub;
    case OpCode::IBitInsert: {
      uint64_t offset = asUnsigned(x[2], width);
      uint64_t count = asUnsigned(x[3], width);
      // offset and count are tested one by one as well, because at 64 bits their sum could wrap
      // around to a small number.
      if (offset > width || count > width || offset + count > width)
        return std::nullopt;
      uint64_t mask = widthMask(uint32_t(count)) << offset;
      // With a = 0xffff, b = 0x5, offset 4 and count 4 the mask is 0xf0 and the result 0xff5f. A
      // count of 0 gives an empty mask.
      return (a & ~mask) | ((b << offset) & mask);
    }
    case OpCode::UBitExtract:
    case OpCode::SBitExtract: {
      uint64_t offset = asUnsigned(x[1], width);
      uint64_t count = asUnsigned(x[2], width);
      if (offset > width || count > width || offset + count > width)
        return std::nullopt;
      // An empty field returns early. That also covers an offset equal to the width, which at 64
      // bits would be an undefined shift below.
      if (!count)
        return 0;
      uint64_t field = (ua >> offset) & widthMask(uint32_t(count));
      // Extracting 4 bits at offset 4 from 0xf0 gives the field 0xf, which is 15 unsigned and -1
      // signed.
      return opCode == OpCode::SBitExtract ? ir::signExtend(field, uint32_t(count)) : field;
    }
    case OpCode::IBitCount: return uint64_t(std::popcount(ua));
    case OpCode::IBitReverse: return reverseBits(ua, width);
    case OpCode::IFindLsb: return ua ? uint64_t(std::countr_zero(ua)) : ~uint64_t(0);
    case OpCode::UFindMsb: return findMsb(ua, width);
    // For a negative value this finds the highest bit that differs from the sign: 0xfb (-5) at
    // width 8 inverts to 0x04 and gives 2. For -1 nothing is left and the result is all ones.
    case OpCode::SFindMsb: return asSigned(a, width) < 0 ? findMsb(~a, width) : findMsb(a, width);
    case OpCode::IAdd: return a + b;
    case OpCode::ISub: return a - b;
    case OpCode::IMul: return a * b;
    case OpCode::INeg: return uint64_t(0) - a;
    // The most negative value has no positive counterpart and wraps to itself within the width:
    // 0x80 at width 8 stays 0x80.
    case OpCode::IAbs: return asSigned(a, width) < 0 ? uint64_t(0) - a : a;
    case OpCode::UDiv:
      if (!ub)
        return std::nullopt;
      return ua / ub;
    case OpCode::UMod:
      if (!ub)
        return std::nullopt;
      return ua % ub;
    case OpCode::SMin: return asSigned(a, width) < asSigned(b, width) ? a : b;
    case OpCode::SMax: return asSigned(a, width) > asSigned(b, width) ? a : b;
    case OpCode::UMin: return ua < ub ? a : b;
    case OpCode::UMax: return ua > ub ? a : b;
    case OpCode::SClamp: {
      // The upper bound is applied last and wins when the bounds are crossed: 5 clamped to 7 and 3
      // gives 3.
      int64_t value = std::max(asSigned(a, width), asSigned(b, width));
      return uint64_t(std::min(value, asSigned(x[2], width)));
    }
    case OpCode::UClamp: return std::min(std::max(ua, ub), asUnsigned(x[2], width));
    case OpCode::UMSad: return maskedSad(a, b, x[2]);
    default: return std::nullopt;
  }
}

// Two results in a two-component vector: sum and carry, difference and
// borrow, or the low and high halves of a product.
bool evalExtended(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  result = Value::undefined(op.getType());
  if (operands.size() != 2 || result.scalars.size() != 2 || operands[0].scalars.size() != 1 || operands[1].scalars.size() != 1) {
    machine.fail(Status::Malformed, op, "extended arithmetic takes two scalars");
    return true;
  }
  if (!operands[0].isDefined() || !operands[1].isDefined())
    return true;
  uint32_t width = bitWidth(operands[0].scalarType(0));
  uint64_t a = asUnsigned(operands[0].scalars[0].bits, width);
  uint64_t b = asUnsigned(operands[1].scalars[0].bits, width);
  uint64_t low = 0;
  uint64_t high = 0;
  switch (op.getOpCode()) {
    case OpCode::IAddCarry:
      low = a + b;
      // Below 64 bits the carry is the bit just above the width: 0xffffffff + 2 at width 32 is
      // 0x100000001, so low is 1 and the carry is 1. At 64 bits that bit is lost, and a sum
      // smaller than an operand shows the wrap.
      high = width < 64 ? (low >> width) & 1u : (low < a ? 1u : 0u);
      break;
    case OpCode::ISubBorrow:
      low = a - b;
      high = a < b ? 1u : 0u;
      break;
    case OpCode::UMulExtended:
    case OpCode::SMulExtended: {
      // Up to 32 bits the full product fits into 64 bits, so both halves can be cut from a single
      // multiply.
      if (width > 32) {
        machine.fail(Status::Unsupported, op, "64-bit extended multiply");
        return true;
      }
      uint64_t product = op.getOpCode() == OpCode::UMulExtended ? a * b
        : uint64_t(asSigned(a, width) * asSigned(b, width));
      low = product;
      high = product >> width;
      break;
    }
    default:
      return false;
  }
  result.scalars[0] = Scalar::of(normalizeBits(result.scalarType(0), low));
  result.scalars[1] = Scalar::of(normalizeBits(result.scalarType(1), high));
  return true;
}

}

bool evalIntegerOp(Machine& machine, const ir::Op& op, std::span<const Value> operands, Value& result) {
  OpCode opCode = op.getOpCode();
  if (!ir::isInRange(opCode, OpCode::IAnd, OpCode::UFindMsb) && !ir::isInRange(opCode, OpCode::IAdd, OpCode::UMSad))
    return false;
  if (opCode == OpCode::IAddCarry || opCode == OpCode::ISubBorrow ||
      opCode == OpCode::SMulExtended || opCode == OpCode::UMulExtended)
    return evalExtended(machine, op, operands, result);

  // Set inside the lambda and reported once after componentWise, however many components are of an
  // unsupported kind. The operand's kind decides, not the result's.
  bool supported = true;
  componentWise(machine, op, operands, result, [&](ScalarType source, std::span<const uint64_t> bits) {
    ScalarClass sourceClass = classOf(source);
    if (sourceClass != ScalarClass::SInt && sourceClass != ScalarClass::UInt) {
      supported = false;
      return std::optional<uint64_t>();
    }
    return integerResult(opCode, bitWidth(source), bits);
  });
  if (!supported)
    machine.fail(Status::Unsupported, op, "integer op of a kind without integer arithmetic");
  return true;
}

}
