#pragma once

#include "backend/shaders/ir_shader_create_info.h"
#include "irkit/spirv/spirv_builder.h"

namespace vexa {

struct VexaShaderLinkage;

// The SPIR-V lowering options of an IR shader for one pipeline; the linkage
// may be null.
irkit::spirv::SpirvBuilder::Options makeIrSpirvOptions(const VexaIrShaderCreateInfo& info,
                                                       const VexaShaderLinkage* linkage);

}  // namespace vexa
