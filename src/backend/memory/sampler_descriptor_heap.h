#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/buffer.h"
#include "backend/memory/sampler.h"
#include "backend/memory/sampler_border_registry.h"
#include "backend/memory/sampler_device_info.h"
#include "util/rc.h"

namespace vexa {

// The global sampler set of the legacy model, bound beside every set that
// uses samplers.
struct VexaSamplerSetInfo {
  VkDescriptorSet set = VK_NULL_HANDLE;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
};

// The sampler heap buffer of the buffer and heap models, bound as the range
// {address, size} with {0, reservedSize} reserved.
struct VexaSamplerHeapInfo {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceAddress address = 0;
  VkDeviceSize reservedSize = 0;
  VkDeviceSize size = 0;
};

// Where shaders find the pool's samplers by slot number: one global set of
// 2048 sampler descriptors (legacy model), the bytes of that set in a
// host-visible buffer "Sampler heap" (descriptor-buffer model), or that
// buffer as the device's sampler heap, descriptors behind its reserved
// bytes and custom border colours registered by index (descriptor-heap
// model).
class VexaSamplerDescriptorHeap {
public:
  static constexpr uint32_t Capacity = 2048;

  // Throws VexaError when a Vulkan object cannot be made, after destroying
  // those already made.
  explicit VexaSamplerDescriptorHeap(const VexaSamplerDeviceInfo& device);
  ~VexaSamplerDescriptorHeap();

  VexaSamplerDescriptorHeap(const VexaSamplerDescriptorHeap&) = delete;
  VexaSamplerDescriptorHeap& operator=(const VexaSamplerDescriptorHeap&) = delete;

  // Makes the Vulkan sampler and writes its descriptor at the slot; throws
  // VexaError when the sampler cannot be made.
  VexaSamplerDescriptor createSampler(uint32_t slot, const VkSamplerCreateInfo& info);

  // The bytes (or set element) stay until the slot is written again.
  void destroySampler(const VexaSamplerDescriptor& descriptor);

  VexaSamplerSetInfo getSamplerSetInfo() const { return {m_set, m_setLayout}; }
  VexaSamplerHeapInfo getSamplerHeapInfo() const;

  // Buffer models: where slot s lives, at bindingOffset + s * descriptorSize
  // (bindingOffset is the reserved size in the heap model).
  const Rc<VexaBuffer>& heapBuffer() const { return m_heapBuffer; }
  VkDeviceSize bindingOffset() const { return m_bindingOffset; }
  VkDeviceSize descriptorSize() const { return m_descriptorSize; }

private:
  void createSetLayout();
  void createHeapBuffer(VkDeviceSize size, VkBufferUsageFlags usage);
  void createBufferModelHeap();
  void createHeapModelHeap();
  void writeHeapDescriptor(uint32_t slot, const VkSamplerCreateInfo& info, VkSampler sampler);
  void createSet();
  void destroy();

  const VexaSamplerDeviceInfo& m_device;
  VkDescriptorPool m_setPool = VK_NULL_HANDLE;
  VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
  VkDescriptorSet m_set = VK_NULL_HANDLE;
  Rc<VexaBuffer> m_heapBuffer;
  VkDeviceSize m_bindingOffset = 0;
  VkDeviceSize m_descriptorSize = 0;
  VkDeviceSize m_reservedSize = 0;
  VexaBorderColorRegistry m_borderColors;
};

}  // namespace vexa
