#pragma once

#include <cstddef>
#include <unordered_map>

#include "backend/memory/descriptor.h"
#include "backend/pipelines/descriptor_set_layout.h"
#include "backend/pipelines/pipeline_layout.h"

namespace vexa {

// Where pipeline bindings and built-in operations get their layouts from:
// equal keys give the same object, alive as long as the provider.
class VexaLayoutProvider {
public:
  virtual const VexaLayoutDeviceInfo& getLayoutDeviceInfo() const = 0;
  virtual const VexaDescriptorSetLayout* createDescriptorSetLayout(const VexaDescriptorSetLayoutKey& key) = 0;
  virtual const VexaPipelineLayout* createPipelineLayout(const VexaPipelineLayoutKey& key) = 0;

protected:
  ~VexaLayoutProvider() = default;
};

// Compares keys through their own eq(), beside VexaKeyHash.
struct VexaKeyEqual {
  template <typename Key>
  bool operator()(const Key& a, const Key& b) const {
    return a.eq(b);
  }
};

// The two layout caches without a lock of their own. Values are built in
// their nodes and never move, so the pointers handed out stay valid until
// the cache dies; a constructor that throws leaves nothing behind.
class VexaLayoutCache {
public:
  explicit VexaLayoutCache(const VexaLayoutDeviceInfo& device) : m_device(&device) {}

  const VexaDescriptorSetLayout* getSetLayout(const VexaDescriptorSetLayoutKey& key) {
    return &m_setLayouts.try_emplace(key, *m_device, key).first->second;
  }

  const VexaPipelineLayout* getPipelineLayout(const VexaPipelineLayoutKey& key) {
    return &m_pipelineLayouts.try_emplace(key, *m_device, key).first->second;
  }

  size_t setLayoutCount() const { return m_setLayouts.size(); }
  size_t pipelineLayoutCount() const { return m_pipelineLayouts.size(); }

private:
  const VexaLayoutDeviceInfo* m_device;
  // Pipeline layouts point at set layouts, so they go first.
  std::unordered_map<VexaDescriptorSetLayoutKey, VexaDescriptorSetLayout, VexaKeyHash,
                     VexaKeyEqual>
      m_setLayouts;
  std::unordered_map<VexaPipelineLayoutKey, VexaPipelineLayout, VexaKeyHash,
                     VexaKeyEqual>
      m_pipelineLayouts;
};

}  // namespace vexa
