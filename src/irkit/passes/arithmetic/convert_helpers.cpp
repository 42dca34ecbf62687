// Conversions through "cvt_" helpers: float to integer saturates to the
// destination range (NaN gives 0) where SPIR-V leaves out-of-range values
// undefined, and unsigned integers convert to float from a wider kind so
// that the result is the nearest float of the value, as the shader model
// asks.

#include <sstream>

#include "irkit/ir/literal.h"
#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/arithmetic/scalar_kinds.h"

namespace irkit::ir {

namespace {

// Replaces a conversion by a call to a small helper function, built the first time its pair of
// types comes up. lowerConvertFtoI and lowerConvertItoF look the pair up in m_convertFunctions,
// build and record the helper on a miss, then rewrite the op as a call. The saturation limits come
// from floatBounds as bit patterns of the source float type. The helper bodies hold a plain
// conversion op themselves, so a walk that lowers conversions must not run over them, or a helper
// would end up calling itself.
bool isUnsignedKind(ScalarType type) {
  return type == ScalarType::U8 || type == ScalarType::U16 || type == ScalarType::U32 || type == ScalarType::U64 ||
         type == ScalarType::MinU16;
}

// Both limits are raw bit patterns in the format of the source float, not numeric values. Only
// signed destinations read lower; for unsigned ones the helper stops at zero with FMax instead.
struct FloatBounds {
  uint64_t lower = 0;
  uint64_t upper = 0;
};

// Half floats cannot hold most integer limits: their bounds are the nearest
// halves inside the destination range, and 8-bit destinations saturate at
// their own limits, which halves hold exactly.
FloatBounds halfBounds(ScalarType destination) {
  switch (destination) {
    case ScalarType::I8: return FloatBounds { .lower = 0xd800, .upper = 0x57f0 };
    case ScalarType::U8: return FloatBounds { .lower = 0, .upper = 0x5bf8 };
    // Halves just below 32768 lie 16 apart, so the largest one inside the range is 32752. The next
    // one up, 32768, compares greater and takes the integer maximum.
    case ScalarType::I16: return FloatBounds { .lower = 0xf800, .upper = 0x77ff };
    case ScalarType::I32:
    // The largest finite halves, plus and minus 65504, lie well inside these ranges, so only the
    // infinities compare beyond the bounds and get saturated.
    case ScalarType::I64: return FloatBounds { .lower = 0xfbff, .upper = 0x7bff };
    default: return FloatBounds { .lower = 0, .upper = 0x7bff };
  }
}

FloatBounds floatBounds(ScalarType source, ScalarType destination) {
  if (source == ScalarType::F16)
    return halfBounds(destination);
  uint32_t width = scalarByteSize(destination) * 8;
  bool isSigned = !isUnsignedKind(destination);
  // The unsigned 64-bit case is set apart because shifting a 64-bit value by 64 is undefined in
  // C++.
  uint64_t maximum = isSigned ? (uint64_t(1) << (width - 1)) - 1 : (width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1);
  if (source == ScalarType::F32) {
    // The signed minimum is a negated power of two, so sign and exponent express it exactly with a
    // zero mantissa. For 32 bits the exponent field is 127 + 31 = 158, which gives -2^31.
    return FloatBounds { .lower = (uint64_t(1) << 31) | (uint64_t(127 + width - 1) << 23),
                         .upper = ArithmeticPass::uint64ToF32Bits(maximum) };
  }
  if (source == ScalarType::F64) {
    return FloatBounds { .lower = (uint64_t(1) << 63) | (uint64_t(1023 + width - 1) << 52),
                         .upper = ArithmeticPass::uint64ToF64Bits(maximum) };
  }
  return FloatBounds { };
}

}

// Both directions share one list keyed by (destination, source).
SsaDef ArithmeticPass::findConvertFunction(ScalarType destination, ScalarType source) const {
  for (const ConvertEntry& entry : m_convertFunctions) {
    // A float to integer entry cannot match an integer to float lookup, because their destinations
    // are of different kinds.
    if (entry.destination == destination && entry.source == source)
      return entry.function;
  }
  return SsaDef();
}

SsaDef ArithmeticPass::lowerConvertFtoI(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  ScalarType source = firstScalarType(m_builder.getOperandOp(op, 0).getType());
  ScalarType destination = firstScalarType(op.getType());

  SsaDef function = findConvertFunction(destination, source);
  if (!function) {
    std::ostringstream name;
    name << "cvt_" << source << "_" << destination;
    Type from(source);
    Type to(destination);
    Type boolean(ScalarType::Bool);
    util::small_vector<SsaDef, 4> params;
    function = beginHelperFunction(to, { { from, "v" } }, name.str(), params);
    SsaDef v = params[0];

    FloatBounds bounds = floatBounds(source, destination);
    uint32_t width = scalarByteSize(destination) * 8;
    auto floatConstant = [&](uint64_t bits) { return m_builder.add(Op(OpCode::Constant, from).addOperand(bits)); };
    auto intConstant = [&](int64_t value) {
      return m_builder.add(Op(OpCode::Constant, to).addOperand(convertSignedToLiteral(to, value)));
    };
    SsaDef greater = m_builder.add(Op(OpCode::FGt, boolean).addOperandPair(v, floatConstant(bounds.upper)));
    SsaDef result;
    if (isUnsignedKind(destination)) {
      // Negative input is raised to zero first, as the plain conversion has no defined result for
      // a value like -5.0. This path has no NaN select: NaN fails the greater test, so its result
      // rests on FMax returning the zero operand.
      SsaDef positive = m_builder.add(Op::FMax(from, v, m_builder.makeConstantZero(from)));
      SsaDef converted = m_builder.add(Op::ConvertFtoI(to, positive));
      SsaDef maximum = m_builder.add(Op(OpCode::Constant, to).addOperand(
        convertUnsignedToLiteral(to, width == 64 ? ~uint64_t(0) : (uint64_t(1) << width) - 1)));
      // The conversion runs for values above the range too, and the select drops its undefined
      // result: for u8, 300.0 gives 255.
      result = m_builder.add(Op::Select(to, greater, maximum, converted));
    } else {
      SsaDef less = m_builder.add(Op(OpCode::FLt, boolean).addOperandPair(v, floatConstant(bounds.lower)));
      SsaDef nan = m_builder.add(Op::FIsNan(boolean, v));
      SsaDef converted = m_builder.add(Op::ConvertFtoI(to, v));
      SsaDef high = m_builder.add(Op::Select(to, greater, intConstant(int64_t((uint64_t(1) << (width - 1)) - 1)), converted));
      // The minimum is passed as the pattern with only the top bit of the width set, 1 << 31 for a
      // 32-bit destination.
      SsaDef low = m_builder.add(Op::Select(to, less, intConstant(int64_t(uint64_t(1) << (width - 1))), high));
      // This select has to be the outermost one. NaN fails both comparisons, so low still carries
      // the undefined conversion result for it.
      result = m_builder.add(Op::Select(to, nan, intConstant(0), low));
    }
    endHelperFunction(to, result);
    m_convertFunctions.push_back(ConvertEntry { .destination = destination, .source = source, .function = function });
  }
  // The flags come from a fresh lookup, since op was taken before the helper's ops were added to
  // the builder.
  return rewriteAsCall(def, function, Type(destination), 1, std::nullopt, m_builder.getOp(def).getFlags());
}

// Only u32 and u16 sources are widened; for the others the helper holds just the plain conversion.
// Widening an unsigned value fills with zeros, so 0xffffffff is still 4294967295 as u64 and the
// float conversion starts from the same number.
SsaDef ArithmeticPass::lowerConvertItoF(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  ScalarType source = firstScalarType(m_builder.getOperandOp(op, 0).getType());
  ScalarType destination = firstScalarType(op.getType());

  SsaDef function = findConvertFunction(destination, source);
  if (!function) {
    std::ostringstream name;
    name << "cvt_" << source << "_" << destination;
    util::small_vector<SsaDef, 4> params;
    function = beginHelperFunction(Type(destination), { { Type(source), "v" } }, name.str(), params);
    SsaDef x = params[0];
    if (source == ScalarType::U32)
      x = m_builder.add(Op::ConvertItoI(Type(ScalarType::U64), x));
    else if (source == ScalarType::U16)
      x = m_builder.add(Op::ConvertItoI(Type(ScalarType::U32), x));
    endHelperFunction(Type(destination), m_builder.add(Op::ConvertItoF(Type(destination), x)));
    m_convertFunctions.push_back(ConvertEntry { .destination = destination, .source = source, .function = function });
  }
  return rewriteAsCall(def, function, Type(destination), 1, std::nullopt, m_builder.getOp(def).getFlags());
}

}
