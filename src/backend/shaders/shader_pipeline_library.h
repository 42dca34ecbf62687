#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/shaders/shader.h"
#include "util/rc.h"
#include "util/small_vector.h"

namespace vexa {

class VexaDevice;
class VexaPipelineManager;

// The shader set of one library, in stage order; equal keys hold the same
// shader objects in the same order.
class VexaShaderPipelineLibraryKey {
public:
  void addShader(Rc<VexaShader> shader) { m_shaders.push_back(std::move(shader)); }

  const small_vector<Rc<VexaShader>, 4>& getShaders() const { return m_shaders; }

  bool eq(const VexaShaderPipelineLibraryKey& other) const {
    if (m_shaders.size() != other.m_shaders.size())
      return false;
    for (size_t i = 0; i < m_shaders.size(); i++) {
      if (m_shaders[i] != other.m_shaders[i])
        return false;
    }
    return true;
  }

  uint32_t hash() const {
    uint32_t h = 0x811c9dc5u;
    for (const Rc<VexaShader>& shader : m_shaders)
      h = (h ^ shader->uniqueId()) * 16777619u;
    return h;
  }

private:
  small_vector<Rc<VexaShader>, 4> m_shaders;
};

// A library pipeline and the creation flags it was built with.
struct VexaLibraryPipelineHandle {
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint64_t createFlags = 0;
};

// Skeleton: shader pipeline libraries are not compiled yet. Every library
// answers that it has no pipeline, so graphics pipelines compile each state
// completely; the key and its place in the manager are real.
class VexaShaderPipelineLibrary {
public:
  VexaShaderPipelineLibrary(VexaDevice*, VexaPipelineManager*, const VexaShaderPipelineLibraryKey& key)
      : m_shaders(key) {}

  VexaLibraryPipelineHandle acquirePipelineHandle() { return {}; }
  void releasePipelineHandle() {}
  void compilePipeline() {}

  const VexaShaderPipelineLibraryKey& getShaders() const { return m_shaders; }

private:
  VexaShaderPipelineLibraryKey m_shaders;
};

}  // namespace vexa
