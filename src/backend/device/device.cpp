/*
 * Builds the backend's services from a device setup and routes calls to them, mostly to the
 * pipeline manager, sampler pool, memory allocator or submission queue. A command list goes round:
 * createCommandList takes one from the ring or makes it, submitCommandList merges its counters and
 * queues it, and recycleCommandList puts it back once it is reset. Presents pass through the same
 * submission queue as command lists. Outside process exit, destruction drains the queue and the
 * GPU, then stops the pipeline compiler threads, and only then lets the members go.
 */
#include "backend/device/device.h"

#include "backend/device/gpu_timeout.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/submit/builtin_latency_tracker.h"
#include "backend/submit/reflex_latency_tracker.h"
#include "util/env.h"
#include "util/log.h"

namespace vexa {

namespace {

// All three R32 formats must read as typed storage without a declared
// format for shaders to skip declaring it.
bool hasStorageReadWithoutFormat(const VexaAdapter& adapter) {
  for (VkFormat format : {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_SINT}) {
    if (!(adapter.getFormatFeatures(format).optimal & VK_FORMAT_FEATURE_2_STORAGE_READ_WITHOUT_FORMAT_BIT))
      return false;
  }
  return true;
}

// The cache stays off when asked to ("0" exactly) and while shaders are
// dumped, so every dumped shader is really compiled.
bool wantsShaderCache() {
  return env::getEnvVar("VEXA_SHADER_CACHE") != "0" && env::getEnvVar("VEXA_SHADER_DUMP_PATH").empty();
}

const char* bindingModelName(VexaBindingModel model) {
  switch (model) {
    case VexaBindingModel::DescriptorHeap:
      return "Descriptor heap";
    case VexaBindingModel::DescriptorBuffer:
      return "Descriptor buffer";
    case VexaBindingModel::Legacy:
      break;
  }
  return "Legacy";
}

}  // namespace

// Members are initialised in the order the class declares them, and later ones read earlier ones:
// the hints need features, properties and options, and the objects need the hints and the kernel
// device. Moving a declaration in the header can make an initialiser read a member that is not set
// yet. Destruction runs the other way, so the submission queue goes before the objects.
VexaDevice::VexaDevice(VexaDeviceSetup setup)
    : m_options(setup.adapter->instance()->options()),
      m_instance(setup.adapter->instance()),
      m_adapter(setup.adapter),
      m_vkd(setup.vkd),
      m_kernelDevice(m_adapter->kernelAdapter()),
      m_debugFlags(m_instance->debugFlags()),
      m_queues(setup.queues),
      m_features(setup.capabilities->featuresEnabled()),
      m_properties(setup.capabilities->properties()),
      m_hints({getDeviceHints(m_features, m_properties, m_options).bits | setup.testHints}),
      m_resourceInfo(VexaResourceDeviceInfo::fromSetup(setup, m_options, m_debugFlags)),
      m_objects(this,
                VexaMemoryDeviceInfo::fromSetup(setup, m_options, m_debugFlags, m_hints.bits,
                                                m_kernelDevice.handle()),
                VexaSamplerDeviceInfo::fromSetup(setup, [this](const VexaBufferCreateInfo& info,
                                                               VkMemoryPropertyFlags flags) {
                  return createBuffer(info, flags);
                })),
      m_adjustComputeShader(std::move(setup.adjustComputeShader)),
      m_hangTracker(this),
      m_statistics(setup.waitClock),
      m_submissionQueue(this, setup.queueCallback,
                        vexaGpuTimeoutNs(setup.gpuTimeoutNs, m_properties.core.properties.deviceType)) {
  // By now the hints and the device objects have been built from the unadjusted features. The
  // change reaches what reads m_features later, such as bindingModel() and the shader options,
  // which are assigned in the body for that reason.
  if (setup.adjustFeatures)
    setup.adjustFeatures(m_features);
  m_shaderOptions = getShaderOptions(m_features, m_properties, m_options, hasStorageReadWithoutFormat(*m_adapter));
  if (wantsShaderCache())
    m_shaderCache = VexaShaderCache::getInstance();
  Logger::info(str::format("Binding model: ", bindingModelName(bindingModel())));
}

VexaDevice::~VexaDevice() {
  // At process exit other threads may be gone mid-work: waiting for them or
  // the GPU could hang, and freeing memory is all that matters then.
  if (!env::isDllShutdownInProgress()) {
    // Both calls need the members whole, so they run here and not in member destructors. Submitted
    // work may still use device objects until the wait returns.
    waitForIdle();
    stopPipelineWorkers();
  }
}

VexaBindingModel VexaDevice::bindingModel() const {
  return selectBindingModel(m_features);
}

bool VexaDevice::isUnifiedMemoryArchitecture() const {
  return m_adapter->isUnifiedMemoryArchitecture();
}

bool VexaDevice::canUseGraphicsPipelineLibrary() const {
  // A library is compiled before its partner stages are known. Without independent interpolation
  // decorations the fragment side would have to match the stage before it, which it cannot know at
  // that point. The option can only veto: True does not force libraries onto a device that lacks
  // them.
  return m_features.extGraphicsPipelineLibrary.graphicsPipelineLibrary &&
         m_properties.extGraphicsPipelineLibrary.graphicsPipelineLibraryIndependentInterpolationDecoration &&
         m_options.enableGraphicsPipelineLibrary != Tristate::False;
}

bool VexaDevice::supportsSampleLocations(VkSampleCountFlags sampleCounts) const {
  // The mask test fails when a requested count is not among the supported ones. With 4 and 8
  // samples supported (mask 12), a request for 2 and 4 (mask 6) leaves bit 2 over and yields
  // false.
  return m_features.extSampleLocations &&
         m_features.extExtendedDynamicState3.extendedDynamicState3SampleLocationsEnable &&
         m_properties.extSampleLocations.variableSampleLocations &&
         (sampleCounts & ~m_properties.extSampleLocations.sampleLocationSampleCounts) == 0;
}

bool VexaDevice::mustTrackPipelineLifetime() const {
  // Tracking matters only with pipeline libraries, so even True yields false without them. Auto
  // differs from True on one driver, RADV, where it leaves tracking off.
  switch (m_options.trackPipelineLifetime) {
    case Tristate::True:
      return canUseGraphicsPipelineLibrary();
    case Tristate::Auto:
      return canUseGraphicsPipelineLibrary() && m_properties.vk12.driverID != VK_DRIVER_ID_MESA_RADV;
    case Tristate::False:
      break;
  }
  return false;
}

VkExtent3D VexaDevice::getMaxFramebufferSize() const {
  const VkPhysicalDeviceLimits& limits = m_properties.core.properties.limits;
  return {limits.maxFramebufferWidth, limits.maxFramebufferHeight, limits.maxFramebufferLayers};
}

VkPipelineStageFlags VexaDevice::getShaderPipelineStages() const {
  VkPipelineStageFlags stages = VK_PIPELINE_STAGE_VERTEX_SHADER_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT |
                                VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT;
  // Vulkan forbids naming the tessellation and geometry stages in a barrier when their features
  // are off, so these bits depend on the enabled features.
  if (m_features.core.features.tessellationShader)
    stages |= VK_PIPELINE_STAGE_TESSELLATION_CONTROL_SHADER_BIT | VK_PIPELINE_STAGE_TESSELLATION_EVALUATION_SHADER_BIT;
  if (m_features.core.features.geometryShader)
    stages |= VK_PIPELINE_STAGE_GEOMETRY_SHADER_BIT;
  return stages;
}

Rc<VexaSampler> VexaDevice::createSampler(const VexaSamplerKey& key) {
  return m_objects.samplerPool.createSampler(key);
}

Rc<VexaCommandList> VexaDevice::createCommandList() {
  if (Rc<VexaCommandList> list = m_commandListRing.take())
    return list;
  return new VexaCommandList(this);
}

void VexaDevice::recycleCommandList(const Rc<VexaCommandList>& list) {
  m_commandListRing.put(list);
}

Rc<VexaLatencyTracker> VexaDevice::createLatencyTracker(const Rc<Presenter>& presenter) {
  const bool lowLatency = m_features.nvLowLatency2;
  // Auto paces only where the driver offers low-latency support, through the driver's own tracker.
  // True takes the built-in tracker on every device and merely tells it whether that support
  // exists. A null result means no pacing.
  switch (m_options.latencySleep) {
    case Tristate::False:
      return nullptr;
    case Tristate::Auto:
      return lowLatency ? Rc<VexaLatencyTracker>(new VexaReflexLatencyTrackerNv(presenter)) : nullptr;
    case Tristate::True:
      break;
  }
  return new VexaBuiltInLatencyTracker(Rc<Presenter>(presenter), m_options.latencyTolerance, lowLatency);
}

Rc<VexaFence> VexaDevice::createFence(const VexaFenceCreateInfo& info) {
  return new VexaFence(this, info);
}

// The counters merge before the hand-over: once queued, the finish thread
// may reset the list at any moment.
void VexaDevice::submitCommandList(const Rc<VexaCommandList>& list, const Rc<VexaLatencyTracker>& latencyTracker,
                                   uint64_t frameId, VexaSubmitStatus* status) {
  m_statistics.merge(list->statCounters());
  // The temporary gives the queue a reference of its own, so the caller may drop its list as soon
  // as this returns.
  m_submissionQueue.submit(Rc<VexaCommandList>(list), VexaLatencyInfo{latencyTracker, frameId}, status);
}

void VexaDevice::presentImage(const Rc<Presenter>& presenter, const Rc<VexaLatencyTracker>& latencyTracker,
                              uint64_t frameId, uint32_t regionCount, const VkRectLayerKHR* regions,
                              VexaSubmitStatus* status) {
  m_statistics.addPresent();
  VexaPresentInfo present;
  present.presenter = presenter;
  present.frameId = frameId;
  // The regions are copied into the present record, so the caller's array need not outlive this
  // call. With a count of 0 the pointer is not read.
  for (uint32_t i = 0; i < regionCount; i++)
    present.regions.push_back(regions[i]);
  m_submissionQueue.present(std::move(present), VexaLatencyInfo{latencyTracker, frameId}, status);
}

VkResult VexaDevice::waitForSubmission(VexaSubmitStatus* status) {
  // A status that is already decided skips the queue. The result is loaded again afterwards
  // because the wait is what changes it.
  if (status->result.load() == VK_NOT_READY)
    m_submissionQueue.synchronizeSubmission(status);
  return status->result.load();
}

void VexaDevice::waitForFence(sync::Fence& fence, uint64_t value) {
  // The test uses >= because the fence value can have moved past the target: a wait for 5 is over
  // when the fence reads 7.
  m_statistics.timedWait([&] { return fence.value() >= value; }, [&] { fence.wait(value); });
}

void VexaDevice::waitForIdle() {
  // The queue is drained first so that work still pending on the CPU side reaches the GPU before
  // the wait. The lock is then needed because vkDeviceWaitIdle requires that no other thread uses
  // the device's queues meanwhile. A failure is only logged, so the unlock below is reached on
  // either result.
  m_submissionQueue.synchronize();
  m_submissionQueue.lockDeviceQueue();
  if (m_vkd->vkDeviceWaitIdle(m_vkd->device()) != VK_SUCCESS)
    Logger::err("VexaDevice: waitForIdle: Operation failed");
  m_submissionQueue.unlockDeviceQueue();
}

void VexaDevice::stopPipelineWorkers() {
  m_objects.pipelineManager.stopWorkerThreads();
}

VexaStatCounterSet VexaDevice::getStatCounters() {
  const VexaPipelineManager& pipelines = m_objects.pipelineManager;
  const VexaPipelineCount counts = pipelines.getStats();

  VexaStatCounterSet snapshot;
  snapshot.set(VexaStatCounter::GraphicsPipelines, counts.numGraphicsPipelines);
  snapshot.set(VexaStatCounter::GraphicsLibraries, counts.numGraphicsShaders);
  snapshot.set(VexaStatCounter::ComputePipelines, counts.numComputeShaders);
  // The finished count is loaded before the total, so jobs that finish between the two loads are
  // not set against an older total.
  snapshot.set(VexaStatCounter::CompileJobsDone, pipelines.getWorkers().tasksCompleted.load());
  snapshot.set(VexaStatCounter::CompileJobsQueued, pipelines.getWorkers().tasksTotal.load());
  snapshot.set(VexaStatCounter::GpuIdleMicroseconds, m_submissionQueue.gpuIdleMicroseconds());
  // Figures kept by other services are set first, and the device's own counters are added to that
  // snapshot last.
  m_statistics.addTo(snapshot);
  return snapshot;
}

uint32_t VexaDevice::getPresentCount() {
  // The cast keeps the low 32 bits, so the reported count wraps to 0 after 4294967295.
  return uint32_t(m_statistics.get(VexaStatCounter::QueuePresents));
}

VexaMemoryStats VexaDevice::getMemoryHeapStats(uint32_t heap) const {
  return m_objects.memoryAllocator.getHeapStats(heap);
}

VexaAllocationCacheStats VexaDevice::getMemoryAllocationStats(VexaAllocationStats& stats) {
  m_objects.memoryAllocator.getMemoryStats(stats);
  return m_objects.memoryAllocator.takeAllocationCounters();
}

std::unique_ptr<VexaAllocationCache> VexaDevice::createAllocationCache(VkBufferUsageFlags usage,
                                                                       VkMemoryPropertyFlags properties) {
  return m_objects.memoryAllocator.createAllocationCache(usage, properties);
}

const VexaPipelineLayout* VexaDevice::createBuiltInPipelineLayout(uint8_t flags, VkShaderStageFlags stages,
                                                                 uint32_t pushDataSize, uint32_t bindingCount,
                                                                 const uint32_t* bindings) {
  VexaPipelineManager& manager = m_objects.pipelineManager;
  VexaPipelineLayoutKey key;
  key.type = VexaPipelineLayoutType::BuiltIn;
  key.flags = flags;
  // Without push data the key names no block. Otherwise the size is rounded up to the multiple of
  // 4 that Vulkan demands: 6 becomes (6 + 3) & ~3 = 8, while 8 stays 8.
  if (pushDataSize) {
    key.stageMask = uint8_t(stages);
    const uint32_t block = VexaBindingLayout::getPushDataBlockIndex(stages);
    key.blockMask = uint8_t(1u << block);
    key.blocks[block] = {uint16_t(stages), 4, 0, uint16_t((pushDataSize + 3u) & ~3u), 0};
  }
  if (bindingCount) {
    VexaDescriptorSetLayoutKey setKey;
    for (uint32_t i = 0; i < bindingCount; i++) {
      setKey.add(bindings[i]);
      // The layout's stages are the union of the push-data stages and those of each binding. A
      // binding of 0x00012006 has type 6, stage bits 0x20 (compute) and count 1, so it adds 0x20
      // to the mask. The graphics and compute stage bits fit in the 8 bits kept here.
      key.stageMask |= uint8_t(VexaDescriptorSetLayoutKey::entryStages(bindings[i]));
    }
    key.setCount = 1;
    key.setLayouts[0] = manager.createDescriptorSetLayout(setKey);
  }
  return manager.createPipelineLayout(key);
}

void VexaDevice::registerShader(const Rc<VexaShader>& shader) {
  m_objects.pipelineManager.registerShader(shader);
}

void VexaDevice::requestCompileShader(const Rc<VexaShader>& shader) {
  m_objects.pipelineManager.requestCompileShader(shader);
}

Rc<VexaIrShader> VexaDevice::createIrShader(const std::string& key, const VexaIrShaderCreateInfo& info,
                                            Rc<VexaIrShaderConverter> converter) {
  if (!converter)
    return m_shaderCache ? m_shaderCache->lookupShader(key, info) : nullptr;
  // With a converter the cache is not looked up, and the key goes unused; the new shader takes
  // over the converter. A caller that wants a cached shader has to ask without one.
  Rc<VexaIrShader> shader = new VexaIrShader(info, std::move(converter));
  if (m_shaderCache)
    m_shaderCache->addShader(shader);
  return shader;
}

VkPipeline VexaDevice::createBuiltInComputePipeline(const VexaPipelineLayout* layout,
                                                    const VexaBuiltInShaderCode& shader,
                                                    VkPipelineShaderStageCreateFlags stageFlags) {
  // The namespace is spelled out because this method hides the free function of the same name.
  if (!m_adjustComputeShader)
    return vexa::createBuiltInComputePipeline(*m_vkd, bindingModel(), layout, shader, stageFlags);
  // The adjusted code points into this vector, which therefore has to live until the pipeline is
  // created. The size is in bytes: 10 words give 40.
  const std::vector<uint32_t> words = m_adjustComputeShader(shader);
  VexaBuiltInShaderCode adjusted = shader;
  adjusted.size = uint32_t(words.size() * sizeof(uint32_t));
  adjusted.code = words.data();
  return vexa::createBuiltInComputePipeline(*m_vkd, bindingModel(), layout, adjusted, stageFlags);
}

VkPipeline VexaDevice::createBuiltInGraphicsPipeline(const VexaPipelineLayout* layout,
                                                     const VexaBuiltInGraphicsPipelineState& state) {
  return vexa::createBuiltInGraphicsPipeline(*m_vkd, bindingModel(), layout, state);
}

}  // namespace vexa
