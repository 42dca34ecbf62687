#pragma once

#include <cassert>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vulkan/vulkan.h>

#include "backend/device/device.h"
#include "backend/memory/buffer.h"
#include "backend/memory/resource_allocation.h"
#include "glide/glide_constant_buffer_params.h"
#include "glide/glide_log.h"
#include "util/error.h"
#include "util/rc.h"

namespace vexa {

// One stream of uniform data for the draws: every Alloc hands out a fresh
// aligned range of a mapped buffer and records the binding of that range,
// so data that earlier draws still read is never overwritten. A full buffer
// gets new storage instead of waiting for the GPU. In device-local mode the
// shaders read a device-local copy, filled by one recorded copy per chunk
// for all consecutive ranges.
//
// Owner is the recording device: it has a Context type, Record(name, fn)
// for commands that "vexa-cs" runs with that context, OpenChunkSeq() naming the
// chunk being recorded, and Device().
template <typename Owner>
class GlideConstantBuffer {
  using Context = typename Owner::Context;

public:
  GlideConstantBuffer() = default;

  // Creates no buffer yet: streams that are never used cost nothing.
  GlideConstantBuffer(Owner* owner, uint32_t type, bool deviceLocal)
  : m_owner(owner),
    m_type(type),
    m_params(GlideConstantBufferType(type)),
    m_alignment(GlideConstantBufferAlignment(&owner->Device()->properties(), m_params.usage)),
    m_deviceLocal(deviceLocal) {}

  GlideConstantBuffer(const GlideConstantBuffer&) = delete;
  GlideConstantBuffer& operator=(const GlideConstantBuffer&) = delete;
  GlideConstantBuffer(GlideConstantBuffer&&) = default;
  GlideConstantBuffer& operator=(GlideConstantBuffer&&) = default;

  VkDeviceSize Alignment() const { return m_alignment; }
  bool DeviceLocal() const { return m_deviceLocal; }
  const Rc<VexaBuffer>& GpuBuffer() const { return m_gpuBuffer; }

  // Room for `size` bytes that the next draws read through slot `type`.
  // A range larger than the whole buffer is refused (null, logged): no
  // storage could hold it.
  void* Alloc(VkDeviceSize size) {
    if (!m_hostBuffer)
      m_hostStorage = CreateBuffer();

    const VkDeviceSize aligned = (size + m_alignment - 1) & ~(m_alignment - 1);
    if (aligned > m_hostBuffer->info().size || aligned < size) {
      GlideLogErr("Constant buffer: " + std::to_string(size) + " bytes do not fit a buffer of " +
                  std::to_string(m_hostBuffer->info().size));
      assert(!"constant-buffer range larger than the buffer");
      return nullptr;
    }

    if (m_offset + aligned <= m_hostBuffer->info().size) {
      const VkDeviceSize offset = m_offset;
      m_owner->Record("constant range",
                      [stages = m_params.stages, slot = m_type, buffer = m_gpuBuffer, offset, aligned](
                          Context* context) { context->bindUniformBuffer(stages, slot, buffer, offset, aligned); });
      SetupCopyCommand(offset, aligned, false);
      m_offset += aligned;
      return static_cast<uint8_t*>(m_hostStorage->mapAddress()) + offset;
    }

    // Full: the old storage lives on until the GPU has read it.
    Rc<VexaResourceAllocation> storage = m_hostBuffer->allocateStorage();
    if (!storage)
      throw VexaError("Constant buffer: out of memory for new storage");
    m_hostStorage = storage;
    m_owner->Record("constant range", [stages = m_params.stages, slot = m_type, host = m_hostBuffer, gpu = m_gpuBuffer,
                     storage = std::move(storage), aligned](Context* context) {
      context->invalidateBuffer(*host, storage);
      context->bindUniformBuffer(stages, slot, gpu, 0, aligned);
    });
    SetupCopyCommand(0, aligned, true);
    m_offset = aligned;
    return m_hostStorage->mapAddress();
  }

private:
  // The copy command's range, extended while its chunk is being recorded.
  struct StreamCommand {
    VkDeviceSize offset;
    VkDeviceSize size;
  };

