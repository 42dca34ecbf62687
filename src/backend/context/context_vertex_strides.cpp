/*
 * Compares each bound stride with the layout's and picks one of three modes, keeping the key's
 * stride fields and the two context flags in step with that choice.
 */
#include "backend/context/context_vertex_strides.h"

namespace vexa {

VexaVertexStrideMode vexaChooseVertexStrides(VexaContextFlags& flags, VexaGraphicsPipelineStateInfo& state,
                                             const uint32_t* layoutStrides, const uint32_t* boundStrides) {
  using Stride = VexaVertexBinding::Stride;
  const uint32_t n = state.bindingCount;

  bool acceptable = true;
  for (uint32_t i = 0; i < n; i++)
    acceptable &= boundStrides[i] == 0 || boundStrides[i] >= layoutStrides[i];

  // This function sets the flag only after zeroing the key's strides, so while it stays set the
  // key needs no second pass.
  if (acceptable && flags.test(VexaContextFlag::DynamicVertexStrides))
    return VexaVertexStrideMode::Dynamic;
  flags.clr(VexaContextFlag::DynamicVertexStrides);

  if (!acceptable) {
    // Checked before any key write, so an Unencodable result leaves the stride fields as they
    // were.
    for (uint32_t i = 0; i < n; i++) {
      if (!Stride::fits(boundStrides[i]))
        return VexaVertexStrideMode::Unencodable;
    }
  }

  bool keyChanged = false;
  for (uint32_t i = 0; i < n; i++) {
    const uint32_t stride = acceptable ? 0u : boundStrides[i];
    if (state.bindings[i].stride() != stride) {
      state.bindings[i].bits = Stride::set(state.bindings[i].bits, stride);
      keyChanged = true;
    }
  }
  if (keyChanged)
    flags.set(VexaContextFlag::DirtyGraphicsPipeline);
  if (!acceptable)
    return VexaVertexStrideMode::Baked;
  flags.set(VexaContextFlag::DynamicVertexStrides);
  return VexaVertexStrideMode::Dynamic;
}

}  // namespace vexa
