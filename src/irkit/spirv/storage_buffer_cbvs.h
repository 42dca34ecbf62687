#pragma once

#include <cstdint>
#include <unordered_set>

#include "irkit/ir/builder.h"

namespace irkit::spirv {

// The constant buffers of a program that are lowered as storage buffers:
// those larger than maxSize bytes (0: no size limit), and, while maxCount
// is 0 or more, every unbounded array and every buffer that would bring the
// uniform-buffer descriptors, counted in register order, to maxCount.
// `fixedUniform`, a buffer whose descriptor the host lays out as a uniform
// buffer whatever the limits, is neither chosen nor counted.
//
// The SPIR-V builder declares its variables by this choice; a host that
// lays out descriptors for the module asks the same question of the same
// program, so the two never disagree on a descriptor's type.
std::unordered_set<ir::SsaDef> selectStorageBufferCbvs(const ir::Builder& builder, uint32_t maxSize,
  int32_t maxCount, ir::SsaDef fixedUniform = ir::SsaDef());

}
