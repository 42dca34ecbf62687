#pragma once

#include <array>
#include <cstdint>

#include <vulkan/vulkan.h>

namespace vexa {

// Everything that changes the blit shader; compared word by word, so every
// field is a whole 32-bit word and unused ones are 0.
struct VexaSwapchainBlitKey {
  uint32_t srcColorSpace = 0;
  // A VkSampleCountFlagBits value, which equals the count.
  uint32_t srcSamples = 1;
  uint32_t srcIsSrgb = 0;
  uint32_t dstColorSpace = 0;
  uint32_t dstFormat = 0;
  uint32_t needsScaling = 0;
  uint32_t needsGamma = 0;
  uint32_t compositeHud = 0;
  uint32_t compositeCursor = 0;

  bool operator==(const VexaSwapchainBlitKey&) const = default;
  // FNV-1a over the nine words in order.
  uint32_t hash() const;
};

struct VexaSwapchainCursorKey {
  uint32_t dstColorSpace = 0;
  uint32_t dstFormat = 0;

  bool operator==(const VexaSwapchainCursorKey&) const = default;
  uint32_t hash() const;
};

// The four blit fragment modules.
enum class VexaSwapchainBlitVariant : uint32_t {
  Copy,
  Scaled,
  Resolve,
  ResolveScaled,
};

VexaSwapchainBlitVariant getBlitVariant(const VexaSwapchainBlitKey& key);

// Constant ids 0 to 7 of the blit fragment shaders, in id order. When
// nothing is converted or composited the colour spaces both read
// pass-through, so only the copy remains in the shader.
std::array<uint32_t, 8> getBlitSpecConstants(const VexaSwapchainBlitKey& key);

// s_color_space and s_srgb of the cursor fragment shader.
std::array<uint32_t, 2> getCursorSpecConstants(const VexaSwapchainCursorKey& key);

// Whether the format carries the sRGB flag of the format table.
bool isSrgbFormat(VkFormat format);

}  // namespace vexa
