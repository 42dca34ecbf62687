#pragma once

#include <cstddef>

#include "glide/api2x/glide2x_types.h"

// The Glide 1.x binary interface: the 2.x calling convention and records.
// What 1.x games hand the library by pointer, as 3dfx's i686 headers lay it
// out: the hardware record of the board queries, with its board entries at
// fixed strides, and the texture description with 2.x codes.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(offsetof(GrHwConfiguration, numBoards) == 0 && offsetof(GrHwConfiguration, boards) == 4 &&
                  sizeof(vexa::GlideHwBoardEntry) == 36 && offsetof(vexa::GlideHwBoardEntry, config) == 4,
              "grSstQueryBoards and grSstQueryHardware write the 32-bit record");
static_assert(sizeof(GrTexInfo) == 20 && offsetof(GrTexInfo, largeLod) == 4 && offsetof(GrTexInfo, format) == 12 &&
                  offsetof(GrTexInfo, data) == 16,
              "games pass the 32-bit record");
#endif
