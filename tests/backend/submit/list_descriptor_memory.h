#pragma once

// What the command context gives a list to bind through, in the device's
// own binding model: a set pool for the legacy model, a resource heap for
// descriptor buffers and heaps. For tests that record without a context.

#include "backend/device/device.h"
#include "backend/memory/descriptor_set_pool.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/memory/resource_descriptor_heap.h"
#include "backend/submit/command_list.h"

namespace vexa::test {

class ListDescriptorMemory {
public:
  void give(const Rc<VexaDevice>& device, VexaCommandList& list) {
    if (device->bindingModel() == VexaBindingModel::Legacy) {
      if (!m_setPool)
        m_setPool = new VexaDescriptorSetPool(device->vkd(), device->statistics());
      list.setDescriptorPool(m_setPool);
      return;
    }
    if (!m_heap) {
      m_heap = new VexaResourceDescriptorHeap<VexaDevice>(
          device, resourceHeapInfo(VexaDescriptorSizeSource::fromDevice(*device), device->objects().descriptorSizes));
    }
    list.setResourceDescriptorHeap(m_heap);
  }

  // Before the device goes.
  void reset() {
    m_setPool = nullptr;
    m_heap = nullptr;
  }

private:
  Rc<VexaDescriptorSetPool> m_setPool;
  Rc<VexaResourceDescriptorHeap<VexaDevice>> m_heap;
};

}  // namespace vexa::test
