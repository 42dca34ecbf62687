#pragma once

#include <cstdint>
#include <string>

namespace vexa::hud {

// v tenths as "v / 10.v % 10": 599 reads 59.9.
std::string formatTenths(int64_t tenths);

// A synchronisation count with its time in microseconds: "3 (16.6 ms)",
// or the count alone when it is 0.
std::string formatSyncs(uint64_t count, uint64_t micros);

// The number right-aligned in a field of `width`, blank padded.
std::string formatPadded(uint64_t value, uint32_t width);

}  // namespace vexa::hud
