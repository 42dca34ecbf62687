#pragma once

#include <cstdint>
#include <vector>

// Where each stored level of a mip-mapped texture lies in texture memory.
// The sizes reported to the game, the bytes the downloads write and the bytes
// the decoder reads all come from GlideTextureMemLayout, so they agree.
//
// Inside the front end a LOD is the log2 of a level's larger side (8 for 256
// texels) and an aspect the signed log2 of width over height (3 for 8x1).
namespace vexa {

constexpr int32_t kGlideMaxLodLog2 = 11;
constexpr int32_t kGlideMaxAspectLog2 = 3;

// The Glide 2.x codes count the other way; each conversion is its own inverse.
constexpr int32_t GlideLodToLog2(int32_t code) { return 8 - code; }
constexpr int32_t GlideLog2ToLod(int32_t value) { return 8 - value; }
constexpr int32_t GlideAspectToLog2(int32_t code) { return 3 - code; }
constexpr int32_t GlideLog2ToAspect(int32_t value) { return 3 - value; }

struct GlideMipLevelInfo {
  int32_t lod = 0;
  uint32_t offset = 0;  // bytes from the texture's start address
  uint32_t size = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bits = 0;  // per texel, or per block for block formats
  uint32_t blockWidth = 1;
  uint32_t blockHeight = 1;
};

// Width and height of one level; both 0 outside LOD 0-11 and aspect -3..3.
void GlideTextureDims(int32_t lod, int32_t aspect, uint32_t* width, uint32_t* height);

// The smaller side of a level.
uint32_t GlideTextureExtent(int32_t lod, int32_t aspect);

// Bytes needed by the levels smallLod..largeLod that evenOdd selects (1 even,
// 2 odd, 3 all), rounded up to 8 bytes when round is set; appends one record
// per stored level to levels when given. 0 and no record for a LOD order,
// mask, LOD or aspect out of range, or an unknown format.
uint32_t GlideTextureMemLayout(int32_t smallLod, int32_t largeLod, int32_t aspect, uint32_t format,
                               uint32_t evenOdd, bool round, std::vector<GlideMipLevelInfo>* levels);

}  // namespace vexa
