// The texture units' part of a draw's preparation.
#include "glide/glide_device.h"

namespace vexa {

// Skeleton until texture decoding and caching exist: no TMU has a texture
// ready, so every draw keeps the previous bindings (none) and samples
// nothing it combines with.
bool GlideDevice::UploadTextures(uint32_t) { return false; }

}  // namespace vexa
