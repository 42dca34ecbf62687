// Constant folding: comparisons, boolean ops, integer and bit-field ops,
// shifts, integer min/max/clamp, FAbs and FNeg of Constants become
// Constants, and a Select on a Constant condition becomes the operand it
// picks. Float arithmetic is left to the device.

#include <cmath>

#include "irkit/ir/literal.h"
#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"
#include "irkit/util/half.h"

namespace irkit::ir {

namespace {

// Bits of the integer kinds; 0 for every other kind.
uint32_t integerWidth(ScalarType type) {
  switch (type) {
    case ScalarType::I8:
    case ScalarType::U8: return 8;
    case ScalarType::I16:
    case ScalarType::U16: return 16;
    case ScalarType::I32:
    case ScalarType::U32: return 32;
    case ScalarType::I64:
    case ScalarType::U64: return 64;
    default: return 0;
  }
}

// Missing components read as 0. The literal comes back as stored, without masking or sign
// extension, which the sign-bit work on floats in foldIntegerOp relies on.
uint64_t rawLiteral(const Op& op, uint32_t index) {
  return index < op.getOperandCount() ? op.getOperand(index).getValue() : 0;
}

}

// Reads one component zero-extended from the width of its kind; non-integer kinds and an index
// past the end give 0. An I8 literal 0xFF reads as 255 here and as -1 in getConstantInt64.
uint64_t ArithmeticPass::getConstantUint64(const Op& op, uint32_t index) {
  uint32_t width = integerWidth(firstScalarType(op.getType()));
  if (!width || index >= op.getOperandCount())
    return 0;
  uint64_t literal = op.getOperand(index).getValue();
  // Shifting a 64-bit value by 64 is undefined in C++, so the full width skips the mask.
  return width == 64 ? literal : literal & ((uint64_t(1) << width) - 1);
}

int64_t ArithmeticPass::getConstantInt64(const Op& op, uint32_t index) {
  uint32_t width = integerWidth(firstScalarType(op.getType()));
  if (!width || index >= op.getOperandCount())
    return 0;
  return int64_t(signExtend(op.getOperand(index).getValue(), width));
}

// Every value of F16, F32 and the integer kinds up to 32 bits is exact in a double, so comparing
// the results is exact too. 64-bit integers may round beyond 2^53.
double ArithmeticPass::getConstantDouble(const Op& op, uint32_t index) {
  if (index >= op.getOperandCount())
    return 0.0;
  uint64_t literal = op.getOperand(index).getValue();
  switch (firstScalarType(op.getType())) {
    case ScalarType::I8:
    case ScalarType::I16:
    case ScalarType::I32:
    case ScalarType::I64: return double(getConstantInt64(op, index));
    case ScalarType::U8:
    case ScalarType::U16:
    case ScalarType::U32:
    case ScalarType::U64: return double(getConstantUint64(op, index));
    case ScalarType::F16: return double(util::f16tof32(uint16_t(literal)));
    case ScalarType::F32: return double(std::bit_cast<float>(uint32_t(literal)));
    case ScalarType::F64: return std::bit_cast<double>(literal);
    default: return 0.0;
  }
}

// Adds the pass's float mode for the op's first scalar kind to the op's own flags. Precise shuts
// the mode out, so a rule that needs nonan won't get it from the mode there.
OpFlag ArithmeticPass::getEffectiveFlags(const Op& op) const {
  OpFlag flags = op.getFlags();
  if (hasAnyFlag(flags, OpFlag::Precise))
    return flags;
  switch (firstScalarType(op.getType())) {
    case ScalarType::F16: return flags | OpFlag(m_fpModeFlagsF16);
    case ScalarType::F32: return flags | OpFlag(m_fpModeFlagsF32);
    case ScalarType::F64: return flags | OpFlag(m_fpModeFlagsF64);
    default: return flags;
  }
}

bool ArithmeticPass::allOperandsConstant(const Op& op) const {
  for (uint32_t i = 0; i < op.getFirstLiteralOperandIndex(); i++) {
    if (m_builder.getOperandOp(op, i).getOpCode() != OpCode::Constant)
      return false;
  }
  return true;
}

// Picks the fold by opcode; the ranges depend on the order of the OpCode enum. An opcode placed
// between FEq and UGe would reach foldComparison, whose default computes UGe, and one between BAnd
// and BNot would reach foldBooleanOp, whose default negates.
ArithmeticPass::OptimizeResult ArithmeticPass::applyConstantFoldRules(SsaDef def) {
  OpCode opCode = m_builder.getOp(def).getOpCode();
  if (opCode == OpCode::Select)
    return foldSelect(def);
  if (ir::isInRange(opCode, OpCode::FEq, OpCode::UGe))
    return foldComparison(def);
  if (ir::isInRange(opCode, OpCode::BAnd, OpCode::BNot))
    return foldBooleanOp(def);
  switch (opCode) {
    // Sign changes only touch one bit, so FAbs and FNeg are done with the integer ops. An opcode
    // added to this list needs its own case in foldIntegerOp, where the default computes UClamp.
    case OpCode::FAbs: case OpCode::FNeg:
    case OpCode::IAnd: case OpCode::IOr: case OpCode::IXor: case OpCode::INot:
    case OpCode::IBitInsert: case OpCode::UBitExtract: case OpCode::SBitExtract:
    case OpCode::IShl: case OpCode::SShr: case OpCode::UShr:
    case OpCode::IAdd: case OpCode::ISub: case OpCode::IAbs: case OpCode::INeg: case OpCode::IMul:
    case OpCode::UDiv: case OpCode::UMod:
    case OpCode::SMin: case OpCode::SMax: case OpCode::SClamp:
    case OpCode::UMin: case OpCode::UMax: case OpCode::UClamp:
      return foldIntegerOp(def);
    default:
      return noProgress(def);
  }
}

ArithmeticPass::OptimizeResult ArithmeticPass::replaceByConstant(SsaDef def, Op constant) {
  SsaDef value = m_builder.add(std::move(constant));
  return OptimizeResult { .progress = true, .next = m_builder.rewriteDef(def, value) };
}

// A condition whose components agree picks one operand; mixed components
// pick per component, so a vector condition is never decided by its first
// literal alone.
ArithmeticPass::OptimizeResult ArithmeticPass::foldSelect(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  const Op& condition = m_builder.getOperandOp(op, 0);
  if (condition.getOpCode() != OpCode::Constant)
    return noProgress(def);

  // A Constant without literals counts as false and picks operand 2. Literals are compared by
  // being nonzero, so 1 and 2 agree.
  bool first = condition.getOperandCount() && condition.getOperand(0).getValue();
  bool mixed = false;
  for (uint32_t i = 1; i < condition.getOperandCount(); i++)
    mixed = mixed || (condition.getOperand(i).getValue() != 0) != first;
  if (!mixed)
    return OptimizeResult { .progress = true, .next = m_builder.rewriteDef(def, op.getOperandDef(first ? 1 : 2)) };
  if (!op.getType().isVectorType())
    return noProgress(def);

  Op select = op;
  const Op& a = m_builder.getOperandOp(select, 1);
  const Op& b = m_builder.getOperandOp(select, 2);
  Type componentType(op.getType().getBaseType(0).getBaseType());
  if (a.getOpCode() == OpCode::Constant && b.getOpCode() == OpCode::Constant) {
    Op constant(OpCode::Constant, op.getType());
    // Condition (1, 0) with a = (5, 6) and b = (7, 8) gives (5, 8).
    for (uint32_t i = 0; i < condition.getOperandCount(); i++)
      constant.addOperand(rawLiteral(condition.getOperand(i).getValue() ? a : b, i));
    return replaceByConstant(def, std::move(constant));
  }
  // With a non-constant source the vector is put together from one extract per component, each
  // inserted before def so that it exists when the construct reads it.
  Op construct(OpCode::CompositeConstruct, op.getType());
  for (uint32_t i = 0; i < condition.getOperandCount(); i++) {
    SsaDef source = select.getOperandDef(condition.getOperand(i).getValue() ? 1 : 2);
    construct.addOperand(m_builder.addBefore(def, Op::CompositeExtract(componentType, source, m_builder.makeConstantU32(i))));
  }
  m_builder.rewriteOp(def, std::move(construct));
  return OptimizeResult { .progress = true, .next = m_builder.getNextDef(def) };
}

ArithmeticPass::OptimizeResult ArithmeticPass::foldComparison(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!allOperandsConstant(op))
    return noProgress(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  const Op& y = m_builder.getOperandOp(op, 1);
  Op constant(OpCode::Constant, op.getType());
  uint32_t count = op.getType().isVoidType() ? 0 : op.getType().getBaseType(0).getVectorSize();
  if (firstScalarType(op.getType()) == ScalarType::Void)
    count = 0;
  // Each literal is read in all three ways and the opcode picks one: for I32, 0xFFFFFFFF against 1
  // is true under SLt, as -1, and false under ULt.
  for (uint32_t j = 0; j < count; j++) {
    double fa = getConstantDouble(x, j);
    double fb = getConstantDouble(y, j);
    uint64_t ua = getConstantUint64(x, j);
    uint64_t ub = getConstantUint64(y, j);
    int64_t sa = getConstantInt64(x, j);
    int64_t sb = getConstantInt64(y, j);
    bool result = false;
    switch (op.getOpCode()) {
      case OpCode::FEq: result = fa == fb; break;
      // True when either side is NaN, the exact opposite of FEq, which inverseOf counts on.
      case OpCode::FNe: result = !(fa == fb); break;
      case OpCode::FLt: result = fa < fb; break;
      case OpCode::FLe: result = fa <= fb; break;
      case OpCode::FGt: result = fa > fb; break;
      case OpCode::FGe: result = fa >= fb; break;
      case OpCode::FIsNan: result = std::isnan(fa); break;
      case OpCode::IEq: result = ua == ub; break;
      case OpCode::INe: result = ua != ub; break;
      case OpCode::SLt: result = sa < sb; break;
      case OpCode::SLe: result = sa <= sb; break;
      case OpCode::SGt: result = sa > sb; break;
      case OpCode::SGe: result = sa >= sb; break;
      case OpCode::ULt: result = ua < ub; break;
      case OpCode::ULe: result = ua <= ub; break;
      case OpCode::UGt: result = ua > ub; break;
      default: result = ua >= ub; break;
    }
    constant.addOperand(uint64_t(result ? 1 : 0));
  }
  return replaceByConstant(def, std::move(constant));
}

ArithmeticPass::OptimizeResult ArithmeticPass::foldBooleanOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!allOperandsConstant(op))
    return noProgress(def);
  const Op& x = m_builder.getOperandOp(op, 0);
  const Op& y = m_builder.getOperandOp(op, 1);
  Op constant(OpCode::Constant, op.getType());
  uint32_t count = firstScalarType(op.getType()) == ScalarType::Void ? 0 : op.getType().getBaseType(0).getVectorSize();
  for (uint32_t j = 0; j < count; j++) {
    // Any nonzero literal is true, and the result is written back as plain 1 or 0.
    bool a = rawLiteral(x, j) != 0;
    bool b = rawLiteral(y, j) != 0;
    bool result = false;
    switch (op.getOpCode()) {
      case OpCode::BAnd: result = a && b; break;
      case OpCode::BOr: result = a || b; break;
      case OpCode::BEq: result = a == b; break;
      case OpCode::BNe: result = a != b; break;
      default: result = !a; break;
    }
    constant.addOperand(uint64_t(result ? 1 : 0));
  }
  return replaceByConstant(def, std::move(constant));
}

