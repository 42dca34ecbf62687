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

// A saved vertex layout of the 3.x layer as bytes, in the form a saved
// state holds its layout: the parameters, from which the attribute words
// and the stride are rebuilt. A layout of the API's parameters at offsets
// a vertex may have fits the game's 56 bytes. Decoding reads the game's
// buffer without trust: false, with `layout` unchanged, for bytes this
// library did not write.
std::string EncodeGlideLayout(const GlideVertexLayout& layout);
bool DecodeGlideLayout(std::string_view bytes, GlideVertexLayout& layout);

}  // namespace vexa
