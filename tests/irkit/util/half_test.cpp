/*
 * Checks the conversions between 32-bit floats and 16-bit halves, first with tables of worked
 * pairs for both directions and then with loops over all 65536 half patterns. Results are compared
 * as bits, because a float comparison would treat -0.0 as 0.0 and would fail for NaN even when it
 * is right.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "irkit/util/half.h"

using irkit::util::f16tof32;
using irkit::util::f32tof16;

namespace {

struct FloatToHalf {
  uint32_t floatBits;
  uint16_t half;
};

class IrkitF32ToF16 : public testing::TestWithParam<FloatToHalf> { };

TEST_P(IrkitF32ToF16, Converts) {
  EXPECT_EQ(GetParam().half, f32tof16(std::bit_cast<float>(GetParam().floatBits)))
    << std::hex << GetParam().floatBits;
}

// Narrowing drops the low 13 mantissa bits, so 1.5 * 2^-24 becomes 0x0001. Finite values beyond
// the range stop at 0x7bff, and only infinity gives 0x7c00. A NaN keeps its top mantissa bits and
// gains the quiet bit, so 0x7f800001 stays a NaN although its payload is lost.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, IrkitF32ToF16, testing::Values(
  FloatToHalf { .floatBits = 0x3f800000u, .half = 0x3c00 },   // 1.0
  FloatToHalf { .floatBits = 0x477fff00u, .half = 0x7bff },   // 65535.0
  FloatToHalf { .floatBits = 0x47800000u, .half = 0x7bff },   // 65536.0
  FloatToHalf { .floatBits = 0x501502f9u, .half = 0x7bff },   // 1e10
  FloatToHalf { .floatBits = 0xd01502f9u, .half = 0xfbff },   // -1e10
  FloatToHalf { .floatBits = 0x7f800000u, .half = 0x7c00 },   // infinity
  FloatToHalf { .floatBits = 0x33800000u, .half = 0x0001 },   // 2^-24
  FloatToHalf { .floatBits = 0x33c00000u, .half = 0x0001 },   // 1.5 * 2^-24
  FloatToHalf { .floatBits = 0x33000000u, .half = 0x0000 },   // 2^-25
  FloatToHalf { .floatBits = 0x80000000u, .half = 0x8000 },   // -0.0
  FloatToHalf { .floatBits = 0x7fc00000u, .half = 0x7e00 },
  FloatToHalf { .floatBits = 0x7f800001u, .half = 0x7e00 },
  FloatToHalf { .floatBits = 0xffffffffu, .half = 0xffff },
  FloatToHalf { .floatBits = 0x7f7fffffu, .half = 0x7bff },   // largest finite float
  FloatToHalf { .floatBits = 0x477fef00u, .half = 0x7bff },   // 65519.0
  FloatToHalf { .floatBits = 0x477ff000u, .half = 0x7bff },   // 65520.0
  FloatToHalf { .floatBits = 0x00000001u, .half = 0x0000 },   // float denormal
  FloatToHalf { .floatBits = 0x807fffffu, .half = 0x8000 },   // negative float denormal
  FloatToHalf { .floatBits = 0x3f801fffu, .half = 0x3c00 }));  // truncated, not rounded

struct HalfToFloat {
  uint16_t half;
  uint32_t floatBits;
};

class IrkitF16ToF32 : public testing::TestWithParam<HalfToFloat> { };

TEST_P(IrkitF16ToF32, Converts) {
  EXPECT_EQ(GetParam().floatBits, std::bit_cast<uint32_t>(f16tof32(GetParam().half)))
    << std::hex << GetParam().half;
}

// Half denormals become normal floats: 0x03ff is 1023 * 2^-24. For 0x7c01 the payload 1 moves up
// 13 bits to 0x2000 and the quiet bit is set, giving 0x7fc02000.
INSTANTIATE_TEST_SUITE_P(WorkedExamples, IrkitF16ToF32, testing::Values(
  HalfToFloat { .half = 0x3c00, .floatBits = 0x3f800000u },
  HalfToFloat { .half = 0x7bff, .floatBits = 0x477fe000u },   // 65504.0
  HalfToFloat { .half = 0x0001, .floatBits = 0x33800000u },
  HalfToFloat { .half = 0x03ff, .floatBits = 0x387fc000u },
  HalfToFloat { .half = 0x8000, .floatBits = 0x80000000u },
  HalfToFloat { .half = 0x7c01, .floatBits = 0x7fc02000u },
  HalfToFloat { .half = 0xfc00, .floatBits = 0xff800000u }));

}

TEST(IrkitHalf, EveryPatternRoundTrips) {
  for (uint32_t bits = 0; bits < 0x10000u; bits++) {
    uint16_t half = uint16_t(bits);
    // A signalling NaN has a full exponent, a nonzero mantissa and a clear top mantissa bit. It
    // returns quiet, so 0x7c01 comes back as 0x7e01, while other patterns return unchanged.
    bool signallingNan = (half & 0x7c00u) == 0x7c00u && (half & 0x3ffu) && !(half & 0x200u);
    uint16_t expected = signallingNan ? uint16_t(half | 0x200u) : half;
    ASSERT_EQ(expected, f32tof16(f16tof32(half))) << std::hex << bits;
  }
}

TEST(IrkitHalf, FiniteHalvesAreExact) {
  for (uint32_t bits = 0; bits < 0x10000u; bits++) {
    // Infinities and NaNs do not follow the formula below.
    if ((bits & 0x7c00u) == 0x7c00u)
      continue;
    float value = f16tof32(uint16_t(bits));
    uint32_t exponent = (bits >> 10) & 0x1fu;
    uint32_t mantissa = bits & 0x3ffu;
    // A normal half is (1024 + mantissa) * 2^(exponent - 25): 0x3c00 has exponent 15, so 1024 *
    // 2^-10 = 1. Exponent 0 has no implicit leading bit.
    float expected = exponent
      ? std::ldexp(float(mantissa | 0x400u), int(exponent) - 25)
      : std::ldexp(float(mantissa), -24);
    if (bits & 0x8000u)
      expected = -expected;
    ASSERT_EQ(std::bit_cast<uint32_t>(expected), std::bit_cast<uint32_t>(value)) << std::hex << bits;
  }
}
