#pragma once

// A CPU model of the mip-generation compute shader: the same workgroup
// tiles, blocks, reductions and workgroup-memory round trips, with values
// rounded as the shader's 16- or 32-bit arithmetic and the format's
// quantisation round them. Images hold what a storage image of the format
// keeps, as floats.

#include <array>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

namespace vexa::test {

using MipModelTexel = std::array<float, 4>;

struct MipModelImage {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 1;
  std::vector<MipModelTexel> texels;

  MipModelImage() = default;
  MipModelImage(uint32_t w, uint32_t h, uint32_t l) : width(w), height(h), layers(l), texels(size_t(w) * h * l) {}

  MipModelTexel& at(uint32_t x, uint32_t y, uint32_t layer) { return texels[(size_t(layer) * height + y) * width + x]; }
  const MipModelTexel& at(uint32_t x, uint32_t y, uint32_t layer) const {
    return texels[(size_t(layer) * height + y) * width + x];
  }
};

struct MipModelRect {
  uint32_t origin[2];
  uint32_t end[2];
};

// The read and write rectangles of level k for workgroup (wx, wy) of a
// source of w x h texels.
MipModelRect mipModelReadRect(uint32_t w, uint32_t h, uint32_t wx, uint32_t wy, uint32_t k);
MipModelRect mipModelWriteRect(uint32_t w, uint32_t h, uint32_t wx, uint32_t wy, uint32_t k);

// What a storage image of the format keeps of a written value.
MipModelTexel mipModelStore(VkFormat format, const MipModelTexel& value);

struct MipModelResult {
  // Levels 1 to mipCount below the source.
  std::vector<MipModelImage> levels;
  // Stored texels whose values took in workgroup memory that no level of
  // the same workgroup had written: the shader would have stored garbage.
  uint32_t uninitialisedReads = 0;
  // Writes to levels below the last one the dispatch was asked for.
  uint32_t strayWrites = 0;
};

// Runs one dispatch that writes `mipCount` levels below `source` (as the
// format stores it) on a device with subgroups of `subgroupSize`. The first
// level comes from an exact bilinear filter, or from `level1` where given:
// a driver's filter may round its weights, and the model then goes on from
// what the driver wrote.
MipModelResult runMipGenModel(VkFormat format, const MipModelImage& source, uint32_t mipCount,
                              uint32_t subgroupSize, const MipModelImage* level1 = nullptr);

}  // namespace vexa::test
