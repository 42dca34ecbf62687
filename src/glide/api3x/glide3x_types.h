#pragma once

#include <cstddef>

#include "glide/api2x/glide2x_types.h"
#include "glide/glide_window.h"

// The Glide 3.x binary interface: the 2.x calling convention and records,
// with LOD and aspect in GrTexInfo as log2 codes (8 is 256 texels, 3 is
// 8:1), which go to the front end unchanged.
#define GLIDE3X_ENTRY GLIDE2X_ENTRY

using GrContext_t = FxU32;
using GrProc = void (*)();

// The array grDrawVertexArray reads: the game's own vertex pointers, as
// wide as its process's, 4 bytes in the i686 build games load and 8 in the
// 64-bit one that emulators load.
using GrVertexPointerArray = const void* const*;
static_assert(sizeof(*GrVertexPointerArray{}) == sizeof(void*),
              "grDrawVertexArray reads an array of the process's vertex pointers");

#if defined(_WIN32) && !defined(_WIN64)
// What 3.x games hand the library by pointer, as 3dfx's i686 headers lay it
// out: the texture description with log2 codes, the lock record and the
// resolution records of grQueryResolutions.
static_assert(offsetof(GrTexInfo, smallLod) == 0 && offsetof(GrTexInfo, largeLod) == 4 &&
                  offsetof(GrTexInfo, aspectRatio) == 8 && offsetof(GrTexInfo, format) == 12 &&
                  offsetof(GrTexInfo, data) == 16,
              "games pass the 32-bit record");
static_assert(offsetof(GrLfbInfo_t, size) == 0 && offsetof(GrLfbInfo_t, lfbPtr) == 4 &&
                  offsetof(GrLfbInfo_t, strideInBytes) == 8 && offsetof(GrLfbInfo_t, writeMode) == 12 &&
                  offsetof(GrLfbInfo_t, origin) == 16,
              "games pass the 32-bit record");
static_assert(offsetof(vexa::GlideResolutionRecord, resolution) == 0 &&
                  offsetof(vexa::GlideResolutionRecord, refresh) == 4 &&
                  offsetof(vexa::GlideResolutionRecord, numColorBuffers) == 8 &&
                  offsetof(vexa::GlideResolutionRecord, numAuxBuffers) == 12,
              "grQueryResolutions writes the 32-bit record");
#endif

namespace vexa {

// The one context handle the layer hands out.
constexpr GrContext_t kGlide3xContext = 1;

}  // namespace vexa
