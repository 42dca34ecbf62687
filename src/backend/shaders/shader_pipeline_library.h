#pragma once

#include <atomic>
#include <cstdint>
#include <optional>

#include <vulkan/vulkan.h>

#include "backend/pipelines/pipeline_bindings.h"
#include "backend/shaders/shader.h"
#include "util/fnv_hash.h"
#include "util/rc.h"
#include "util/small_vector.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineLayout;
class VexaPipelineManager;
class VexaShaderStageInfo;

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
    uint32_t h = FnvBasis;
    for (const Rc<VexaShader>& shader : m_shaders)
      h = fnvFold(h, shader->uniqueId());
    return h;
  }

private:
  small_vector<Rc<VexaShader>, 4> m_shaders;
};

// A library pipeline and the creation flags it was built with, which a
// link must repeat.
struct VexaLibraryPipelineHandle {
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint64_t createFlags = 0;
};

// One shader set turned into a pipeline that links later: the
// pre-rasterization shaders of a graphics pipeline, its fragment shader
// (the empty key compiles a shader that does nothing), or a compute
// shader's complete pipeline. Compiled on first use, shared by every
// pipeline object of the set, and with pipeline lifetime tracking
// destroyed when its last user lets go; a later use rebuilds it, from
// shader module identifiers first where the device has them.
class VexaShaderPipelineLibrary {
public:
  VexaShaderPipelineLibrary(VexaDevice* device, VexaPipelineManager* manager, const VexaShaderPipelineLibraryKey& key);
  ~VexaShaderPipelineLibrary();

  VexaShaderPipelineLibrary(const VexaShaderPipelineLibrary&) = delete;
  VexaShaderPipelineLibrary& operator=(const VexaShaderPipelineLibrary&) = delete;

  // The pipeline, compiled on the first call; a null pipeline stays the
  // answer until lifetime tracking destroys the result.
  VexaLibraryPipelineHandle acquirePipelineHandle();
  void releasePipelineHandle();

  // A compiler worker's job: compiles ahead of the first use, once.
  void compilePipeline();

  const VexaShaderPipelineLibraryKey& getShaders() const { return m_shaders; }

private:
  VexaDevice* m_device;
  VexaPipelineManager* m_manager;
  VexaShaderPipelineLibraryKey m_shaders;
  std::optional<VexaPipelineBindings> m_bindings;

  mutex m_lock;
  uint32_t m_useCount = 0;
  bool m_compileAttempted = false;
  bool m_hasPipeline = false;
  VexaLibraryPipelineHandle m_handle;

  mutex m_identifierLock;
  // Vertex, tessellation control and evaluation, geometry, fragment,
  // compute: the order of the stage bits.
  VkShaderModuleIdentifierEXT m_moduleIdentifiers[6];

  void initBindings();
  VexaLibraryPipelineHandle compileLocked();
  VexaLibraryPipelineHandle buildLibraryPipeline(uint64_t flags);
  void destroyPipelineLocked();

  bool isLibraryCompatible() const;
  bool canUseModuleIdentifiers() const;
  bool hasStage(uint32_t stage) const;
  uint32_t collectStages() const;
  const VexaShader* shaderForStage(uint32_t stage) const;
  VexaLayoutKind layoutKind() const;
  VexaSpirvCodeBuffer stageCode(uint32_t stage) const;
  void queryModuleIdentifier(VkShaderModuleIdentifierEXT& identifier, const VexaSpirvCodeBuffer& code) const;
  static uint32_t moduleIdentifierSlot(uint32_t stage);

  VkPipeline createPreRasterLibraryPipeline(const VexaShaderStageInfo& stages, uint64_t flags) const;
  VkPipeline createFragmentLibraryPipeline(const VexaShaderStageInfo& stages, uint64_t flags) const;
  VkPipeline createComputeLibraryPipeline(const VexaShaderStageInfo& stages, uint64_t flags) const;
};

}  // namespace vexa
