#pragma once

#include <string>

#include "backend/shaders/ir_shader.h"
#include "backend/skeleton_log.h"
#include "util/rc.h"

namespace vexa {

// Skeleton: the on-disk IR shader cache is not built yet. This stand-in only
// shows that a device asked for the cache, looked a shader up (it holds
// none) or handed one over for writing; each request gets a cache of its
// own instead of the process-wide one.
class VexaShaderCache : public RcObject {
public:
  static Rc<VexaShaderCache> getInstance() {
    logSkeleton("VexaShaderCache", "getInstance");
    return new VexaShaderCache();
  }

  Rc<VexaIrShader> lookupShader(const std::string&, const VexaIrShaderCreateInfo&) {
    logSkeleton(m_lifetime.service(), "lookupShader");
    return nullptr;
  }

  void addShader(const Rc<VexaIrShader>&) { logSkeleton(m_lifetime.service(), "addShader"); }

private:
  VexaShaderCache() : m_lifetime("VexaShaderCache") {}

  VexaSkeletonLifetime m_lifetime;
};

}  // namespace vexa
