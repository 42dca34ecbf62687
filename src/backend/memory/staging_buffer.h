#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/buffer_slice.h"
#include "util/rc.h"
#include "util/rc_reserve.h"

namespace vexa {

// What the staging buffer and the placeholder resources need of their
// device: buffers made the way VexaDevice::createBuffer makes them.
template <typename Device>
concept VexaBufferDevice = requires(Device& device, const VexaBufferCreateInfo& info, VkMemoryPropertyFlags flags) {
  { device.createBuffer(info, flags) } -> std::same_as<Rc<VexaBuffer>>;
  device.incRef();
  device.decRef();
};

// Hands out upload slices: consecutive 256-byte-aligned ranges of
// host-visible buffers of one chunk size, another buffer whenever the
// current one is full, and a buffer of its own for anything above half a
// chunk. Two chunk buffers take turns: the full one is kept as the spare
// and written again once its slices and GPU uses are gone. A new buffer
// every lap would land in memory the process had not touched (a fresh
// chunk, or one the allocator freed and mapped anew), and writing it would
// fault in a chunk's worth of resident pages per lap, which a game drawing
// a few triangles a frame sees as growth for minutes. Both are made, and
// written through once, at the first upload, so the resident size is
// reached at once rather than a page at a time. Not thread-safe; slices may
// go on any thread.
template <VexaBufferDevice Device>
class VexaStagingBuffer {
public:
  VexaStagingBuffer(Rc<Device> device, VkDeviceSize chunkSize) : m_device(std::move(device)), m_size(chunkSize) {}

  VexaStagingBuffer(const VexaStagingBuffer&) = delete;
  VexaStagingBuffer& operator=(const VexaStagingBuffer&) = delete;

  VexaBufferSlice alloc(VkDeviceSize size) {
    // In 64 bits: a request near 4 GiB must not wrap to a short slice.
    const VkDeviceSize aligned = (size + 255) & ~VkDeviceSize(255);
    // Small enough to inline: a draw's slice goes straight into its command.
    if (m_size < 2 * aligned || !m_buffer || m_offset + aligned > m_size)
      return allocFromNewBuffer(size, aligned);
    VexaBufferSlice slice = {m_buffer.take(), m_offset, size};
    m_offset += aligned;
    return slice;
  }

  VkDeviceSize offset() const { return m_offset; }
  const Rc<VexaBuffer>& currentBuffer() const { return m_buffer.get(); }

private:
  VexaBufferSlice allocFromNewBuffer(VkDeviceSize size, VkDeviceSize aligned) {
    if (m_size < 2 * aligned)
      return {createBuffer(size), 0, size};
    Rc<VexaBuffer> full = m_buffer.get();
    m_buffer = nullptr;
    // A spare still in use keeps its data for its readers; it goes, and
    // the full buffer takes its place.
    m_buffer = m_spare && m_spare->isSolelyHeld() ? std::move(m_spare) : createChunkBuffer();
    m_spare = full ? std::move(full) : createChunkBuffer();
    m_offset = aligned;
    return {m_buffer.take(), 0, size};
  }

  Rc<VexaBuffer> createChunkBuffer() {
    Rc<VexaBuffer> buffer = createBuffer(m_size);
    std::memset(buffer->mapAddress(), 0, m_size);
    return buffer;
  }

  Rc<VexaBuffer> createBuffer(VkDeviceSize size) {
    VexaBufferCreateInfo info;
    info.size = size;
    // Draws bind vertex slices straight from here, besides copies and texel reads.
    info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT |
                  VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    info.debugName = "Staging buffer";
    return m_device->createBuffer(info, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
  }

  Rc<Device> m_device;
  // A slice per draw: its reference comes from a batch.
  RcReserve<VexaBuffer, 256> m_buffer;
  // The last full buffer, to be written again once nothing else holds it.
  Rc<VexaBuffer> m_spare;
  VkDeviceSize m_offset = 0;
  VkDeviceSize m_size;
};

}  // namespace vexa
