// Sine and cosine through one "sincos" helper: the shader model's results
// over the whole range, where the device's own may lose precision far from
// zero. The angle is reduced to octants of pi/4 and a short polynomial gives
// the sine of the reduced angle; the cosine follows from it.

#include <bit>

#include "irkit/passes/arithmetic/arithmetic_pass.h"

namespace irkit::ir {

namespace {

// Replaces a 32-bit float sine or cosine with a call to a shared helper that returns both as a
// two-component vector, from which the call site takes one. lowerSinCos handles the call site, and
// getSinCosFunction builds the helper on first use and keeps it in m_sinCosFunction. In the helper
// the octant number q decides three things: whether the reduced angle is mirrored, whether sine
// and cosine swap, and which signs they get. These short names keep the flag lists of its ops
// readable.
constexpr OpFlag P = OpFlag::Precise;
constexpr OpFlag I = OpFlag::NoInf;
constexpr OpFlag Z = OpFlag::NoSz;
constexpr OpFlag None = OpFlag(0);

}

// Ops of other scalar types stay as they are and the walk goes on with the next def. An opcode
// other than FSin is taken as the cosine.
SsaDef ArithmeticPass::lowerSinCos(SsaDef def) {
  const Op& op = m_builder.getOp(def);
  ScalarType scalar = op.getType().isVoidType() ? ScalarType::Void : op.getType().getBaseType(0).getBaseType();
  if (scalar != ScalarType::F32)
    return m_builder.getNextDef(def);
  uint32_t component = op.getOpCode() == OpCode::FSin ? 0 : 1;
  // Sine and cosine stay within -1 to 1, so NoInf holds for the result whatever flags the op had.
  OpFlag flags = op.getFlags() | OpFlag::NoInf;
  // This may add a whole function to the builder, so component and flags are read from op
  // beforehand.
  SsaDef function = getSinCosFunction();
  return rewriteAsCall(def, function, Type(BasicType(ScalarType::F32, 2)), 1, component, flags);
}

SsaDef ArithmeticPass::getSinCosFunction() {
  if (m_sinCosFunction)
    return m_sinCosFunction;

  const Type f32(ScalarType::F32);
  const Type u32(ScalarType::U32);
  const Type boolean(ScalarType::Bool);
  const Type pair(BasicType(ScalarType::F32, 2));
  util::small_vector<SsaDef, 4> params;
  m_sinCosFunction = beginHelperFunction(pair, { { f32, "x" } }, "sincos", params);
  SsaDef x = params[0];

  // Takes the raw bits of the float, so the emitted value doesn't depend on decimal rounding.
  auto constant = [&](uint32_t bits) { return m_builder.add(Op(OpCode::Constant, f32).addOperand(uint64_t(bits))); };
  auto unary = [&](OpCode opCode, const Type& type, SsaDef a, OpFlag flags) {
    return m_builder.add(Op(opCode, type).setFlags(flags).addOperand(a));
  };
  auto binary = [&](OpCode opCode, const Type& type, SsaDef a, SsaDef b, OpFlag flags) {
    return m_builder.add(Op(opCode, type).setFlags(flags).addOperandPair(a, b));
  };
  auto ternary = [&](OpCode opCode, const Type& type, SsaDef a, SsaDef b, SsaDef c, OpFlag flags) {
    return m_builder.add(Op(opCode, type).setFlags(flags).addOperand(a).addOperand(b).addOperand(c));
  };
  auto u32Constant = [&](uint32_t value) { return m_builder.makeConstantU32(value); };

  SsaDef a = unary(OpCode::FAbs, f32, x, Z);
  // NoInf is left off from here to the octant, because x may be infinite and the product can
  // overflow for a huge x.
  SsaDef t = binary(OpCode::FMul, f32, a, constant(0x3fa2f983u), P | Z);
  SsaDef fr = unary(OpCode::FFract, f32, t, Z);
  // The octant is taken from t modulo 8 in float, so a huge angle never
  // converts beyond the u32 range; below 2^24 this changes nothing.
  SsaDef eighths = binary(OpCode::FMul, f32, t, constant(0x3e000000u), P | Z);
  SsaDef octant = binary(OpCode::FMul, f32, unary(OpCode::FFract, f32, eighths, Z), constant(0x41000000u), P | Z);
  // q is 0 to 7. For x = 2.5, t is about 3.18, so q is 3 and fr about 0.18.
  SsaDef q = m_builder.add(Op::ConvertFtoI(u32, octant));
  SsaDef odd = binary(OpCode::INe, boolean, binary(OpCode::IAnd, u32, q, u32Constant(1), None), u32Constant(0), None);
  SsaDef mirrored = binary(OpCode::FSub, f32, constant(0x3f800000u), fr, P | I | Z);
  // Odd octants count back from their upper end, so r is the distance to the nearest multiple of
  // pi/2 in units of pi/4. With q = 3, r is about 0.82.
  SsaDef r = ternary(OpCode::Select, f32, odd, mirrored, fr, I | Z);

  SsaDef r2 = binary(OpCode::FMul, f32, r, r, P | I | Z);
  SsaDef r4 = binary(OpCode::FMul, f32, r2, r2, P | I | Z);
  SsaDef r6 = binary(OpCode::FMul, f32, r4, r2, P | I | Z);
  // The terms are summed from the highest power down, and the final multiply by r makes the
  // polynomial odd, so s is 0 when r is 0.
  SsaDef p = binary(OpCode::FMul, f32, r6, constant(0xb8196966u), P | I | Z);
  p = ternary(OpCode::FMad, f32, r4, constant(0x3b2335e3u), p, P | I | Z);
  p = ternary(OpCode::FMad, f32, r2, constant(0xbda55de7u), p, P | I | Z);
  p = binary(OpCode::FAdd, f32, constant(0x3f490fdbu), p, P | I | Z);
  SsaDef s = binary(OpCode::FMul, f32, p, r, P | I | Z);
  SsaDef h = ternary(OpCode::FMad, f32, unary(OpCode::FNeg, f32, s, I | Z), s, constant(0x3f800000u), P | I | Z);
  // h times its reciprocal square root is the square root of 1 - s * s. As r is at most 1, h stays
  // near 0.5 or above and the root never meets zero.
  SsaDef c = binary(OpCode::FMul, f32, h, unary(OpCode::FRsq, f32, h, P | I | Z), P | I | Z);

  // True for octants 0, 3, 4 and 7, where the sine comes from s. In the others s and c trade
  // places.
  SsaDef sw = binary(OpCode::IEq, boolean,
    binary(OpCode::IAnd, u32, binary(OpCode::IAdd, u32, q, u32Constant(1), None), u32Constant(2), None),
    u32Constant(0), None);
  SsaDef sa = ternary(OpCode::Select, f32, sw, s, c, I | Z);
  SsaDef ca = ternary(OpCode::Select, f32, sw, c, s, I | Z);
  // Cast keeps the bits, so this tests the sign bit of x and also catches -0.0, which a float
  // comparison with zero would miss.
  SsaDef neg = binary(OpCode::SLt, boolean, unary(OpCode::Cast, Type(ScalarType::I32), x, None),
    m_builder.makeConstantI32(0), None);
  // The sine is negative in octants 4 to 7, and a negative x flips that.
  SsaDef sn = binary(OpCode::BNe, boolean,
    binary(OpCode::INe, boolean, binary(OpCode::IAnd, u32, q, u32Constant(4), None), u32Constant(0), None), neg, None);
  // True for octants 2 to 5. The sign of x plays no part, as the cosine is even.
  SsaDef cn = binary(OpCode::INe, boolean,
    binary(OpCode::IAnd, u32, binary(OpCode::IAdd, u32, q, u32Constant(2), None), u32Constant(4), None),
    u32Constant(0), None);
  // NoSz is absent here because this step applies the sign, also to a zero. For x = 2.5 the sine
  // stays at about 0.60 and the cosine becomes about -0.80.
  SsaDef sine = ternary(OpCode::Select, f32, sn, unary(OpCode::FNeg, f32, sa, I), sa, I);
  SsaDef cosine = ternary(OpCode::Select, f32, cn, unary(OpCode::FNeg, f32, ca, I), ca, I);
  endHelperFunction(pair, m_builder.add(Op::CompositeConstruct(pair, sine, cosine)));
  return m_sinCosFunction;
}

}
