/*
 * Adds the range's offset to the buffer's own offset and address.
 */
#include "backend/hud/hud_buffer_range.h"

#include "backend/memory/buffer.h"

namespace vexa::hud {

VexaDescriptorInfo storageDescriptor(const HudBufferRange& range) {
  VexaDescriptorInfo info;
  info.descriptorType = VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  info.buffer = range.buffer->handle();
  info.offset = range.buffer->bufferOffset() + range.offset;
  info.range = range.size;
  // A zero address stays zero, so a nonzero offset cannot make it look valid.
  info.gpuAddress = range.buffer->gpuAddress() ? range.buffer->gpuAddress() + range.offset : 0;
  return info;
}

}  // namespace vexa::hud
