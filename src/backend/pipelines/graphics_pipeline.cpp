/*
 * Provides Vulkan pipelines for one set of graphics shaders across the states it is drawn with. A
 * draw looks up its state without a lock; a new state gets an instance under m_lock, holding
 * either a linked base pipeline or a complete one compiled on the spot. States that start on a
 * base pipeline are queued, and compileOptimizedPipeline later publishes the complete handle that
 * draws then prefer. Complete pipelines are kept by key under m_optimizedLock, so states that
 * reduce to the same key share one. Where both locks are held, m_lock is taken first.
 */
#include "backend/pipelines/graphics_pipeline.h"

#include <xmmintrin.h>

#include <array>
#include <mutex>
#include <thread>

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_create_flags.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/pipelines/pipeline_state_dump.h"
#include "backend/shaders/shader_stage_info.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

VexaBindingLayout mergeLayouts(const VexaGraphicsShaders& shaders) {
  // Vertex and fragment are in the stage mask from the start, even when the set has no fragment
  // shader.
  VexaBindingLayout layout(VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT);
  for (const Rc<VexaShader>* shader : {&shaders.vs, &shaders.tcs, &shaders.tes, &shaders.gs, &shaders.fs}) {
    if (*shader)
      layout.merge((*shader)->getLayout());
  }
  return layout;
}

// The five slots with the stage each one must hold, in pipeline order.
std::array<std::pair<const Rc<VexaShader>*, VkShaderStageFlagBits>, 5> stageSlots(const VexaGraphicsShaders& shaders) {
  // The array points into the caller's shader set, which must outlive it. The positions also index
  // the linkage stages of a complete key, so the order must match there.
  return {{{&shaders.vs, VK_SHADER_STAGE_VERTEX_BIT},
           {&shaders.tcs, VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT},
           {&shaders.tes, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT},
           {&shaders.gs, VK_SHADER_STAGE_GEOMETRY_BIT},
           {&shaders.fs, VK_SHADER_STAGE_FRAGMENT_BIT}}};
}

}  // namespace

VexaGraphicsPipelineCompleteKey::VexaGraphicsPipelineCompleteKey(const VexaStatePartDeviceInfo& device,
                                                                 const VexaGraphicsShaders& shaders,
                                                                 const VexaGraphicsPipelineStateInfo& state,
                                                                 uint32_t flags, uint32_t specConstantMask)
    : linkage(shaders, state),
      dynamic(device, state, flags),
      vertexInput(device, state, shaders),
      preRasterization(device, state, shaders),
      fragmentOutput(device, state, shaders) {
  specConstants.fromMask(specConstantMask, state.specConstants);
}

// Every part that shapes the pipeline has to take part here, or two different states would share
// one pipeline. The hash must fold no part that this comparison ignores, since equal keys have to
// land in the same bucket.
bool VexaGraphicsPipelineCompleteKey::eq(const VexaGraphicsPipelineCompleteKey& other) const {
  return linkage.eq(other.linkage) && dynamic.eq(other.dynamic) && vertexInput.eq(other.vertexInput) &&
         preRasterization.eq(other.preRasterization) && fragmentShader.eq(other.fragmentShader) &&
         fragmentOutput.eq(other.fragmentOutput) && specConstants.eq(other.specConstants);
}

uint32_t VexaGraphicsPipelineCompleteKey::hash() const {
  uint32_t h = FnvBasis;
  h = fnvFold(h, linkage.hash());
  h = fnvFold(h, dynamic.hash());
  h = fnvFold(h, vertexInput.hash());
  h = fnvFold(h, preRasterization.hash());
  h = fnvFold(h, fragmentShader.hash());
  h = fnvFold(h, fragmentOutput.hash());
  return fnvFold(h, specConstants.hash());
}

