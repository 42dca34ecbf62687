#pragma once

#include <array>
#include <cstdint>

// Glide table fog: 64 8-bit fog factors, entry i belonging to a fixed w
// value. These helpers give those w values and fill tables for exponential,
// squared exponential and linear fog.
namespace vexa {

constexpr uint32_t kGlideFogTableSize = 64;

using GlideFogTable = std::array<uint8_t, kGlideFogTableSize>;

// Entry i is 2^((i >> 2) + 3) / (8 - (i & 3)) in single precision: four
// steps per octave from 1.0 up to 52428.8, strictly rising.
const std::array<float, kGlideFogTableSize>& GlideFogIndexToWTable();

// The entry of an index clamped to 0..63.
float GlideFogIndexToW(int32_t index);

// Each writes exactly 64 entries.
void GlideFogGenerateExp(uint8_t* table, float density);
void GlideFogGenerateExp2(uint8_t* table, float density);
void GlideFogGenerateLinear(uint8_t* table, float nearW, float farW);

}  // namespace vexa
