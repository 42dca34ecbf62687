#include "irkit/util/half.h"

#include <bit>

namespace irkit::util {

uint16_t f32tof16(float value) {
  uint32_t bits = std::bit_cast<uint32_t>(value);
  uint32_t sign = (bits >> 16) & 0x8000u;
  uint32_t exponent = (bits >> 23) & 0xffu;
  uint32_t mantissa = bits & 0x7fffffu;

  if (exponent == 255u) {
    if (!mantissa)
      return uint16_t(sign | 0x7c00u);
    return uint16_t(sign | 0x7c00u | 0x200u | (mantissa >> 13));
  }

  // Saturating instead of producing infinity keeps constants that were
  // finite in the source finite after narrowing.
  if (exponent >= 143u)
    return uint16_t(sign | 0x7bffu);

  if (exponent >= 113u)
    return uint16_t(sign | ((exponent - 112u) << 10) | (mantissa >> 13));

  if (exponent >= 103u)
    return uint16_t(sign | (((mantissa >> 13) | 0x400u) >> (113u - exponent)));

  return uint16_t(sign);
}

float f16tof32(uint16_t half) {
  uint32_t sign = uint32_t(half & 0x8000u) << 16;
  uint32_t exponent = (half >> 10) & 0x1fu;
  uint32_t mantissa = half & 0x3ffu;
  uint32_t bits;

  if (exponent == 31u) {
    bits = mantissa ? (sign | 0x7fc00000u | (mantissa << 13)) : (sign | 0x7f800000u);
  } else if (exponent) {
    bits = sign | ((exponent + 112u) << 23) | (mantissa << 13);
  } else if (!mantissa) {
    bits = sign;
  } else {
    uint32_t zeros = uint32_t(std::countl_zero(mantissa));
    bits = sign | ((134u - zeros) << 23) | ((mantissa << (zeros - 8u)) & 0x7fffffu);
  }

  return std::bit_cast<float>(bits);
}

}
