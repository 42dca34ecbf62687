#pragma once

#include <bit>
#include <cstdint>

namespace irkit::test {

// A float constant's literal as the IR stores it: its bits, zero-extended.
inline uint64_t f32Bits(float value) { return std::bit_cast<uint32_t>(value); }
inline uint64_t f64Bits(double value) { return std::bit_cast<uint64_t>(value); }

}