ArithmeticPass::OptimizeResult ArithmeticPass::foldIntegerOp(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  if (!allOperandsConstant(op))
    return noProgress(def);
  OpCode opCode = op.getOpCode();
  ScalarType scalar = firstScalarType(op.getType());
  uint32_t width = integerWidth(scalar);

  // 64-bit shifts and bit fields would need other rules than the five-bit
  // counts of 32-bit code, and bit fields that reach the width or beyond are
  // undefined on the device: both stay for it to compute.
  bool shiftOrField = opCode == OpCode::IShl || opCode == OpCode::SShr || opCode == OpCode::UShr ||
                      opCode == OpCode::IBitInsert || opCode == OpCode::UBitExtract || opCode == OpCode::SBitExtract;
  if (shiftOrField && width == 64)
    return noProgress(def);

  const Op* operands[4] = { &m_builder.getOperandOp(op, 0), &m_builder.getOperandOp(op, 1),
                            &m_builder.getOperandOp(op, 2), &m_builder.getOperandOp(op, 3) };
  Op constant(OpCode::Constant, op.getType());
  uint32_t count = scalar == ScalarType::Void ? 0 : op.getType().getBaseType(0).getVectorSize();
  for (uint32_t j = 0; j < count; j++) {
    uint64_t u[4];
    int64_t s[4];
    // Both readings are kept because the cases need different ones: for I32 0xFFFFFFFF and 1, SMin
    // picks the first, as -1, while UMin picks 1.
    for (uint32_t k = 0; k < 4; k++) {
      u[k] = getConstantUint64(*operands[k], j);
      s[k] = getConstantInt64(*operands[k], j);
    }
    if (opCode == OpCode::IBitInsert || opCode == OpCode::UBitExtract || opCode == OpCode::SBitExtract) {
      // IBitInsert takes base, inserted bits, offset and count; the extracts take source, offset
      // and count.
      uint64_t offset = opCode == OpCode::IBitInsert ? u[2] : u[1];
      uint64_t fieldCount = opCode == OpCode::IBitInsert ? u[3] : u[2];
      // Offset 28 with count 8 ends at 36, past a 32-bit width, and is left alone, while 24 with 8
      // just fits. Leaving in mid-loop changes nothing, as constant is still local and the builder
      // has not been touched.
      if (fieldCount >= 32 || offset >= 32 || offset + fieldCount > (width ? width : 32))
        return noProgress(def);
    }

    uint64_t value = 0;
    bool isSigned = false;
    switch (opCode) {
      case OpCode::FAbs:
      case OpCode::FNeg: {
        uint32_t bytes = scalarByteSize(scalar);
        uint64_t literal = rawLiteral(*operands[0], j);
        // Kinds ordered after F64 in ScalarType, and kinds without a byte size, keep their
        // literal.
        if (uint8_t(scalar) > uint8_t(ScalarType::F64) || !bytes) {
          constant.addOperand(literal);
          continue;
        }
        // The top bit of the kind: for F16, 8 * 2 - 1 = 15, so the sign is 0x8000. FAbs clears it
        // and FNeg flips it, which covers NaN and infinity without any float arithmetic.
        uint64_t sign = uint64_t(1) << (8 * bytes - 1);
        constant.addOperand(opCode == OpCode::FAbs ? literal & ~sign : literal ^ sign);
        // The literal is already in its final form, so the integer conversion after the switch is
        // skipped.
        continue;
      }
      case OpCode::IAnd: value = u[0] & u[1]; break;
      case OpCode::IOr: value = u[0] | u[1]; break;
      case OpCode::IXor: value = u[0] ^ u[1]; break;
      case OpCode::INot: value = ~u[0]; break;
      case OpCode::IBitInsert: {
        uint64_t n = u[3] & 31;
        if (!n) {
          value = u[0];
          break;
        }
        // With u[0] = 0xFF, u[1] = 1, offset 4 and count 2 the mask is 0x30, the base keeps 0xCF,
        // the field adds 0x10, and the result is 0xDF. The last & drops inserted bits beyond the
        // count.
        uint64_t mask = ((uint64_t(1) << n) - 1) << (u[2] & 31);
        value = (u[0] & ~mask) | ((u[1] << (u[2] & 31)) & mask);
        break;
      }
      case OpCode::UBitExtract:
      case OpCode::SBitExtract: {
        uint64_t n = u[2] & 31;
        // 0xF0 with offset 4 and count 4 gives 0xF; SBitExtract then reads the field's top bit as
        // a sign and yields -1. A count of 0 yields 0.
        value = n ? (u[0] >> (u[1] & 31)) & ((uint64_t(1) << n) - 1) : 0;
        if (n && opCode == OpCode::SBitExtract)
          value = signExtend(value, uint32_t(n));
        break;
      }
      // Counts use their low five bits, so shifting by 33 shifts by 1.
      case OpCode::IShl: value = u[0] << (u[1] & 31); break;
      case OpCode::UShr: value = u[0] >> (u[1] & 31); break;
      case OpCode::SShr: {
        uint64_t shift = u[1] & 31;
        // s[0] already carries its sign, so -8 shifted by 1 is -4. The shift is at most 31, which
        // keeps the width given to signExtend at 1 or more.
        value = signExtend(uint64_t(s[0] >> shift), uint32_t(32 - shift));
        break;
      }
      // The arithmetic is done on unsigned values because those wrap, whereas signed overflow is
      // undefined in C++.
      case OpCode::IAdd: value = uint64_t(s[0]) + uint64_t(s[1]); isSigned = true; break;
      case OpCode::ISub: value = uint64_t(s[0]) - uint64_t(s[1]); isSigned = true; break;
      case OpCode::IMul: value = uint64_t(s[0]) * uint64_t(s[1]); isSigned = true; break;
      case OpCode::IAbs: value = s[0] < 0 ? uint64_t(0) - uint64_t(s[0]) : uint64_t(s[0]); isSigned = true; break;
      case OpCode::INeg: value = uint64_t(0) - uint64_t(s[0]); isSigned = true; break;
      // Division by zero is undefined in C++, so a zero divisor is caught first and gives all
      // ones, for the quotient and the remainder alike.
      case OpCode::UDiv: value = u[1] ? u[0] / u[1] : ~uint64_t(0); break;
      case OpCode::UMod: value = u[1] ? u[0] % u[1] : ~uint64_t(0); break;
      case OpCode::SMin: value = uint64_t(std::min(s[0], s[1])); isSigned = true; break;
      case OpCode::SMax: value = uint64_t(std::max(s[0], s[1])); isSigned = true; break;
      // The upper bound is applied last and wins if the bounds cross: clamping 5 with lower bound
      // 8 and upper bound 3 gives min(8, 3) = 3.
      case OpCode::SClamp: value = uint64_t(std::min(std::max(s[0], s[1]), s[2])); isSigned = true; break;
      case OpCode::UMin: value = std::min(u[0], u[1]); break;
      case OpCode::UMax: value = std::max(u[0], u[1]); break;
      default: value = std::min(std::max(u[0], u[1]), u[2]); break;
    }
    constant.addOperand(isSigned ? convertSignedToLiteral(op.getType(), int64_t(value))
                                 : convertUnsignedToLiteral(op.getType(), value));
  }
  return replaceByConstant(def, std::move(constant));
}

}
