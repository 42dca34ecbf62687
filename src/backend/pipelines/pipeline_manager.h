#pragma once

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include <vulkan/vulkan.h>

#include "backend/pipelines/compute_pipeline.h"
#include "backend/pipelines/graphics_pipeline.h"
#include "backend/pipelines/graphics_shaders.h"
#include "backend/pipelines/layout_cache.h"
#include "backend/pipelines/pipeline_libraries.h"
#include "backend/pipelines/pipeline_workers.h"
#include "backend/shaders/shader_pipeline_library.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;

struct VexaPipelineCount {
  uint32_t numGraphicsPipelines = 0;
  uint32_t numGraphicsShaders = 0;
  uint32_t numComputeShaders = 0;
};

// The device's owner of layouts, shader libraries and graphics pipeline
// objects: one object per key, made on first use and kept, unmoved, until
// the device goes. Lock order: pipelineLock, then layoutLock; the workers'
// lock is never taken under either.
class VexaPipelineManager : public VexaLayoutProvider {
public:
  explicit VexaPipelineManager(VexaDevice* device);
  ~VexaPipelineManager();

  VexaPipelineManager(const VexaPipelineManager&) = delete;
  VexaPipelineManager& operator=(const VexaPipelineManager&) = delete;

  const VexaLayoutDeviceInfo& getLayoutDeviceInfo() const override { return m_layoutInfo; }
  const VexaDescriptorSetLayout* createDescriptorSetLayout(const VexaDescriptorSetLayoutKey& key) override;
  const VexaPipelineLayout* createPipelineLayout(const VexaPipelineLayoutKey& key) override;

  // Null when the set has no vertex shader.
  VexaGraphicsPipeline* createGraphicsPipeline(const VexaGraphicsShaders& shaders);

  // Null when the set has no compute shader.
  VexaComputePipeline* createComputePipeline(const VexaComputeShaders& shaders);

  // One library per equal state part, kept until the device goes. A
  // library Vulkan refuses throws VexaError and leaves no entry.
  const VexaGraphicsPipelineVertexInputLibrary* createVertexInputLibrary(
      const VexaGraphicsPipelineVertexInputState& state);
  const VexaGraphicsPipelineFragmentOutputLibrary* createFragmentOutputLibrary(
      const VexaGraphicsPipelineFragmentOutputState& state);

  VexaShaderPipelineLibrary* createShaderPipelineLibrary(const VexaShaderPipelineLibraryKey& key);
  VexaShaderPipelineLibrary* getShaderPipelineLibrary(const VexaShaderPipelineLibraryKey& key);

  void registerShader(const Rc<VexaShader>& shader);
  void requestCompileShader(const Rc<VexaShader>& shader);

  VexaPipelineCount getStats() const;
  void stopWorkerThreads() { m_workers.stopWorkers(); }
  VkDescriptorSetLayout getSpecDataFallbackLayout() const { return m_specDataFallbackLayout; }

  VexaPipelineWorkers& getWorkers() { return m_workers; }
  const VexaPipelineWorkers& getWorkers() const { return m_workers; }
  std::atomic<uint32_t>& getGraphicsPipelineCounter() { return m_numGraphicsPipelines; }
  // Counted by a shader library on its first compile.
  std::atomic<uint32_t>& getShaderCounter(bool compute) { return compute ? m_numComputeShaders : m_numGraphicsShaders; }

private:
  VexaDevice* m_device;
  VexaPipelineWorkers m_workers;
  std::atomic<uint32_t> m_numGraphicsPipelines = 0;
  std::atomic<uint32_t> m_numGraphicsShaders = 0;
  std::atomic<uint32_t> m_numComputeShaders = 0;
  VkDescriptorSetLayout m_specDataFallbackLayout = VK_NULL_HANDLE;
  VexaLayoutDeviceInfo m_layoutInfo;

  mutex m_layoutLock;
  VexaLayoutCache m_layouts;

  // Declared in the order their members must outlive each other: pipeline
  // objects release library uses when they go.
  mutex m_pipelineLock;
  std::unordered_map<VexaGraphicsPipelineVertexInputState, VexaGraphicsPipelineVertexInputLibrary, VexaKeyHash,
                     VexaKeyEqual>
      m_vertexInputLibraries;
  std::unordered_map<VexaGraphicsPipelineFragmentOutputState, VexaGraphicsPipelineFragmentOutputLibrary, VexaKeyHash,
                     VexaKeyEqual>
      m_fragmentOutputLibraries;
  std::unordered_map<VexaShaderPipelineLibraryKey, VexaShaderPipelineLibrary,
                     VexaKeyHash, VexaKeyEqual>
      m_shaderLibraries;
  std::unordered_map<VexaComputeShaders, VexaComputePipeline, VexaKeyHash, VexaKeyEqual> m_computePipelines;
  std::unordered_map<VexaGraphicsShaders, VexaGraphicsPipeline, VexaKeyHash,
                     VexaKeyEqual>
      m_graphicsPipelines;

  void createSpecDataFallbackLayout();
  void fillLayoutDeviceInfo();
  VexaShaderPipelineLibrary* createShaderPipelineLibraryLocked(const VexaShaderPipelineLibraryKey& key);
  VexaShaderPipelineLibrary* getShaderPipelineLibraryLocked(const VexaShaderPipelineLibraryKey& key);
};

}  // namespace vexa
