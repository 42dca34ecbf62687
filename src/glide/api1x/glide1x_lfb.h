#pragma once

#include "glide/api1x/glide1x_types.h"

namespace vexa {

// Lock types of grLfbLock.
constexpr GrLock_t kGlideLfbReadOnly = 0;
constexpr GrLock_t kGlideLfbWriteOnly = 1;

// Back to the state grGlideInit gives the 1.x linear frame buffer: not
// begun, origin 0, write mode 8888. Buffers still locked stay locked.
void Glide1xResetLfbState();

}  // namespace vexa