// The layouts are merged from m_shaders, not from the moved parameter, so m_shaders must be
// declared before m_bindings. The masks and flags worked out in the body depend only on the
// shaders and the device, which lets the keys, barriers and attachment masks of all states reuse
// them.
VexaGraphicsPipeline::VexaGraphicsPipeline(VexaDevice* device, VexaPipelineManager* manager,
                                           VexaGraphicsShaders shaders, VexaShaderPipelineLibrary* vsLibrary,
                                           VexaShaderPipelineLibrary* fsLibrary)
    : m_device(device),
      m_manager(manager),
      m_workers(&manager->getWorkers()),
      m_pipelineCounter(&manager->getGraphicsPipelineCounter()),
      m_shaders(std::move(shaders)),
      m_bindings(*manager, mergeLayouts(m_shaders)),
      m_vsLibrary(vsLibrary),
      m_fsLibrary(fsLibrary) {
  const VexaDeviceFeatures& features = device->features();
  m_partDevice.vertexAttributeDivisor = features.extVertexAttributeDivisor.vertexAttributeInstanceRateDivisor;
  m_partDevice.depthBounds = features.core.features.depthBounds;
  m_partDevice.wideLines = features.core.features.wideLines;
  m_partDevice.sampleLocations = device->supportsSampleLocations(0);

  m_barrierStages = m_bindings.getPipelineStageMask();
  m_barrierAccess = m_bindings.getAccessMask();

  std::string name;
  for (const Rc<VexaShader>* shader : {&m_shaders.vs, &m_shaders.tcs, &m_shaders.tes, &m_shaders.gs, &m_shaders.fs}) {
    if (*shader) {
      name += "[" + (*shader)->debugName().substr(0, 10) + "] ";
      // The union over the stages tells which specialization constants at least one shader reads.
      m_specConstantMask |= (*shader)->metadata().specIdMask;
    }
  }
  m_debugName = std::move(name);
  if (m_shaders.vs)
    m_vsInputMask = m_shaders.vs->metadata().inputs.getLocationMask();
  if (m_shaders.fs)
    m_fsOutputMask = m_shaders.fs->metadata().outputs.getLocationMask();

  if (const VexaShaderMetadata* gs = shaderMetadataOf(m_shaders.gs)) {
    // Stream output writes its buffers and counters outside the descriptor bindings, so the
    // barrier masks taken from the bindings do not cover it and are extended here.
    if (gs->flags.test(VexaShaderFlag::StreamOutput)) {
      m_flags |= VexaPipelineStreamOutput;
      m_barrierStages |= VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT;
      m_barrierAccess |= VK_ACCESS_TRANSFORM_FEEDBACK_WRITE_BIT_EXT | VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_READ_BIT_EXT |
                         VK_ACCESS_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT;
    }
    // With no stream sent to the rasterizer, or no position written, nothing can be rasterized.
    // Pipelines then leave out viewport, multisample, depth and blend state.
    if (gs->rasterStream < 0 || !gs->flags.test(VexaShaderFlag::WritesPosition))
      m_flags |= VexaPipelineRasterizerDiscard;
  }
  if (m_barrierAccess & VK_ACCESS_SHADER_WRITE_BIT) {
    m_flags |= VexaPipelineWritesResources;
    if (m_bindings.getWrittenStageMask())
      m_flags |= VexaPipelineFragmentWritesResources;
  }
  if (const VexaShaderMetadata* fs = shaderMetadataOf(m_shaders.fs)) {
    if (fs->flags.test(VexaShaderFlag::SampleShading))
      m_flags |= VexaPipelineSampleShading;
    if (fs->flags.test(VexaShaderFlag::WritesSampleMask))
      m_flags |= VexaPipelineWritesSampleMask;
  }
  // The layer is taken from the last stage before rasterization: the geometry shader if there is
  // one, else tessellation evaluation, else vertex.
  const Rc<VexaShader>& last = m_shaders.gs ? m_shaders.gs : m_shaders.tes ? m_shaders.tes : m_shaders.vs;
  if (last && last->metadata().flags.test(VexaShaderFlag::WritesLayer))
    m_flags |= VexaPipelineWritesLayer;
}

VexaGraphicsPipeline::~VexaGraphicsPipeline() {
  destroyBasePipelines();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  // Complete pipelines are destroyed through the map that owns them, not through the instances,
  // because several instances can hold the same handle. Entries whose compile failed hold null,
  // which Vulkan ignores.
  for (const auto& [hash, entry] : m_optimizedPipelines)
    vk.vkDestroyPipeline(vk.device(), entry->pipeline, nullptr);
}

