#pragma once

#include <atomic>
#include <cstring>
#include <mutex>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/sampler.h"
#include "backend/memory/staging_buffer.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

// What the command context binds in place of resources the current state
// leaves unbound: a zero-filled 64 KiB buffer for buffer slots and the
// default sampler, each made on first use so a device that never needs one
// never makes it. The device
// names it among its own members while still incomplete, so the concept is
// checked where a buffer is first made.
template <typename Device>
class VexaUnboundResources {
public:
  static constexpr VkDeviceSize NullBufferSize = 65536;

  // The device owns this object and outlives it.
  explicit VexaUnboundResources(Device* device) : m_device(device) {}

  VexaUnboundResources(const VexaUnboundResources&) = delete;
  VexaUnboundResources& operator=(const VexaUnboundResources&) = delete;

  // Any thread; lock-free once the buffer exists. A failed creation throws
  // VexaError and the next call tries again.
  VexaBufferSliceInfo getNullBufferSlice() {
    makeOnce(m_bufferReady, [this] { m_nullBuffer = createNullBuffer(); });
    return m_nullBuffer->sliceInfo();
  }

  // The pool's default sampler (linear, clamp to edge), made on first use
  // in the same way.
  VexaSamplerDescriptor getDefaultSamplerDescriptor() {
    makeOnce(m_samplerReady, [this] { m_sampler = m_device->createSampler(VexaSamplerKey::defaultKey()); });
    return m_sampler->descriptor();
  }

private:
  // The flag is tested again under the lock, so threads racing for the
  // first use make the object once.
  template <typename Make>
  void makeOnce(std::atomic<bool>& ready, Make make) {
    if (ready.load(std::memory_order_acquire))
      return;
    std::lock_guard lock(m_mutex);
    if (!ready.load(std::memory_order_relaxed)) {
      make();
      ready.store(true, std::memory_order_release);
    }
  }

  Rc<VexaBuffer> createNullBuffer() {
    static_assert(VexaBufferDevice<Device>);
    VexaBufferCreateInfo info;
    info.size = NullBufferSize;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT |
                 VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT | VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT |
                 VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT |
                 VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFORM_FEEDBACK_BUFFER_BIT_EXT;
    info.stages = m_device->getShaderPipelineStages() | VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_UNIFORM_READ_BIT | VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_SHADER_WRITE_BIT;
    info.debugName = "Null buffer";
    Rc<VexaBuffer> buffer = m_device->createBuffer(
        info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                  VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    if (void* data = buffer->mapAddress())
      std::memset(data, 0, NullBufferSize);
    return buffer;
  }

  Device* m_device;
  std::atomic<bool> m_bufferReady = false;
  std::atomic<bool> m_samplerReady = false;
  mutex m_mutex;
  Rc<VexaSampler> m_sampler;
  Rc<VexaBuffer> m_nullBuffer;
};

}  // namespace vexa
