#pragma once

#include <cstdint>

namespace vexa {

// The primary command buffers of one submission batch. A barrier kind holds
// what must run before the kind beside it: InitBarriers before Init,
// UploadBarriers before Upload.
enum class VexaCmdBuffer : uint32_t {
  Graphics = 0,
  Init = 1,
  InitBarriers = 2,
  Upload = 3,
  UploadBarriers = 4,
};

constexpr uint32_t VexaCmdBufferCount = 5;

// Upload kinds run on the transfer queue, the others on the graphics queue.
constexpr bool isTransferKind(VexaCmdBuffer kind) {
  return kind == VexaCmdBuffer::Upload || kind == VexaCmdBuffer::UploadBarriers;
}

}  // namespace vexa
