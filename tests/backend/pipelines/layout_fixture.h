#pragma once

// Layouts of the descriptor-heap model, which makes no Vulkan object: a
// device description with chosen descriptor sizes and a lock-free cache,
// so placement and binding rules run anywhere.

#include "backend/pipelines/layout_cache.h"

namespace vexa::test {

inline VexaLayoutDeviceInfo heapDeviceInfo() {
  VexaLayoutDeviceInfo info;
  info.model = VexaBindingModel::DescriptorHeap;
  info.graphicsStages = 0x1f;
  info.descriptorSetAlignment = 64;
  info.samplerHeapReservedOffset = 4096;
  const uint32_t sizes[8] = {16, 0, 32, 32, 16, 16, 64, 64};
  for (uint32_t type = 0; type < 8; type++)
    info.descriptorSizes[type] = {sizes[type], sizes[type]};
  return info;
}

class HeapLayouts : public VexaLayoutProvider {
public:
  explicit HeapLayouts(VexaLayoutDeviceInfo info = heapDeviceInfo()) : m_info(info), m_cache(m_info) {}

  const VexaLayoutDeviceInfo& getLayoutDeviceInfo() const override { return m_info; }
  const VexaDescriptorSetLayout* createDescriptorSetLayout(const VexaDescriptorSetLayoutKey& key) override {
    return m_cache.getSetLayout(key);
  }
  const VexaPipelineLayout* createPipelineLayout(const VexaPipelineLayoutKey& key) override {
    return m_cache.getPipelineLayout(key);
  }

  VexaLayoutDeviceInfo& info() { return m_info; }
  VexaLayoutCache& cache() { return m_cache; }

private:
  VexaLayoutDeviceInfo m_info;
  VexaLayoutCache m_cache;
};

}  // namespace vexa::test
