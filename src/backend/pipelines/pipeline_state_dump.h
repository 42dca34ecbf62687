#pragma once

#include <string>

#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/graphics_state.h"

namespace vexa {

// The readable description of a graphics state that could not be
// compiled: the shader names and every field that reaches the pipeline,
// one line each.
std::string formatPipelineState(const VexaGraphicsShaders& shaders, const VexaGraphicsPipelineStateInfo& state);

}  // namespace vexa
