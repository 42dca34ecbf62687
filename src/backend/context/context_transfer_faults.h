#pragma once

#include <cstdint>

namespace vexa {

// Faulty transfer requests the context skips or mends, each kind logged
// once: game rectangles and offsets reach the transfers unchecked.
enum class VexaTransferFault : uint32_t {
  BufferRange = 0,
  UpdateSize = 1,
  ImageSubresource = 2,
  RegionOutsideMip = 3,
  NegativeOffset = 4,
  // Requests the transfer commands cannot carry: they need shader copies.
  ShaderUploadImage = 7,
  ShaderCopyImage = 8,
  // Image copies between formats of different element sizes, or between
  // layer ranges of different lengths.
  CopyMismatch = 9,
};

}  // namespace vexa
