#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>

#include <vulkan/vulkan.h>

#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/graphics_state.h"
#include "backend/pipelines/instance_trie.h"
#include "backend/pipelines/pipeline_bindings.h"
#include "backend/pipelines/pipeline_state_parts.h"
#include "backend/pipelines/shader_linkage_set.h"
#include "util/log_level.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineManager;
class VexaPipelineWorkers;
class VexaShaderPipelineLibrary;
class VexaGraphicsPipelineVertexInputLibrary;
class VexaGraphicsPipelineFragmentOutputLibrary;

// Bits of a graphics pipeline object's flag word.
enum VexaGraphicsPipelineFlag : uint32_t {
  VexaPipelineRasterizerDiscard = 0x1,
  VexaPipelineStreamOutput = 0x2,
  VexaPipelineWritesResources = 0x4,
  VexaPipelineSampleShading = 0x8,
  VexaPipelineWritesSampleMask = 0x10,
  VexaPipelineWritesLayer = 0x20,
  VexaPipelineFragmentWritesResources = 0x40,
};

// The pipelines of one state; found without a lock on every draw.
struct VexaGraphicsPipelineInstance {
  VexaGraphicsPipelineInstance(VkPipeline base, VkPipeline optimized, uint32_t compiling, uint32_t mask)
      : baseHandle(base), optimizedHandle(optimized), isCompiling(compiling), attachmentMask(mask) {}

  std::atomic<VkPipeline> baseHandle;
  std::atomic<VkPipeline> optimizedHandle;
  // 1 once some thread has taken on the complete compile.
  std::atomic<uint32_t> isCompiling;
  // Bit 8 + i: the pipeline writes colour attachment i.
  uint32_t attachmentMask;
  // 1 while a lifetime release has taken the base pipeline away.
  std::atomic<uint32_t> baseReleased = 0;
};

// What a draw binds; a null handle skips the draw.
struct VexaGraphicsPipelineHandle {
  VkPipeline handle = VK_NULL_HANDLE;
  uint32_t isOptimized = 0;
  uint32_t attachmentMask = 0;
};

// The Vulkan description of a complete pipeline. Two states that describe
// the same pipeline give equal keys and share one compile.
struct VexaGraphicsPipelineCompleteKey {
  VexaShaderLinkageSet linkage;
  VexaGraphicsPipelineDynamicState dynamic;
  VexaGraphicsPipelineVertexInputState vertexInput;
  VexaGraphicsPipelinePreRasterizationState preRasterization;
  VexaGraphicsPipelineFragmentShaderState fragmentShader;
  VexaGraphicsPipelineFragmentOutputState fragmentOutput;
  VexaGraphicsPipelineSpecConstantState specConstants;

  // Built in place: the parts point into themselves.
  VexaGraphicsPipelineCompleteKey(const VexaStatePartDeviceInfo& device, const VexaGraphicsShaders& shaders,
                                  const VexaGraphicsPipelineStateInfo& state, uint32_t flags, uint32_t specConstantMask);

  bool eq(const VexaGraphicsPipelineCompleteKey& other) const;
  uint32_t hash() const;
};

// One set of graphics shaders and the Vulkan pipelines of every state it
// is drawn with.
class VexaGraphicsPipeline {
public:
  VexaGraphicsPipeline(VexaDevice* device, VexaPipelineManager* manager, VexaGraphicsShaders shaders,
                       VexaShaderPipelineLibrary* vsLibrary, VexaShaderPipelineLibrary* fsLibrary);
  ~VexaGraphicsPipeline();

  VexaGraphicsPipeline(const VexaGraphicsPipeline&) = delete;
  VexaGraphicsPipeline& operator=(const VexaGraphicsPipeline&) = delete;

  VexaGraphicsPipelineHandle getPipelineHandle(const VexaGraphicsPipelineStateInfo& state);

  // A compiler worker's job: the complete pipeline of one state.
  void compileOptimizedPipeline(const VexaGraphicsPipelineStateInfo& state);

  void acquirePipeline();
  void releasePipeline();

