#pragma once

#include "glide/api2x/glide2x_types.h"

// The Glide 3.x binary interface: the 2.x calling convention and records,
// with LOD and aspect in GrTexInfo as log2 codes (8 is 256 texels, 3 is
// 8:1), which go to the front end unchanged.
#define GLIDE3X_ENTRY GLIDE2X_ENTRY

using GrContext_t = FxU32;
using GrProc = void (*)();

namespace vexa {

// The one context handle the layer hands out.
constexpr GrContext_t kGlide3xContext = 1;

}  // namespace vexa
