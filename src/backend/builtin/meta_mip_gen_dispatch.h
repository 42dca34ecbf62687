#pragma once

#include <cstdint>

#include "util/small_vector.h"

namespace vexa {

// One dispatch of the mip-generation shader: it reads pass `firstPass`'s
// source level and writes the `levelCount` levels below it.
struct VexaMetaMipGenDispatch {
  uint32_t firstPass = 0;
  uint32_t levelCount = 0;
  uint32_t groups[3] = {};
};

// The dispatches that fill `passes` levels below a source of width x height
// texels and `layers` layers. Each dispatch's grid comes from its own
// source level, one workgroup per 64 x 64 tile, as the shader derives it.
// A source wider or taller than 8191 texels writes 6 levels first: the
// last workgroup of a layer finishes the small levels in one 63 x 63 tile.
small_vector<VexaMetaMipGenDispatch, 2> planMetaMipGenDispatches(uint32_t width, uint32_t height,
                                                                 uint32_t passes, uint32_t layers);

}  // namespace vexa
