#pragma once

#include <cstdint>

namespace irkit::util {

// Half-float bit pattern of a float. Mantissa bits that do not fit are
// dropped, finite values beyond the half range give the largest finite half
// of their sign, and NaNs stay quiet NaNs with the top of their payload.
uint16_t f32tof16(float value);

// The float a half-float bit pattern stands for; exact for every finite input.
float f16tof32(uint16_t bits);

}
