#pragma once

#include <cstddef>

#include "glide/glide_types.h"

// The lock record of grLfbLock as games are compiled against it: the
// library fills all but the origin, which stays as the caller set it.
struct GrLfbInfo_t {
  FxI32 size;
  void* lfbPtr;
  FxU32 strideInBytes;
  FxI32 writeMode;
  FxI32 origin;
};

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(GrLfbInfo_t) == 20, "games pass the 32-bit record");
#endif
