#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/device/adapter.h"
#include "backend/device/builtin_pipelines.h"
#include "backend/device/command_list_ring.h"
#include "backend/device/device_hints.h"
#include "backend/device/device_objects.h"
#include "backend/device/device_statistics.h"
#include "backend/device/instance.h"
#include "backend/device/options.h"
#include "backend/device/shader_options.h"
#include "backend/memory/buffer.h"
#include "backend/memory/image.h"
#include "backend/memory/resource_device_info.h"
#include "backend/memory/sparse_page_pool.h"
#include "backend/present/presenter.h"
#include "backend/shaders/ir_shader.h"
#include "backend/shaders/shader.h"
#include "backend/shaders/shader_cache.h"
#include "backend/submit/event.h"
#include "backend/submit/fence.h"
#include "backend/submit/hang_tracker.h"
#include "backend/submit/latency_tracker.h"
#include "backend/submit/query.h"
#include "backend/submit/submission_queue.h"
#include "util/rc.h"
#include "util/signal.h"

namespace vexa {

// The logical Vulkan device of one adapter and the owner of every
// device-wide service of the backend. The adapter creates it; everything
// built for the device holds a reference, so the device goes last. The
// copied records (options, features, properties, debug flags, hints,
// shader options) never change after construction and are read without
// locks from every thread.
class alignas(64) VexaDevice : public RcObject {
public:
  // Takes over the Vulkan device of `setup` and builds the services in
  // order; throws VexaError when one of them fails, after destroying those
  // already built.
  explicit VexaDevice(VexaDeviceSetup setup);
  ~VexaDevice();

  VexaDevice(const VexaDevice&) = delete;
  VexaDevice& operator=(const VexaDevice&) = delete;

  const VexaOptions& options() const { return m_options; }
  const Rc<VexaInstance>& instance() const { return m_instance; }
  const Rc<VexaAdapter>& adapter() const { return m_adapter; }
  const Rc<VexaDeviceFunctions>& vkd() const { return m_vkd; }
  VkDevice handle() const { return m_vkd->device(); }
  uint32_t kernelDevice() const { return m_kernelDevice.handle(); }
  uint32_t debugFlags() const { return m_debugFlags; }
  const VexaDeviceQueueSet& queues() const { return m_queues; }
  const VexaDeviceFeatures& features() const { return m_features; }
  const VexaDeviceProperties& properties() const { return m_properties; }
  const VexaShaderOptions& shaderOptions() const { return m_shaderOptions; }
  VexaDeviceHints hints() const { return m_hints; }
  // What buffers and images read of the device when they are made.
  const VexaResourceDeviceInfo& resourceInfo() const { return m_resourceInfo; }
  VexaBindingModel bindingModel() const;
  VexaDeviceObjects& objects() { return m_objects; }
  VexaDeviceStatistics& statistics() { return m_statistics; }
  VexaHangTracker& hangTracker() { return m_hangTracker; }

  bool isUnifiedMemoryArchitecture() const;
  bool canUseGraphicsPipelineLibrary() const;
  bool supportsSampleLocations(VkSampleCountFlags sampleCounts) const;
  bool mustTrackPipelineLifetime() const;
  VkExtent3D getMaxFramebufferSize() const;
  VkPipelineStageFlags getShaderPipelineStages() const;

  // Built-in operation objects, each made on first use.
  VexaMetaBlitObjects& getMetaBlitObjects() { return m_objects.blitObjects.get(this); }
  VexaMetaClearObjects& getMetaClearObjects() { return m_objects.clearObjects.get(this); }
  VexaMetaCopyObjects& getMetaCopyObjects() { return m_objects.copyObjects.get(this); }
  VexaMetaMipGenerator& getMetaMipGenerator() { return m_objects.mipGenerator.get(this); }
  VexaMetaResolveObjects& getMetaResolveObjects() { return m_objects.resolveObjects.get(this); }

  // Resources on the device's memory allocator. Each throws VexaError when
  // no memory is found or Vulkan refuses the object, leaving nothing behind.
  Rc<VexaBuffer> createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags);
  // Wraps a Vulkan buffer and memory that the caller keeps owning.
  Rc<VexaBuffer> importBuffer(const VexaBufferCreateInfo& info, const VexaBufferImportInfo& import,
                              VkMemoryPropertyFlags memoryFlags);
  Rc<VexaImage> createImage(const VexaImageCreateInfo& info, VkMemoryPropertyFlags memoryFlags);
  // Wraps an image the caller owns, such as a swap-chain image, in the
  // create info's initialLayout.
  Rc<VexaImage> importImage(const VexaImageCreateInfo& info, VkImage image);

  // The shared sampler of the key; the default sampler once all 2048 are
  // in use. Throws VexaError when the driver refuses a new sampler.
  Rc<VexaSampler> createSampler(const VexaSamplerKey& key);

  // An empty pool of sparse pages on the device's memory allocator.
  Rc<VexaSparsePagePool> createSparsePagePool();

  // A reset command list: a recycled one when one waits, else a new one.
  Rc<VexaCommandList> createCommandList();

  // Called by the finish thread with a list it has reset.
  void recycleCommandList(const Rc<VexaCommandList>& list);

  // A number no recording of any command list of the device had before,
  // for the objects that every context shares (the samplers) to tell which
  // recording tracked them last. Any thread.
  uint64_t nextRecordingNumber() noexcept { return m_recordingNumbers.fetch_add(1, std::memory_order_relaxed) + 1; }

  // Throws VexaError when the semaphore cannot be created.
  Rc<VexaFence> createFence(const VexaFenceCreateInfo& info);

