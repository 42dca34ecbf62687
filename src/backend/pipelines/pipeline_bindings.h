#pragma once

#include <cstdint>
#include <unordered_map>

#include "backend/pipelines/binding_layout.h"
#include "backend/pipelines/binding_lookup.h"
#include "backend/pipelines/layout_cache.h"
#include "util/small_vector.h"

namespace vexa {

// Where one push-data block a shader declared lands in the layout's
// push-data range.
struct VexaPushDataMapping {
  VexaPushDataBlock source;
  uint32_t destination = 0;
};

// How one layout renumbers what the shaders declare: their (stage, set,
// binding) keys and the byte offsets of their push data.
class VexaBindingMap final : public VexaBindingLookup {
public:
  const VexaBindingKey* findBinding(VexaBindingKey key) const override;
  uint32_t findPushDataOffset(uint32_t stageMask, uint32_t offset) const override;

  // A later insertion of the same key wins.
  void insert(VexaBindingKey key, VexaBindingKey mapped) { m_bindings[key.toU32()] = mapped; }
  void addPushData(const VexaPushDataBlock& source, uint32_t destination) {
    m_pushData.push_back({source, destination});
  }

  const small_vector<VexaPushDataMapping, 6>& getPushDataMappings() const { return m_pushData; }

private:
  std::unordered_map<uint32_t, VexaBindingKey> m_bindings;
  small_vector<VexaPushDataMapping, 6> m_pushData;
};

enum class VexaLayoutKind : uint32_t {
  Independent = 0,
  Complete = 1,
};

// The descriptors and layout of one layout kind; every list holds single
// descriptors with their final set and binding.
struct VexaLayoutBindings {
  static constexpr uint32_t SetSlots = 2;

  // Per set slot: every descriptor, those of view bindings (flag bit 0
  // clear) and those of constant-buffer bindings (flag bit 0 set).
  small_vector<VexaShaderBinding, 32> setBindings[SetSlots];
  small_vector<VexaShaderBinding, 32> setViewBindings[SetSlots];
  small_vector<VexaShaderBinding, 32> setBufferBindings[SetSlots];
  // Stages of constant-buffer bindings in bits 0-7, of the others in 8-15.
  uint32_t setUsage[SetSlots] = {};
  // Reached through push data: 16-bit sampler indices and buffer addresses.
  small_vector<VexaShaderBinding, 32> samplerIndices;
  small_vector<VexaShaderBinding, 32> pushAddresses;
  VexaBindingMap bindingMap;
  const VexaPipelineLayout* layout = nullptr;
};

// Everything a pipeline needs to bind its resources, derived once from the
// merged binding layout of its stages and read without locks afterwards.
class VexaPipelineBindings {
public:
  static constexpr uint32_t StageListCount = 6;

  // Throws VexaError for bindings it cannot map and for layouts the device
  // cannot create.
  VexaPipelineBindings(VexaLayoutProvider& layouts, const VexaBindingLayout& layout);

  VexaPipelineBindings(const VexaPipelineBindings&) = delete;
  VexaPipelineBindings& operator=(const VexaPipelineBindings&) = delete;

  uint32_t getStageMask() const { return m_stageMask; }
  uint32_t getWrittenStageMask() const { return m_writtenStageMask; }
  uint32_t getPipelineStageMask() const { return m_pipelineStageMask; }
  uint32_t getAccessMask() const { return m_accessMask; }
  uint32_t getDescriptorCount() const { return m_descriptorCount; }

  // Vertex, tessellation control and evaluation, geometry, fragment, compute.
  const small_vector<VexaShaderBinding, 32>& getStageBindings(uint32_t stageIndex) const {
    return m_stageBindings[stageIndex];
  }
  const small_vector<VexaShaderBinding, 32>& getWrittenBindings() const { return m_writtenBindings; }

  const VexaLayoutBindings& getLayoutBindings(VexaLayoutKind kind) const { return m_layouts[uint32_t(kind)]; }
  const VexaBindingMap& getBindingMap(VexaLayoutKind kind) const { return m_layouts[uint32_t(kind)].bindingMap; }
  // Null for a kind this pipeline does not have.
  const VexaPipelineLayout* getPipelineLayout(VexaLayoutKind kind) const { return m_layouts[uint32_t(kind)].layout; }

private:
  uint32_t m_stageMask = 0;
  uint32_t m_writtenStageMask = 0;
  uint32_t m_pipelineStageMask = 0;
  uint32_t m_accessMask = 0;
  uint32_t m_descriptorCount = 0;
  VexaLayoutBindings m_layouts[2];
  small_vector<VexaShaderBinding, 32> m_stageBindings[StageListCount];
  small_vector<VexaShaderBinding, 32> m_writtenBindings;

  void collect(const VexaBindingLayout& layout);
  void buildLayout(VexaLayoutProvider& layouts, const VexaBindingLayout& layout, VexaLayoutKind kind);
};

}  // namespace vexa
