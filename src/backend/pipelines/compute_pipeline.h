#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/pipelines/instance_trie.h"
#include "backend/pipelines/key_words.h"
#include "backend/pipelines/pipeline_bindings.h"
#include "backend/shaders/shader.h"
#include "util/log_level.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineManager;
class VexaShaderPipelineLibrary;

// What a dispatch asks of its pipeline: the specialization constants, 0
// for those the shader does not use.
struct alignas(16) VexaComputePipelineStateInfo {
  static constexpr uint32_t SpecConstantCount = 20;

  uint32_t specConstants[SpecConstantCount] = {};
  uint8_t reserved[16] = {};

  bool eq(const VexaComputePipelineStateInfo& other) const { return keyWordsEqual<96>(this, &other); }
  uint32_t hash() const { return hashKeyWords<96>(this); }
};

static_assert(sizeof(VexaComputePipelineStateInfo) == 96);

// The key of the manager's compute cache: one compute shader.
struct VexaComputeShaders {
  Rc<VexaShader> cs;

  bool eq(const VexaComputeShaders& other) const { return cs == other.cs; }
  uint32_t hash() const { return cs ? cs->uniqueId() : 0u; }
};

// The pipeline object of one compute shader: its library's pipeline when
// the shader could be built as one, else one pipeline per state, compiled
// on first use and found without a lock afterwards.
class VexaComputePipeline {
public:
  VexaComputePipeline(VexaDevice* device, VexaPipelineManager* manager, Rc<VexaShader> shader,
                      VexaShaderPipelineLibrary* library);
  ~VexaComputePipeline();

  VexaComputePipeline(const VexaComputePipeline&) = delete;
  VexaComputePipeline& operator=(const VexaComputePipeline&) = delete;

  // Null when no pipeline can be made for the state; a failed state is
  // not compiled again.
  VkPipeline getPipelineHandle(const VexaComputePipelineStateInfo& state);

  const std::string& debugName() const { return m_debugName; }
  const Rc<VexaShader>& getShader() const { return m_shader; }
  const VexaPipelineBindings& getBindings() const { return m_bindings; }

private:
  VexaDevice* m_device;
  VexaShaderPipelineLibrary* m_library;
  std::atomic<bool> m_libraryHandleFetched = false;
  VkPipeline m_libraryHandle = VK_NULL_HANDLE;
  Rc<VexaShader> m_shader;
  VexaPipelineBindings m_bindings;
  std::string m_debugName;

  mutex m_lock;
  VexaInstanceTrie<VexaComputePipelineStateInfo, VkPipeline> m_instances;

  VkPipeline getLibraryHandle();
  VkPipeline createPipeline(const VexaComputePipelineStateInfo& state) const;
  void logPipelineState(LogLevel level, const VexaComputePipelineStateInfo& state) const;
};

}  // namespace vexa