  // A client event and a client query; the context records the GPU side.
  Rc<VexaEvent> createGpuEvent();
  Rc<VexaQuery> createGpuQuery(VkQueryType type, VkQueryControlFlags flags, uint32_t index);

  // One pooled query; null for a type the pool does not know, or when the
  // driver refused a new query pool.
  Rc<VexaGpuQuery> allocGpuQuery(VkQueryType type);

  // Null when no pacing is wanted (vexa.latencySleep).
  Rc<VexaLatencyTracker> createLatencyTracker(const Rc<Presenter>& presenter);

  void submitCommandList(const Rc<VexaCommandList>& list, const Rc<VexaLatencyTracker>& latencyTracker,
                         uint64_t frameId, VexaSubmitStatus* status);

  void presentImage(const Rc<Presenter>& presenter, const Rc<VexaLatencyTracker>& latencyTracker, uint64_t frameId,
                    uint32_t regionCount, const VkRectLayerKHR* regions, VexaSubmitStatus* status);

  // VK_SUCCESS until a submission or present failed; VK_ERROR_DEVICE_LOST
  // stays for good.
  VkResult getSubmissionStatus() const { return m_submissionQueue.lastError(); }

  // Blocks while the status reads VK_NOT_READY; returns its result.
  VkResult waitForSubmission(VexaSubmitStatus* status);

  void waitForFence(sync::Fence& fence, uint64_t value);

  // Blocks while GPU uses of `access` or a stronger kind remain (Read: any
  // use; Write: writes). Game thread, for reads and writes of the Glide
  // buffers.
  void waitForResource(const VexaPagedResource& resource, VexaAccess access);

  // Drains the submission queue and waits for the GPU; a failure is logged
  // and otherwise ignored.
  void waitForIdle();

  // Whether submitted work has not finished yet; any thread may ask.
  bool hasWorkInFlight() { return m_submissionQueue.busy(); }

  // Ends the pipeline compiler threads, each once its compile under way is
  // done; the compiles still queued wait, and the next one queued starts
  // the threads again.
  void stopPipelineWorkers();

  VexaStatCounterSet getStatCounters();

  // Adds to the device's own counters (wrapping, so a set holding
  // subtractions lowers them) under the statistics lock.
  void mergeStatCounters(const VexaStatCounterSet& counters) { m_statistics.merge(counters); }
  // One counter at a time, for the command-stream thread.
  void addStatCtr(VexaStatCounter counter, uint64_t value) { m_statistics.add(counter, value); }
  uint32_t getPresentCount();

  VexaMemoryStats getMemoryHeapStats(uint32_t heap) const;

  // Fills `stats` with the allocator's detailed figures and returns its
  // allocation counters, which reading resets.
  VexaAllocationCacheStats getMemoryAllocationStats(VexaAllocationStats& stats);

  // A cache of small mapped buffer allocations for one caller's use.
  std::unique_ptr<VexaAllocationCache> createAllocationCache(VkBufferUsageFlags usage,
                                                             VkMemoryPropertyFlags properties);

  // Equal requests share one layout, owned by the pipeline manager. A
  // binding is the descriptor type in bits 0-7, stages in 8-15, count in
  // 16-31; flag bit 0 adds the global sampler set.
  const VexaPipelineLayout* createBuiltInPipelineLayout(uint8_t flags, VkShaderStageFlags stages,
                                                        uint32_t pushDataSize, uint32_t bindingCount,
                                                        const uint32_t* bindings);

  // Queue a pipeline library of the shader: registering at high priority,
  // once per shader; a compile request at normal priority.
  void registerShader(const Rc<VexaShader>& shader);
  void requestCompileShader(const Rc<VexaShader>& shader);

  // Without a converter the shader can only come from the shader cache (or
  // is null); a new shader is handed to the cache for writing.
  Rc<VexaIrShader> createIrShader(const std::string& key, const VexaIrShaderCreateInfo& info,
                                  Rc<VexaIrShaderConverter> converter);

  VkPipeline createBuiltInComputePipeline(const VexaPipelineLayout* layout, const VexaBuiltInShaderCode& shader,
                                          VkPipelineShaderStageCreateFlags stageFlags);
  VkPipeline createBuiltInGraphicsPipeline(const VexaPipelineLayout* layout,
                                           const VexaBuiltInGraphicsPipelineState& state);

private:
  VexaOptions m_options;
  Rc<VexaInstance> m_instance;
  Rc<VexaAdapter> m_adapter;
  Rc<VexaDeviceFunctions> m_vkd;
  // Outlives the memory allocator, whose shared images it opened.
  VexaKernelDevice m_kernelDevice;
  uint32_t m_debugFlags;
  VexaDeviceQueueSet m_queues;
  VexaDeviceFeatures m_features;
  VexaDeviceProperties m_properties;
  VexaShaderOptions m_shaderOptions;
  VexaDeviceHints m_hints;
  VexaResourceDeviceInfo m_resourceInfo;
  VexaDeviceObjects m_objects;
  std::atomic<uint64_t> m_recordingNumbers = 0;
  // Tests only (VexaDeviceSetup::adjustComputeShader).
  std::function<std::vector<uint32_t>(const VexaBuiltInShaderCode&)> m_adjustComputeShader;
  VexaHangTracker m_hangTracker;
  VexaDeviceStatistics m_statistics;
  VexaCommandListRing m_commandListRing;
  VexaSubmissionQueue m_submissionQueue;
  Rc<VexaShaderCache> m_shaderCache;
};

}  // namespace vexa
