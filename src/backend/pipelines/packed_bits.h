#pragma once

#include <cstdint>

namespace vexa {

// A bit field of stated width inside a packed key word. Setters check
// `fits` first: a value wider than its field is refused by its packer,
// never cut into a neighbouring field's bits.
template <typename Word, uint32_t Offset, uint32_t Width>
struct VexaBits {
  static constexpr uint64_t Max = (uint64_t(1) << Width) - 1u;
  static constexpr Word Mask = Word(Max << Offset);

  static constexpr uint32_t get(Word word) { return uint32_t((uint64_t(word) >> Offset) & Max); }
  static constexpr bool fits(uint64_t value) { return value <= Max; }
  static constexpr Word set(Word word, uint64_t value) { return Word((word & ~Mask) | Word((value & Max) << Offset)); }
};

}  // namespace vexa
