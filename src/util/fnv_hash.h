#pragma once

#include <bit>
#include <concepts>
#include <cstdint>

namespace vexa {

// FNV-1a over 32-bit words, one word at a time: the hash of the caches
// keyed by small records of words and handles.
constexpr uint32_t FnvBasis = 0x811c9dc5u;

constexpr uint32_t fnvFold(uint32_t hash, uint32_t word) {
  return (hash ^ word) * 16777619u;
}

// The same, one word after another; floats enter as their bit patterns.
class VexaWordHasher {
public:
  VexaWordHasher& add(uint32_t word) noexcept {
    m_hash = fnvFold(m_hash, word);
    return *this;
  }
  // Only a float itself: enums and narrower integers go in as words.
  template <std::same_as<float> Float>
  VexaWordHasher& add(Float value) noexcept {
    return add(std::bit_cast<uint32_t>(value));
  }

  uint32_t value() const noexcept { return m_hash; }

private:
  uint32_t m_hash = FnvBasis;
};

}  // namespace vexa