VexaGraphicsPipelineHandle VexaGraphicsPipeline::getPipelineHandle(const VexaGraphicsPipelineStateInfo& state) {
  VexaGraphicsPipelineInstance* instance = m_instances.find(state);
  if (!instance) {
    // A state refused here gets no instance, so it is checked again whenever it is asked for, and
    // the result is a null handle.
    if (!state.isStructurallyValid(m_shaders.tcs != nullptr, m_shaders.tes != nullptr))
      return {VK_NULL_HANDLE, 1, 0};
    instance = findOrCreateInstance(state);
  }

  VexaGraphicsPipelineHandle result = {instance->optimizedHandle.load(std::memory_order_acquire), 1,
                                       instance->attachmentMask};
  // Until the complete pipeline is published, the draw falls back to the base pipeline. If that
  // was released in the meantime, it is linked again first. The handle can still be null when
  // neither could be made.
  if (!result.handle) {
    if (instance->baseReleased.load(std::memory_order_acquire))
      relinkBasePipeline(state, *instance);
    result.handle = instance->baseHandle.load(std::memory_order_acquire);
    result.isOptimized = 0;
  }
  return result;
}

VexaGraphicsPipelineInstance* VexaGraphicsPipeline::findOrCreateInstance(const VexaGraphicsPipelineStateInfo& state) {
  VexaGraphicsPipelineInstance* instance = nullptr;
  {
    std::lock_guard lock(m_lock);
    // Another thread may have added the state after the search without the lock. Returning here
    // also leaves the queueing to that thread, so the state is not queued twice.
    instance = m_instances.find(state);
    if (instance)
      return instance;
    instance = createInstance(state, shouldCreateBasePipeline(state));
  }
  // Only a state drawn through its base pipeline waits for a complete one;
  // a complete compile that failed here would fail again on a worker.
  if (!instance->isCompiling.load())
    m_workers->queueGraphicsPipeline(this, state, VexaPipelinePriority::Low);
  return instance;
}

// Both callers hold m_lock, which keeps a state from being inserted twice. A complete compile in
// here therefore runs with the lock held.
VexaGraphicsPipelineInstance* VexaGraphicsPipeline::createInstance(const VexaGraphicsPipelineStateInfo& state,
                                                                   bool doCreateBasePipeline) {
  // A state whose vertex input cannot be described is refused once: its
  // instance stays without pipelines, so later draws skip quietly.
  const std::string fault = findVertexInputFault(state);
  if (!fault.empty()) {
    Logger::err(str::format("VexaGraphicsPipeline: State refused: ", fault));
    logPipelineState(LogLevel::Error, state);
    m_pipelineCounter->fetch_add(1);
    // The 1 marks the compile as already taken, so compileOptimizedPipeline leaves the refused
    // state alone.
    return m_instances.insert(state, VK_NULL_HANDLE, VK_NULL_HANDLE, 1u, 0u);
  }

  VkPipeline base = VK_NULL_HANDLE;
  if (doCreateBasePipeline) {
    // A fixed-function library Vulkan refuses must not end the draw path:
    // the state compiles completely instead.
    try {
      base = createBasePipeline(state);
    } catch (const VexaError& error) {
      Logger::err(str::format("VexaGraphicsPipeline: Failed to create base pipeline: ", error.message()));
    }
  }

  VkPipeline optimized = VK_NULL_HANDLE;
  // Without a base pipeline there is nothing to draw with, so the complete one is compiled on the
  // calling thread. A failure is kept as a null handle.
  if (!base) {
    optimized = createOptimizedPipeline(state);
    if (!optimized)
      logPipelineState(LogLevel::Error, state);
  }
  m_pipelineCounter->fetch_add(1);
  // An instance with a base pipeline starts at 0, open for one later compile. One without starts
  // at 1, since its only attempt has just been made.
  return m_instances.insert(state, base, optimized, base ? 0u : 1u, computeAttachmentMask(state));
}

uint32_t VexaGraphicsPipeline::computeAttachmentMask(const VexaGraphicsPipelineStateInfo& state) const {
  if ((m_flags & VexaPipelineRasterizerDiscard) || !m_shaders.fs)
    return 0u;
  uint32_t mask = 0;
  for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
    // An attachment counts only if the fragment shader writes it, its write mask is not zero and
    // it has a format. Color attachment i is bit 8 + i: if 0 and 2 are written but 2 has no
    // format, the mask is 0x100.
    if ((m_fsOutputMask & (1u << i)) && state.blendModes[i].writeMask() && state.rtFormats.colorCode(i))
      mask |= 1u << (8u + i);
  }
  return mask;
}

