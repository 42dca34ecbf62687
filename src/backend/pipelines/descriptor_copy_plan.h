#pragma once

#include <cstdint>

#include "backend/pipelines/layout_device_info.h"

namespace vexa {

// One descriptor of a set in the buffer and heap models: its type and the
// byte offset of its slot in the set's descriptor memory.
struct VexaDescriptorPlacement {
  uint32_t type = 0;
  uint32_t offset = 0;
};

// Skeleton: the copy plans with which the descriptor copy worker fills a
// set's memory are not built yet. A set layout holds the plan this call
// returns, empty until then.
struct VexaDescriptorCopyPlan {};

inline VexaDescriptorCopyPlan createDescriptorCopyPlan(const VexaLayoutDeviceInfo&, uint64_t /*setSize*/,
                                                       uint32_t /*count*/, const VexaDescriptorPlacement*) {
  return {};
}

}  // namespace vexa