  // Stages and access through which the pipeline touches memory.
  std::pair<uint32_t, uint32_t> getBarrier(const VexaGraphicsPipelineStateInfo& state) const;
  uint32_t getFlags() const { return m_flags; }
  uint32_t getSpecConstantMask() const { return m_specConstantMask; }
  const std::string& debugName() const { return m_debugName; }
  const VexaGraphicsShaders& getShaders() const { return m_shaders; }
  const VexaPipelineBindings& getBindings() const { return m_bindings; }

  // Full check of a state against these shaders and the device; a trusted
  // state only gets the structural test.
  bool validatePipelineState(const VexaGraphicsPipelineStateInfo& state, bool trusted) const;

  // Whether the state can be drawn with a pipeline linked from libraries;
  // asked only where the device can use graphics pipeline libraries.
  bool canCreateBasePipeline(const VexaGraphicsPipelineStateInfo& state) const;

private:
  using BaseLibraries =
      std::pair<const VexaGraphicsPipelineVertexInputLibrary*, const VexaGraphicsPipelineFragmentOutputLibrary*>;

  struct BaseLibrariesHash {
    size_t operator()(const BaseLibraries& key) const;
  };

  struct CompleteEntry {
    explicit CompleteEntry(const VexaGraphicsPipelineCompleteKey& k) : key(k) {}

    VexaGraphicsPipelineCompleteKey key;
    VkPipeline pipeline = VK_NULL_HANDLE;
    std::atomic<VkResult> status = VK_NOT_READY;
  };

  VexaDevice* m_device;
  VexaPipelineManager* m_manager;
  VexaPipelineWorkers* m_workers;
  std::atomic<uint32_t>* m_pipelineCounter;
  VexaGraphicsShaders m_shaders;
  VexaPipelineBindings m_bindings;
  VexaStatePartDeviceInfo m_partDevice;
  uint32_t m_barrierStages = 0;
  uint32_t m_barrierAccess = 0;
  uint32_t m_flags = 0;
  VexaShaderPipelineLibrary* m_vsLibrary;
  VexaShaderPipelineLibrary* m_fsLibrary;
  uint32_t m_vsInputMask = 0;
  uint32_t m_fsOutputMask = 0;
  uint32_t m_specConstantMask = 0;
  std::string m_debugName;

  mutex m_lock;
  VexaInstanceTrie<VexaGraphicsPipelineStateInfo, VexaGraphicsPipelineInstance> m_instances;
  uint32_t m_useCount = 0;
  // Linked per pair of fixed-function libraries, null when the link
  // failed; each entry holds one use of both shader libraries.
  std::unordered_map<BaseLibraries, VkPipeline, BaseLibrariesHash> m_basePipelines;

  mutex m_optimizedLock;
  std::unordered_multimap<uint32_t, std::unique_ptr<CompleteEntry>> m_optimizedPipelines;

  VexaGraphicsPipelineInstance* createInstance(const VexaGraphicsPipelineStateInfo& state, bool doCreateBasePipeline);
  // The draw path's creation; queues the complete compile of a state
  // that got a base pipeline.
  VexaGraphicsPipelineInstance* findOrCreateInstance(const VexaGraphicsPipelineStateInfo& state);
  bool shouldCreateBasePipeline(const VexaGraphicsPipelineStateInfo& state) const;
  VkPipeline createBasePipeline(const VexaGraphicsPipelineStateInfo& state);
  VkPipeline linkBasePipeline(const VexaGraphicsPipelineVertexInputLibrary* vertexInput,
                              const VexaGraphicsPipelineFragmentOutputLibrary* fragmentOutput);
  void destroyBasePipelines();
  void relinkBasePipeline(const VexaGraphicsPipelineStateInfo& state, VexaGraphicsPipelineInstance& instance);
  VkPipeline createOptimizedPipeline(const VexaGraphicsPipelineStateInfo& state);
  std::pair<VkResult, VkPipeline> createPipeline(const VexaGraphicsPipelineCompleteKey& key) const;
  void logPipelineState(LogLevel level, const VexaGraphicsPipelineStateInfo& state) const;
  // Empty when the state's vertex input is sound for these shaders.
  std::string findVertexInputFault(const VexaGraphicsPipelineStateInfo& state) const;
  uint32_t computeAttachmentMask(const VexaGraphicsPipelineStateInfo& state) const;
};

}  // namespace vexa