  static VkPipelineStageFlags PipelineStages(VkShaderStageFlags stages) {
    VkPipelineStageFlags result = 0;
    if (stages & VK_SHADER_STAGE_VERTEX_BIT)
      result |= VK_PIPELINE_STAGE_VERTEX_SHADER_BIT;
    if (stages & VK_SHADER_STAGE_FRAGMENT_BIT)
      result |= VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
    if (stages & VK_SHADER_STAGE_COMPUTE_BIT)
      result |= VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
    return result;
  }

  Rc<VexaResourceAllocation> CreateBuffer() {
    VexaBufferCreateInfo info;
    info.size = (m_params.size + m_alignment - 1) & ~(m_alignment - 1);
    info.usage = m_params.usage;
    info.stages = PipelineStages(m_params.stages);
    info.access = ((m_params.usage & VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT) ? VK_ACCESS_UNIFORM_READ_BIT : 0) |
                  ((m_params.usage & VK_BUFFER_USAGE_STORAGE_BUFFER_BIT) ? VK_ACCESS_SHADER_READ_BIT : 0);
    info.debugName = "Constant buffer";

    const Rc<VexaDevice>& device = m_owner->Device();
    m_gpuBuffer = nullptr;
    m_hostBuffer = nullptr;
    if (m_deviceLocal) {
      VexaBufferCreateInfo source = info;
      source.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
      source.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
      source.access = VK_ACCESS_TRANSFER_READ_BIT;
      m_hostBuffer = device->createBuffer(source, m_params.memoryFlags);
      info.usage |= VK_BUFFER_USAGE_TRANSFER_DST_BIT;
      info.stages |= VK_PIPELINE_STAGE_TRANSFER_BIT;
      info.access |= VK_ACCESS_TRANSFER_WRITE_BIT;
      m_gpuBuffer = device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    } else {
      m_hostBuffer = device->createBuffer(info, m_params.memoryFlags);
      m_gpuBuffer = m_hostBuffer;
    }

    m_owner->Record("constant range",
                    [stages = m_params.stages, slot = m_type, buffer = m_gpuBuffer](Context* context) {
                      context->bindUniformBuffer(stages, slot, buffer, 0, buffer->info().size);
                    });
    m_openStream = nullptr;
    return m_hostBuffer->storage();
  }

  void SetupCopyCommand(VkDeviceSize offset, VkDeviceSize size, bool discard) {
    if (!m_deviceLocal)
      return;
    // A chunk handed over since the last copy closed it.
    if (m_openStream && m_openStreamChunk == m_owner->OpenChunkSeq() && !discard) {
      m_openStream->size = offset + size - m_openStream->offset;
      return;
    }
    auto payload = std::make_unique<StreamCommand>(StreamCommand{offset, size});
    StreamCommand* open = payload.get();
    m_owner->Record("constant copy", [host = m_hostBuffer, gpu = m_gpuBuffer, discard,
                     payload = std::move(payload)](Context* context) {
      if (discard) {
        Rc<VexaResourceAllocation> storage = gpu->allocateStorage();
        if (!storage)
          throw VexaError("Constant buffer: out of memory for new storage");
        context->invalidateBuffer(*gpu, storage);
      }
      context->uploadBuffer(*gpu, payload->offset, *host, payload->offset, payload->size);
    });
    m_openStream = open;
    m_openStreamChunk = m_owner->OpenChunkSeq();
  }

  Owner* m_owner = nullptr;
  uint32_t m_type = 0;
  GlideConstantBufferParams m_params;
  VkDeviceSize m_alignment = 64;
  VkDeviceSize m_offset = 0;
  bool m_deviceLocal = false;
  Rc<VexaBuffer> m_hostBuffer;
  Rc<VexaBuffer> m_gpuBuffer;
  Rc<VexaResourceAllocation> m_hostStorage;
  StreamCommand* m_openStream = nullptr;
  uint64_t m_openStreamChunk = 0;
};

}  // namespace vexa
