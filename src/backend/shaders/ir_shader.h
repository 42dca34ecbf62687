#pragma once

#include "backend/shaders/shader.h"
#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

// Skeleton: the source that writes an IR shader's program is not built
// yet; this stand-in only lets a caller hand one over, or none.
class VexaIrShaderConverter : public RcObject {
public:
  virtual ~VexaIrShaderConverter() = default;
};

// Skeleton: the shader converted, legalised and lowered from IR on first
// use is not built yet. This stand-in only shows that one was made.
class VexaIrShader : public RcObject {
public:
  VexaIrShader(const VexaShaderCreateInfo&, Rc<VexaIrShaderConverter>) : m_lifetime("VexaIrShader") {}

private:
  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
