#pragma once

#include <string>

#include "backend/shaders/ir_shader_create_info.h"
#include "irkit/passes/legalize.h"

namespace vexa {

// The legalisation options an IR shader's create info selects.
irkit::ir::LegalizationOptions makeLegalizationOptions(const VexaIrShaderCreateInfo& info);

// Legalises a converted program with those options; throws VexaError
// naming the shader when irkit reports failure.
void legalizeIrShader(irkit::ir::Builder& builder, const VexaIrShaderCreateInfo& info, const std::string& name);

}  // namespace vexa
