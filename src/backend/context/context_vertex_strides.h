#pragma once

#include <cstdint>

#include "backend/context/context_flags.h"
#include "backend/pipelines/graphics_state.h"

namespace vexa {

enum class VexaVertexStrideMode : uint32_t {
  // Bind with strides; the key holds none.
  Dynamic = 0,
  // A bound stride is below the input layout's: Vulkan refuses it as
  // dynamic state, so the key carries the strides and the bind none.
  Baked = 1,
  // A stride the key cannot hold: the draw is skipped.
  Unencodable = 2,
};

// Chooses how the strides of the bound vertex buffers reach the pipeline.
// `boundStrides[i]` is the stride of the buffer behind layout binding i
// (0 for none). Moves the key's stride fields and `DynamicVertexStrides`
// between the two modes, marking the pipeline dirty when the key changes.
VexaVertexStrideMode vexaChooseVertexStrides(VexaContextFlags& flags, VexaGraphicsPipelineStateInfo& state,
                                             const uint32_t* layoutStrides, const uint32_t* boundStrides);

}  // namespace vexa
