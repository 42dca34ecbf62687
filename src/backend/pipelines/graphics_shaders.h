#pragma once

#include "backend/shaders/shader.h"
#include "util/fnv_hash.h"
#include "util/rc.h"

namespace vexa {

// The five shader stages of a graphics pipeline object, each possibly
// null; the key of the pipeline manager's graphics cache.
struct VexaGraphicsShaders {
  Rc<VexaShader> vs;
  Rc<VexaShader> tcs;
  Rc<VexaShader> tes;
  Rc<VexaShader> gs;
  Rc<VexaShader> fs;

  // By position and identity: the same shaders in other slots differ.
  bool eq(const VexaGraphicsShaders& other) const {
    return vs == other.vs && tcs == other.tcs && tes == other.tes && gs == other.gs && fs == other.fs;
  }

  uint32_t hash() const {
    uint32_t h = FnvBasis;
    for (const Rc<VexaShader>* shader : {&vs, &tcs, &tes, &gs, &fs})
      h = fnvFold(h, *shader ? (*shader)->uniqueId() : 0u);
    return h;
  }
};

}  // namespace vexa
