#pragma once

#include <cstdint>
#include <string>

#include "backend/shaders/spirv_code_buffer.h"

namespace vexa {

// Refuses, with a VexaError that names the shader and the feature, a
// module lowered from an IR shader that declares the dynamic indexing of a
// descriptor type the device lacks (a VexaSpirvNo*ArrayDynamicIndexing bit
// of spirvFlags): the lowering declares it where an array of that type is
// indexed by a computed value, which such a device cannot run.
void checkDynamicIndexingFeatures(const std::string& name, const VexaSpirvCodeBuffer& code, uint32_t spirvFlags);

}  // namespace vexa
