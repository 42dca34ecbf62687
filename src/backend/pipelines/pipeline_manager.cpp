/*
 * Hands out layouts, shader libraries, fixed-function libraries and pipelines, building each on
 * the first request for its key and returning the same object afterwards. Layout requests go
 * through m_layouts under m_layoutLock, the others through hash maps under m_pipelineLock. A
 * pipeline request first finds or makes the shader libraries it needs, then constructs the
 * pipeline on top of them. Shader registration takes the same library path but passes the library
 * to the worker threads for compilation. Returned pointers stay valid while the maps grow, because
 * unordered_map never moves its elements on a rehash.
 */
#include "backend/pipelines/pipeline_manager.h"

#include <mutex>

#include "backend/device/device.h"
#include "util/error.h"
#include "util/log.h"

namespace vexa {

VexaPipelineManager::VexaPipelineManager(VexaDevice* device)
    : m_device(device), m_workers(device->options().numCompilerThreads), m_layouts(m_layoutInfo) {
  Logger::info(device->canUseGraphicsPipelineLibrary() ? "Graphics pipeline libraries supported"
                                                       : "Graphics pipeline libraries not supported");
  // This must come before fillLayoutDeviceInfo, which copies the fallback layout's handle into
  // m_layoutInfo. Under the descriptor heap model no such layout is made and the handle stays
  // null.
  if (device->bindingModel() != VexaBindingModel::DescriptorHeap)
    createSpecDataFallbackLayout();
  fillLayoutDeviceInfo();
}

VexaPipelineManager::~VexaPipelineManager() {
  // No job may run while the pipelines it compiles for go away.
  m_workers.stopWorkers();
  // Pipelines are cleared ahead of the shader libraries because they hold pointers to them. The
  // vertex input and fragment output libraries are not cleared here; their maps go with the other
  // members after this body.
  m_graphicsPipelines.clear();
  m_computePipelines.clear();
  m_shaderLibraries.clear();
  // The same condition as in the constructor, so exactly the layout that was created there is
  // destroyed.
  if (m_device->bindingModel() != VexaBindingModel::DescriptorHeap) {
    const Rc<VexaDeviceFunctions> vk = m_device->vkd();
    vk->vkDestroyDescriptorSetLayout(vk->device(), m_specDataFallbackLayout, nullptr);
  }
}

// Makes a set layout with a single binding 0, visible to the graphics stages. With descriptor
// buffers the data sits inline in the set, otherwise the binding is an ordinary uniform buffer.
void VexaPipelineManager::createSpecDataFallbackLayout() {
  const bool buffer = m_device->bindingModel() == VexaBindingModel::DescriptorBuffer;
  VkDescriptorSetLayoutBinding binding = {};
  binding.descriptorType = buffer ? VK_DESCRIPTOR_TYPE_INLINE_UNIFORM_BLOCK : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
  // For an inline uniform block Vulkan reads descriptorCount as a size in bytes, not as a number
  // of descriptors; hence the data size in one case and 1 in the other.
  binding.descriptorCount = buffer ? VexaPipelineLayout::SpecDataSize : 1u;
  binding.stageFlags = VK_SHADER_STAGE_ALL_GRAPHICS;

  VkDescriptorSetLayoutCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  info.flags = buffer ? VkDescriptorSetLayoutCreateFlags(VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT) : 0u;
  info.bindingCount = 1;
  info.pBindings = &binding;

  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  if (vk->vkCreateDescriptorSetLayout(vk->device(), &info, nullptr, &m_specDataFallbackLayout) != VK_SUCCESS)
    throw VexaError("VEXA: Failed to create specialization-data fallback layout");
}

// Gathers what the layout code needs from the device, so that it can work from m_layoutInfo alone.
// The shift by 3 for the graphics stages works because both Vulkan enums list these five in the
// same order: geometry is 0x40 as a pipeline stage and 0x8 as a shader stage. The mask 0x1f drops
// compute, which would land on 0x100.
void VexaPipelineManager::fillLayoutDeviceInfo() {
  const VexaDeviceFunctions& vkd = *m_device->vkd();
  VexaLayoutFunctions& vk = m_layoutInfo.vk;
  vk.device = vkd.device();
  vk.vkCreateDescriptorSetLayout = vkd.vkCreateDescriptorSetLayout;
  vk.vkDestroyDescriptorSetLayout = vkd.vkDestroyDescriptorSetLayout;
  vk.vkCreateDescriptorUpdateTemplate = vkd.vkCreateDescriptorUpdateTemplate;
  vk.vkDestroyDescriptorUpdateTemplate = vkd.vkDestroyDescriptorUpdateTemplate;
  vk.vkCreatePipelineLayout = vkd.vkCreatePipelineLayout;
  vk.vkDestroyPipelineLayout = vkd.vkDestroyPipelineLayout;
  vk.vkGetDescriptorSetLayoutSizeEXT = vkd.vkGetDescriptorSetLayoutSizeEXT;
  vk.vkGetDescriptorSetLayoutBindingOffsetEXT = vkd.vkGetDescriptorSetLayoutBindingOffsetEXT;

  const VexaDeviceProperties& properties = m_device->properties();
  m_layoutInfo.model = m_device->bindingModel();
  m_layoutInfo.driverId = properties.vk12.driverID;
  // Shader stages from their pipeline stages: vertex 0x8 ... fragment 0x80.
  m_layoutInfo.graphicsStages = (m_device->getShaderPipelineStages() >> 3) & 0x1fu;
  m_layoutInfo.graphicsPipelineLibrary = m_device->canUseGraphicsPipelineLibrary();
  m_layoutInfo.uniformBufferOffsetAlignment = properties.core.properties.limits.minUniformBufferOffsetAlignment;
  m_layoutInfo.specDataFallbackLayout = m_specDataFallbackLayout;
  // The sampler pool is built before the pipeline manager, so its global
  // set exists for every layout that uses samplers.
  m_layoutInfo.samplerSetLayout = m_device->objects().samplerPool.getSamplerSetInfo().layout;

  // The layouts place descriptors by the same table the descriptor writes
  // and copy plans use, so set sizes and offsets agree with the bytes.
  const VexaDescriptorSizeInfo& sizes = m_device->objects().descriptorSizes;
  if (m_layoutInfo.model != VexaBindingModel::Legacy) {
    m_layoutInfo.descriptorSetAlignment = sizes.setAlignment();
    // The table is indexed by the VkDescriptorType value itself. Types 0 to 7 run from sampler to
    // storage buffer; the dynamic buffer types start at 8 and are left out.
    for (uint32_t type = 0; type < 8; type++) {
      m_layoutInfo.descriptorSizes[type] = {sizes.size(VkDescriptorType(type)),
                                            sizes.alignment(VkDescriptorType(type))};
    }
  }
  if (m_layoutInfo.model == VexaBindingModel::DescriptorHeap) {
    // Sampler descriptors start behind the sampler heap's reserved bytes.
    m_layoutInfo.samplerHeapReservedOffset =
        uint32_t(m_device->objects().samplerPool.getSamplerHeapInfo().reservedSize);
  }
}

const VexaDescriptorSetLayout* VexaPipelineManager::createDescriptorSetLayout(const VexaDescriptorSetLayoutKey& key) {
  std::lock_guard lock(m_layoutLock);
  return m_layouts.getSetLayout(key);
}

const VexaPipelineLayout* VexaPipelineManager::createPipelineLayout(const VexaPipelineLayoutKey& key) {
  std::lock_guard lock(m_layoutLock);
  return m_layouts.getPipelineLayout(key);
}

VexaGraphicsPipeline* VexaPipelineManager::createGraphicsPipeline(const VexaGraphicsShaders& shaders) {
  if (!shaders.vs)
    return nullptr;

  // The lock is held from lookup to insertion, so two threads asking for the same shaders cannot
  // both build the pipeline.
  std::lock_guard lock(m_pipelineLock);
  auto found = m_graphicsPipelines.find(shaders);
  if (found != m_graphicsPipelines.end())
    return &found->second;

  // All stages before rasterization share one key, so pipelines that differ only in their fragment
  // shader use the same pre-rasterization library. Absent stages are skipped.
  VexaShaderPipelineLibraryKey preRasterKey;
  for (const Rc<VexaShader>* shader : {&shaders.vs, &shaders.tcs, &shaders.tes, &shaders.gs}) {
    if (*shader)
      preRasterKey.addShader(*shader);
  }
  // Without a fragment shader the key stays empty, and it is still looked up: all such pipelines
  // share the one library stored under the empty key.
  VexaShaderPipelineLibraryKey fragmentKey;
  if (shaders.fs)
    fragmentKey.addShader(shaders.fs);
  VexaShaderPipelineLibrary* vsLibrary = getShaderPipelineLibraryLocked(preRasterKey);
  VexaShaderPipelineLibrary* fsLibrary = getShaderPipelineLibraryLocked(fragmentKey);

  return &m_graphicsPipelines
              .try_emplace(shaders, m_device, this, shaders, vsLibrary, fsLibrary)
              .first->second;
}

VexaComputePipeline* VexaPipelineManager::createComputePipeline(const VexaComputeShaders& shaders) {
  if (!shaders.cs)
    return nullptr;

  std::lock_guard lock(m_pipelineLock);
  auto found = m_computePipelines.find(shaders);
  if (found != m_computePipelines.end())
    return &found->second;

  VexaShaderPipelineLibraryKey key;
  key.addShader(shaders.cs);
  VexaShaderPipelineLibrary* library = getShaderPipelineLibraryLocked(key);
  return &m_computePipelines.try_emplace(shaders, m_device, this, shaders.cs, library).first->second;
}

const VexaGraphicsPipelineVertexInputLibrary* VexaPipelineManager::createVertexInputLibrary(
    const VexaGraphicsPipelineVertexInputState& state) {
  std::lock_guard lock(m_pipelineLock);
  // try_emplace constructs the library only when the key is new; a repeated state returns the
  // existing one.
  return &m_vertexInputLibraries.try_emplace(state, m_device, state).first->second;
}

const VexaGraphicsPipelineFragmentOutputLibrary* VexaPipelineManager::createFragmentOutputLibrary(
    const VexaGraphicsPipelineFragmentOutputState& state) {
  std::lock_guard lock(m_pipelineLock);
  return &m_fragmentOutputLibraries.try_emplace(state, m_device, state).first->second;
}

VexaShaderPipelineLibrary* VexaPipelineManager::createShaderPipelineLibrary(const VexaShaderPipelineLibraryKey& key) {
  std::lock_guard lock(m_pipelineLock);
  return createShaderPipelineLibraryLocked(key);
}

VexaShaderPipelineLibrary* VexaPipelineManager::getShaderPipelineLibrary(const VexaShaderPipelineLibraryKey& key) {
  std::lock_guard lock(m_pipelineLock);
  return getShaderPipelineLibraryLocked(key);
}

// Takes no lock itself: the caller must hold m_pipelineLock. This lets createGraphicsPipeline and
// createComputePipeline fetch libraries in the middle of their own locked section.
VexaShaderPipelineLibrary* VexaPipelineManager::createShaderPipelineLibraryLocked(
    const VexaShaderPipelineLibraryKey& key) {
  return &m_shaderLibraries.try_emplace(key, m_device, this, key).first->second;
}

VexaShaderPipelineLibrary* VexaPipelineManager::getShaderPipelineLibraryLocked(
    const VexaShaderPipelineLibraryKey& key) {
  auto found = m_shaderLibraries.find(key);
  return found != m_shaderLibraries.end() ? &found->second : createShaderPipelineLibraryLocked(key);
}

// Queues the shader's own library at high priority, but only if claimLibraryCompile grants the
// claim. The key holds this one shader, so a pipeline using it as the sole stage of a part finds
// the same library. The queue call comes after getShaderPipelineLibrary has released
// m_pipelineLock, which keeps the lock order.
void VexaPipelineManager::registerShader(const Rc<VexaShader>& shader) {
  if (!shader->claimLibraryCompile())
    return;
  VexaShaderPipelineLibraryKey key;
  key.addShader(shader);
  VexaShaderPipelineLibrary* library = getShaderPipelineLibrary(key);
  m_workers.queueShaderLibrary(library, VexaPipelinePriority::High);
}

// Unlike registerShader this checks no claim, so every call queues the library, at normal
// priority.
void VexaPipelineManager::requestCompileShader(const Rc<VexaShader>& shader) {
  VexaShaderPipelineLibraryKey key;
  key.addShader(shader);
  VexaShaderPipelineLibrary* library = createShaderPipelineLibrary(key);
  m_workers.queueShaderLibrary(library, VexaPipelinePriority::Normal);
}

// The three counters are loaded one after another, so the result is not a single snapshot while
// workers are still counting.
VexaPipelineCount VexaPipelineManager::getStats() const {
  return {m_numGraphicsPipelines.load(), m_numGraphicsShaders.load(), m_numComputeShaders.load()};
}

}  // namespace vexa
