#pragma once

#include <cstdint>

#include "backend/context/context_flags.h"

namespace vexa {

// Several flags as one mask, for the commit's combined tests.
template <typename... Flags>
constexpr uint64_t contextFlags(Flags... flags) {
  return (contextFlag(flags) | ... | uint64_t(0));
}

// Dirty bits of the dynamic-state groups that a pipeline without
// rasterization leaves for the next one.
constexpr uint64_t VexaDynamicStateDirtyMask =
    contextFlagRange(VexaContextFlag::DirtyDepthBias, VexaContextFlag::DirtyViewports);

// A bound base pipeline reads its specialization data from memory, and the
// block it last got is out of date.
inline bool vexaSpecDataPending(const VexaContextFlags& flags) {
  constexpr uint64_t mask = contextFlags(VexaContextFlag::DirtyDescriptorSets, VexaContextFlag::BasePipelineBound);
  return (flags.raw() & mask) == mask;
}

}  // namespace vexa