void VexaGraphicsPipeline::compileOptimizedPipeline(const VexaGraphicsPipelineStateInfo& state) {
  // With the option forced on, states stay on their base pipelines and no complete compile
  // follows.
  if (m_device->options().enableGraphicsPipelineLibrary == Tristate::True)
    return;

  VexaGraphicsPipelineInstance* instance = m_instances.find(state);
  if (!instance) {
    // A state the draw path will link a base pipeline for waits for that
    // draw to queue it again.
    if (!validatePipelineState(state, false) || shouldCreateBasePipeline(state))
      return;
    std::lock_guard lock(m_lock);
    // The search is repeated under the lock, as a draw may have added the state. An instance
    // created here has compiled already and is marked so, which ends the call at the next check.
    instance = m_instances.find(state);
    if (!instance)
      instance = createInstance(state, false);
  }

  // The plain load turns most latecomers away without a write, and the exchange lets exactly one
  // thread through. The mark is not cleared afterwards, so a failed compile is not tried again and
  // the base pipeline stays in use.
  if (instance->isCompiling.load() || instance->isCompiling.exchange(1u))
    return;

  const VkPipeline optimized = createOptimizedPipeline(state);
  instance->optimizedHandle.store(optimized, std::memory_order_seq_cst);
  if (!optimized)
    logPipelineState(LogLevel::Error, state);
}

VkPipeline VexaGraphicsPipeline::createOptimizedPipeline(const VexaGraphicsPipelineStateInfo& state) {
  const VexaGraphicsPipelineCompleteKey key(m_partDevice, m_shaders, state, m_flags, m_specConstantMask);
  const uint32_t hash = key.hash();

  CompleteEntry* entry = nullptr;
  CompleteEntry* inserted = nullptr;
  {
    // The entry and its copy of the key are allocated before the lock is taken, to keep the locked
    // part short; the entry is dropped if an equal key is found.
    auto created = std::make_unique<CompleteEntry>(key);
    std::lock_guard lock(m_optimizedLock);
    for (auto [at, end] = m_optimizedPipelines.equal_range(hash); at != end && !entry; ++at) {
      // Different keys can have the same hash, so each candidate is compared in full.
      if (at->second->key.eq(key))
        entry = at->second.get();
    }
    if (!entry)
      inserted = m_optimizedPipelines.emplace(hash, std::move(created))->second.get();
  }

  // The thread that inserted the entry compiles it after letting go of the lock, so other keys can
  // be looked up and compiled meanwhile. The entry is held by pointer and stays at its address
  // while the map grows.
  if (inserted) {
    // This starts as a failure, so an exception still leaves a finished status and a null
    // pipeline.
    std::pair<VkResult, VkPipeline> result = {VK_ERROR_UNKNOWN, VK_NULL_HANDLE};
    try {
      result = createPipeline(key);
    } catch (const VexaError& error) {
      Logger::err(str::format("VexaGraphicsPipeline: Failed to compile pipeline: ", error.message()));
    } catch (const std::exception& error) {
      Logger::err(str::format("VexaGraphicsPipeline: Failed to compile pipeline: ", error.what()));
    }
    // Threads waiting for this key must see it finish, whatever happened.
    inserted->pipeline = result.second;
    // The status is written after the pipeline, because waiting threads read the pipeline as soon
    // as the status is no longer VK_NOT_READY.
    inserted->status.exchange(result.first);
    return result.second;
  }

  // Another thread is compiling the same key. This one spins with a pause up to 999 times, then
  // yields its time slice and starts over. It gets null if that compile failed. The compiling
  // thread must not need a lock held by a waiter, and a waiter may hold m_lock.
  for (;;) {
    for (uint32_t i = 0; i < 999; i++) {
      if (entry->status.load() != VK_NOT_READY)
        return entry->pipeline;
      _mm_pause();
    }
    std::this_thread::yield();
  }
}

