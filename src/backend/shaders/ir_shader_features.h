#pragma once

#include <cstdint>
#include <string>

#include "backend/shaders/spirv_code_buffer.h"

namespace vexa {

// Refuses, with a VexaError that names the shader and the feature, a
// module lowered from an IR shader that declares the dynamic or the
// non-uniform indexing of a descriptor type the device lacks (a
// VexaShaderMissingFeature bit of missingFeatures): the lowering declares
// them where an array of that type is indexed by a computed value, or by a
// non-uniform one, which such a device cannot run.
void checkIndexingFeatures(const std::string& name, const VexaSpirvCodeBuffer& code, uint32_t missingFeatures);

}  // namespace vexa
