#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor.h"
#include "backend/pipelines/packed_bits.h"

namespace vexa {

// The state of one sampler in eight words. Words 0 to 3 always count;
// the border colour (words 4 to 7) only when borderColorUsed is set, so
// samplers that never reach a border share one object whatever colour
// their callers left there.
struct VexaSamplerKey {
  // Word 0.
  using MinFilter = VexaBits<uint32_t, 0, 1>;
  using MagFilter = VexaBits<uint32_t, 1, 1>;
  using MipmapMode = VexaBits<uint32_t, 2, 1>;
  using MaxAnisotropy = VexaBits<uint32_t, 3, 5>;
  using AddressModeU = VexaBits<uint32_t, 8, 3>;
  using AddressModeV = VexaBits<uint32_t, 11, 3>;
  using AddressModeW = VexaBits<uint32_t, 14, 3>;
  using BorderColorUsed = VexaBits<uint32_t, 17, 1>;
  // Signed, 1/256 units.
  using MipLodBias = VexaBits<uint32_t, 18, 14>;
  // Word 1; LODs in unsigned 1/256 units.
  using MinLod = VexaBits<uint32_t, 0, 12>;
  using MaxLod = VexaBits<uint32_t, 12, 12>;
  using CompareEnable = VexaBits<uint32_t, 24, 1>;
  using CompareOp = VexaBits<uint32_t, 25, 3>;
  using ReductionMode = VexaBits<uint32_t, 28, 2>;
  using UnnormalizedCoordinates = VexaBits<uint32_t, 30, 1>;
  using NonSeamlessCube = VexaBits<uint32_t, 31, 1>;

  // Word 2 is the component mapping of the view the sampler is used with
  // (four 4-bit VkComponentSwizzle values), word 3 that view's VkFormat.
  std::array<uint32_t, 8> words = {};

  // Linear filtering and mipmapping, clamp to edge, LOD 0 to 0xFFF/256.
  static constexpr VexaSamplerKey defaultKey() {
    VexaSamplerKey key;
    key.words[0] = 0x00009207u;
    key.words[1] = 0x00FFF000u;
    return key;
  }

  template <typename Field>
  constexpr uint32_t get(uint32_t word) const {
    return Field::get(words[word]);
  }

  template <typename Field>
  constexpr void set(uint32_t word, uint32_t value) {
    words[word] = Field::set(words[word], value);
  }

  constexpr bool borderColorUsed() const { return get<BorderColorUsed>(0) != 0; }
  constexpr uint32_t wordCount() const { return borderColorUsed() ? 8u : 4u; }

  // The 14-bit two's-complement bias and the unsigned LODs as floats.
  float mipLodBias() const { return float(int32_t(words[0]) >> 18) / 256.0f; }
  float minLod() const { return float(get<MinLod>(1)) / 256.0f; }
  float maxLod() const { return float(get<MaxLod>(1)) / 256.0f; }

  VkComponentMapping borderSwizzle() const {
    return {VkComponentSwizzle(words[2] & 0xF), VkComponentSwizzle((words[2] >> 4) & 0xF),
            VkComponentSwizzle((words[2] >> 8) & 0xF), VkComponentSwizzle((words[2] >> 12) & 0xF)};
  }

  VkFormat borderFormat() const { return VkFormat(words[3]); }

  uint32_t hash() const {
    VexaWordHasher hasher;
    for (uint32_t i = 0; i < wordCount(); i++)
      hasher.add(words[i]);
    return hasher.value();
  }

  bool operator==(const VexaSamplerKey& other) const {
    for (uint32_t i = 0; i < 4; i++) {
      if (words[i] != other.words[i])
        return false;
    }
    if (!borderColorUsed())
      return true;
    for (uint32_t i = 4; i < 8; i++) {
      if (words[i] != other.words[i])
        return false;
    }
    return true;
  }
};

static_assert(sizeof(VexaSamplerKey) == 32);

}  // namespace vexa