// The create info points straight into the key, so the key must stay alive and in place until the
// Vulkan call returns.
std::pair<VkResult, VkPipeline> VexaGraphicsPipeline::createPipeline(const VexaGraphicsPipelineCompleteKey& key) const {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  const VexaPipelineLayout* layout = m_bindings.getPipelineLayout(VexaLayoutKind::Complete);
  const VexaBindingMap& bindingMap = m_bindings.getBindingMap(VexaLayoutKind::Complete);
  const VexaBindingModel model = m_device->bindingModel();

  VexaShaderStageInfo stages(model == VexaBindingModel::DescriptorHeap, layout);
  const auto slots = stageSlots(m_shaders);
  for (uint32_t s = 0; s < slots.size(); s++) {
    const auto& [shader, stage] = slots[s];
    // The slot index also selects the stage's linkage, so it counts empty slots too: with vertex
    // and fragment only, the fragment shader still uses linkage 4.
    if (*shader)
      stages.addStage(stage, (*shader)->getCode(&bindingMap, &key.linkage.stages[s]), &key.specConstants.scInfo);
  }

  const bool discard = m_flags & VexaPipelineRasterizerDiscard;
  VkPipelineCreateFlags2 flags = bindingModelPipelineFlags(model);
  if (!discard) {
    // Bit 0 of feedbackLoop stands for the color attachments and bit 1 for depth-stencil. Neither
    // matters when nothing is rasterized.
    if (key.fragmentOutput.feedbackLoop & 0x1u)
      flags |= VK_PIPELINE_CREATE_2_COLOR_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
    if (key.fragmentOutput.feedbackLoop & 0x2u)
      flags |= VK_PIPELINE_CREATE_2_DEPTH_STENCIL_ATTACHMENT_FEEDBACK_LOOP_BIT_EXT;
  }
  VkPipelineCreateFlags2CreateInfo flagsInfo = {};
  flagsInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
  flagsInfo.flags = flags;
  flagsInfo.pNext = discard ? nullptr : &key.fragmentOutput.rtInfo;

  VkGraphicsPipelineCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  // The rendering info hangs behind the flags structure. When no flag is set, that structure is
  // skipped and the rendering info is chained directly, so it is not lost.
  info.pNext = flags ? static_cast<const void*>(&flagsInfo) : flagsInfo.pNext;
  info.stageCount = stages.getStageCount();
  info.pStages = stages.getStageInfos();
  info.pVertexInputState = &key.vertexInput.viInfo;
  info.pInputAssemblyState = &key.vertexInput.iaInfo;
  // Vulkan requires at least one control point in this structure, so zero means no tessellation
  // state is passed.
  info.pTessellationState = key.preRasterization.tsInfo.patchControlPoints ? &key.preRasterization.tsInfo : nullptr;
  info.pViewportState = discard ? nullptr : &key.preRasterization.vpInfo;
  info.pRasterizationState = &key.preRasterization.rsInfo;
  info.pMultisampleState = discard ? nullptr : &key.fragmentOutput.msInfo;
  info.pDepthStencilState = discard ? nullptr : &key.fragmentShader.dsInfo;
  info.pColorBlendState = discard ? nullptr : &key.fragmentOutput.cbInfo;
  info.pDynamicState = &key.dynamic.dyInfo;
  info.layout = layout->getPipelineLayout();
  info.basePipelineIndex = -1;

  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk->vkCreateGraphicsPipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  if (result != VK_SUCCESS) {
    Logger::err(str::format("VexaGraphicsPipeline: Failed to compile pipeline: ", result));
    return {result, VK_NULL_HANDLE};
  }
  return {VK_SUCCESS, pipeline};
}

// Uses are counted only on devices that track pipeline lifetime. The test is the same in
// releasePipeline, so calls have to come in pairs for the count to reach zero.
void VexaGraphicsPipeline::acquirePipeline() {
  if (!m_device->mustTrackPipelineLifetime())
    return;
  std::lock_guard lock(m_lock);
  m_useCount++;
}

void VexaGraphicsPipeline::releasePipeline() {
  if (!m_device->mustTrackPipelineLifetime())
    return;
  std::lock_guard lock(m_lock);
  // The count drops before the other tests, so it stays right even if there is nothing to release.
  // With the option forced on, base pipelines are kept, because no complete ones would replace
  // them.
  if (--m_useCount || m_basePipelines.empty() ||
      m_device->options().enableGraphicsPipelineLibrary == Tristate::True)
    return;
  // Nobody draws with this shader set any more: the linked pipelines and
  // the library uses they hold go. A state that is drawn again before its
  // complete pipeline exists links anew.
  m_instances.forEach([](VexaGraphicsPipelineInstance& instance) {
    // Instances without a base pipeline stay unmarked, so getPipelineHandle does not try to link
    // one for them. All handles are cleared before the pipelines are destroyed, so no instance is
    // left naming a destroyed one.
    if (instance.baseHandle.load()) {
      instance.baseReleased.store(1);
      instance.baseHandle.store(VK_NULL_HANDLE);
    }
  });
  destroyBasePipelines();
}

