#pragma once

#include <string>
#include <string_view>

#include "glide/glide_state.h"

namespace vexa {

// A saved state as bytes, small enough for the game's own buffer in the
// common case: only what differs from a freshly reset board is written, so
// a game's usual state takes a small part of the 312 bytes a Glide 2.x
// GrState holds. Every field comes back bit for bit.
std::string EncodeGlideSnapshot(const GlideStateSnapshot& snapshot);

// False, with `snapshot` unspecified, when the bytes are not an encoding
// this library wrote: the game's buffer is read without trust.
bool DecodeGlideSnapshot(std::string_view bytes, GlideStateSnapshot& snapshot);

}  // namespace vexa
