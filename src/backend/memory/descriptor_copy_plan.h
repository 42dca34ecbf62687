#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor_copy_routines.h"
#include "backend/memory/descriptor_size_info.h"
#include "util/small_vector.h"

namespace vexa {

// One descriptor of a set: its type and byte offset in the set.
struct VexaDescriptorPlanEntry {
  VkDescriptorType type = VK_DESCRIPTOR_TYPE_SAMPLER;
  uint32_t offset = 0;
};

// The steps that assemble the bytes of one set from the raw bytes of its
// descriptor records: runs of like descriptors become one copy, gaps one
// clear, each bound to a routine specialised for its size. Built once per
// set layout; read-only afterwards, so any thread runs it.
class VexaDescriptorCopyPlan {
public:
  // A record holds this many raw bytes, so no run's stride may exceed it.
  static constexpr uint32_t MaxStride = 256;

  // A plan of no steps, for a set without descriptor memory.
  VexaDescriptorCopyPlan() = default;

  // `descriptors` in descriptor order; sizes come from `sizes`.
  VexaDescriptorCopyPlan(const VexaDescriptorSizeInfo& sizes, uint32_t setSize, uint32_t count,
                         const VexaDescriptorPlanEntry* descriptors);

  // Writes the set at `set` from the records of its descriptors.
  void assemble(uint8_t* set, const VexaDescriptor* const* descriptors) const {
    for (const VexaDescriptorCopyStep& step : m_steps)
      step.routine(set, descriptors, step);
  }

  const small_vector<VexaDescriptorCopyStep, 16>& steps() const { return m_steps; }

private:
  void addZeroStep(uint32_t start, uint32_t end);
  void addCopyStep(VexaDescriptorCopyStep step);

  small_vector<VexaDescriptorCopyStep, 16> m_steps;
};

}  // namespace vexa