std::pair<uint32_t, uint32_t> VexaGraphicsPipeline::getBarrier(const VexaGraphicsPipelineStateInfo& state) const {
  // Vertex fetch is added to the barrier only when the state binds vertex buffers, since this is
  // the one part that depends on the state.
  if (!state.bindingCount)
    return {m_barrierStages, m_barrierAccess};
  return {m_barrierStages | VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, m_barrierAccess | VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT};
}

// Returns the first fault as text, or an empty string if there is none. createInstance logs the
// text, while validatePipelineState only checks whether it is empty.
std::string VexaGraphicsPipeline::findVertexInputFault(const VexaGraphicsPipelineStateInfo& state) const {
  uint32_t bound = 0;
  for (uint32_t i = 0; i < state.bindingCount; i++)
    bound |= 1u << state.bindings[i].binding();
  uint32_t locations = 0;
  for (uint32_t i = 0; i < state.attributeCount; i++) {
    const VexaVertexAttribute& attribute = state.attributes[i];
    if (locations & (1u << attribute.location()))
      return str::format("vertex attribute location ", attribute.location(), " appears twice");
    locations |= 1u << attribute.location();
    // Bindings 0 and 3 give the mask 0b1001, so an attribute that reads binding 1 is refused.
    if (!(bound & (1u << attribute.binding())))
      return str::format("vertex attribute ", attribute.location(), " reads binding ", attribute.binding(),
                         ", which the state does not have");
    if (!(m_device->adapter()->getFormatFeatures(attribute.format()).buffer & VK_FORMAT_FEATURE_VERTEX_BUFFER_BIT))
      return str::format("vertex attribute ", attribute.location(), " has format ", attribute.format(),
                         ", which vertex buffers do not support");
  }
  return std::string();
}

bool VexaGraphicsPipeline::validatePipelineState(const VexaGraphicsPipelineStateInfo& state, bool trusted) const {
  if (!state.isStructurallyValid(m_shaders.tcs != nullptr, m_shaders.tes != nullptr))
    return false;
  // A trusted state gets only the structural check. The rest compares the state with the shaders
  // and with what the device supports, as for a state that reaches the worker before any draw.
  if (trusted)
    return true;

  for (const auto& [shader, stage] : stageSlots(m_shaders)) {
    if (*shader && (*shader)->metadata().stage != uint32_t(stage))
      return false;
  }
  if (!findVertexInputFault(state).empty())
    return false;

  const VexaDeviceFeatures& features = m_device->features();
  // Mode 0 is the disabled mode and needs no extension. Underestimation needs a device property on
  // top of the extension.
  if (state.rs.conservativeMode()) {
    if (!features.extConservativeRasterization)
      return false;
    if (state.rs.conservativeMode() == VK_CONSERVATIVE_RASTERIZATION_MODE_UNDERESTIMATE_EXT &&
        !m_device->properties().extConservativeRasterization.primitiveUnderestimation)
      return false;
  }

  const VexaAdapter& adapter = *m_device->adapter();
  // Formats are tested only for attachments that are present, against the features for optimal
  // tiling.
  if (state.rtFormats.bits & VexaAttachmentFormats::Depth::Mask) {
    if (!(adapter.getFormatFeatures(state.rtFormats.depthFormat()).optimal &
          VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT))
      return false;
  }
  for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
    if (state.rtFormats.colorCode(i) &&
        !(adapter.getFormatFeatures(state.rtFormats.colorFormat(i)).optimal & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
      return false;
  }
  for (uint32_t id = 0; id < VexaGraphicsPipelineStateInfo::SpecConstantCount; id++) {
    // Constants that no shader reads must be zero. With a mask of 0b101, a nonzero constant 1
    // makes the state invalid.
    if (state.specConstants[id] && !(m_specConstantMask & (1u << id)))
      return false;
  }
  return true;
}

void VexaGraphicsPipeline::logPipelineState(LogLevel level, const VexaGraphicsPipelineStateInfo& state) const {
  Logger::log(level, formatPipelineState(m_shaders, state));
}

}  // namespace vexa
