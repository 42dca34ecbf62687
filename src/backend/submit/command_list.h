#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/memory/descriptor_set_pool.h"
#include "backend/memory/paged_resource.h"
#include "backend/memory/resource_descriptor_heap.h"
#include "backend/memory/sampler.h"
#include "backend/memory/signal_tracker.h"
#include "backend/memory/sparse_bind_batch.h"
#include "backend/memory/stat_counters.h"
#include "backend/memory/tracked_object_list.h"
#include "backend/memory/tracking_ref.h"
#include "backend/present/presenter.h"
#include "backend/submit/command_buffer_kind.h"
#include "backend/submit/command_pool.h"
#include "backend/submit/command_submission.h"
#include "backend/submit/descriptor_info.h"
#include "backend/submit/fence.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/small_vector.h"

namespace vexa {

class VexaDevice;
class VexaHangTracker;
struct VexaDeviceQueue;

// One submission batch: its command buffers by kind, null where a kind has
// none. A later batch runs after everything before it.
struct VexaCommandBatch {
  // The Graphics buffer holds commands and must be submitted.
  bool execCommands = false;
  // The transfer queue waits for this batch's graphics work.
  bool syncTransferQueue = false;
  // The batch starts with the sparse binds at `sparseIndex`.
  bool sparseBind = false;
  uint32_t sparseIndex = 0;
  std::array<VkCommandBuffer, VexaCmdBufferCount> cmdBuffers = {};
};

// The submission queue's two timeline semaphores and the values last
// signalled on them, graphics first.
struct VexaTimelineSemaphores {
  VkSemaphore graphics = VK_NULL_HANDLE;
  VkSemaphore transfer = VK_NULL_HANDLE;
};

struct VexaTimelineValues {
  uint64_t graphics = 0;
  uint64_t transfer = 0;
};

// The complete GPU work of one submission: command buffers of the five
// kinds in one or more batches, everything the work uses (kept alive and
// counted busy until it completes), the CPU signals and fences raised when
// it completes. Recorded on "vexa-cs", submitted on "vexa-submit", reset on
// "vexa-queue" and then reused through the device's ring.
class VexaCommandList : public RcObject {
public:
  explicit VexaCommandList(VexaDevice* device);
  ~VexaCommandList();

  VexaCommandList(const VexaCommandList&) = delete;
  VexaCommandList& operator=(const VexaCommandList&) = delete;

  // Starts a batch with a fresh Graphics buffer. `trackingId` is the list's
  // sequence number: resource uses are tracked once per number.
  void beginRecording(uint64_t trackingId);

  // The kind's buffer of the current batch for recording, allocated on
  // first use; writing into Graphics marks the batch for execution.
  VkCommandBuffer getCmdBuffer(VexaCmdBuffer kind) {
    if (kind == VexaCmdBuffer::Graphics)
      m_cmd.execCommands = true;
    VkCommandBuffer& buffer = m_cmd.cmdBuffers[uint32_t(kind)];
    if (!buffer)
      buffer = allocateCommandBuffer(kind);
    return buffer;
  }

  VkCommandBuffer allocateCommandBuffer(VexaCmdBuffer kind);

  // The kind's buffer of the current batch without allocating one.
  VkCommandBuffer currentCmdBuffer(VexaCmdBuffer kind) const { return m_cmd.cmdBuffers[uint32_t(kind)]; }

  // The batch moved resources: the transfer queue waits for its graphics
  // work before it touches them.
  void setSyncTransferQueue() { m_cmd.syncTransferQueue = true; }

  // A new submission batch of the same list tracks its uses under a number
  // of its own.
  void setTrackingId(uint64_t trackingId) { m_trackingId = trackingId; }
  uint64_t trackingId() const { return m_trackingId; }

  // Ends the current batch and starts another: later commands run after
  // everything recorded before, in a separate vkQueueSubmit2.
  void nextSubmissionBatch();

  // Ends recording: closes every buffer and counts the batches.
  void finalizeSubmission();

  // Submits the batches in order on "vexa-submit", advancing the timeline
  // values it signals. Returns the first failure; the remaining batches are
  // then not submitted.
  VkResult submit(const VexaTimelineSemaphores& semaphores, VexaTimelineValues& timelines, uint64_t presentId);

  // After a failed submission, once the device is idle: raises from the
  // host the timeline values and fence values the submission would have
  // signalled, so work waiting on them does not hang.
  void signalFromHost(const VexaTimelineSemaphores& semaphores, const VexaTimelineValues& timelines);

  // Releases what the finished submission used; the signals are raised by
  // `notifySignals` before. Throws VexaError when a pool cannot be reset.
  void reset();

  // Drops every tracked use and reference; the completion thread calls it
  // before it raises the signals.
  void releaseObjects() { m_objectTracker.clear(); }
  void notifySignals() { m_signalTracker.notify(); }

  // Rendering into a secondary buffer: recording operations write into it
  // until it is ended.
  void beginSecondaryCommandBuffer(VkCommandBufferInheritanceInfo inheritance);
  VkCommandBuffer endSecondaryCommandBuffer();
  void executeCommands(uint32_t count, const VkCommandBuffer* buffers);

  void trackResource(VexaPagedResource* resource, VexaAccess access) {
    resource->trackUse(m_objectTracker, m_recordingNumber, m_trackingId, access);
  }

  // Keeps a sampler the recorded work samples through off its pool's
  // reuse list until the submission completes: the pool would otherwise
  // hand its slot, and the descriptor there, to another key meanwhile.
  // Once per list, so binding it again costs a compare.
  void trackSampler(VexaSampler* sampler) {
    if (!sampler->markTracked(m_recordingNumber))
      return;
    sampler->incRef();
    m_objectTracker.append<VexaObjectRef<VexaSampler>>(sampler);
  }

  // Keeps an object alive until the submission completes.
  template <typename T>
  void trackObject(const Rc<T>& object) {
    if (!object)
      return;
    object->incRef();
    m_objectTracker.append<VexaObjectRef<T>>(object.ptr());
  }

  // Keeps a use the caller added until the submission completes; the
  // `Ref` entry gives it back.
  template <typename Ref, typename... Args>
  void trackUse(Args&&... args) {
    m_objectTracker.append<Ref>(std::forward<Args>(args)...);
  }

  void queueSignal(const Rc<sync::Signal>& signal, uint64_t value) { m_signalTracker.add(signal, value); }

  // The swap-chain semaphores of a present: the first submission waits for
  // `acquire`, the last signals `present`.
  void setWsiSemaphores(const PresenterSync& sync) { m_wsiSemaphores = sync; }

  // `submit` waits on the CPU until the signal reaches the value.
  void setSubmitWaitSignal(const Rc<sync::Signal>& signal, uint64_t value) {
    m_submitWaitSignal = signal;
    m_submitWaitValue = value;
  }

  void waitFence(const Rc<VexaFence>& fence, uint64_t value) { m_waitFences.push_back({fence, value}); }
  void signalFence(const Rc<VexaFence>& fence, uint64_t value) { m_signalFences.push_back({fence, value}); }

  // The sparse binds that run before the current batch's work; made on
  // first request.
  VexaSparseBindBatch& getSparseBindBatch();

  // Legacy model: the context's set pool the list takes sets from. The list
  // holds it until its reset, where the pools it used are recycled.
  void setDescriptorPool(const Rc<VexaDescriptorSetPool>& pool) { m_descriptorPool = pool; }

  // Makes the descriptors and push data of a draw or dispatch visible to
  // the layout's shaders, in the kind's buffer, in the device's binding
  // model. Does not mark the buffer for execution: the draw that follows
  // does. Returns false, having recorded and written nothing, when the
  // set needs a range in another descriptor buffer while a secondary
  // buffer is recorded: the caller ends the secondary and binds again.
  bool bindResources(VexaCmdBuffer kind, const VexaPipelineLayout* layout, uint32_t descriptorCount,
                     const VexaDescriptorInfo* descriptors, uint32_t pushDataSize, const void* pushData);

  // Buffer and heap models: the context's descriptor memory, which the list
  // writes sets into from its current range on. The list holds the heap
  // and a use of its current range until finalizeSubmission.
  void setResourceDescriptorHeap(Rc<VexaResourceDescriptorHeap<VexaDevice>> heap);

  // Moves to a fresh range of the heap, counting the bytes used of the
  // last one, and rebinds what changes with the buffer. Returns false, with
  // no range current, when the new range lies in another buffer while a
  // secondary buffer is recorded, where nothing could rebind it.
  bool nextResourceDescriptorRange();

  // The bound heaps of the primary buffers may have been lost: the next
  // heap-model binding, or commitDescriptorHeaps, binds them again.
  void setDescriptorHeapsDirty() { m_descriptorHeapsDirty = true; }
  bool descriptorHeapsDirty() const { return m_descriptorHeapsDirty; }
  void commitDescriptorHeaps();

  VexaResourceDescriptorRange<VexaDevice>* descriptorRange() const { return m_descriptorRange; }

  // Bind the device's sampler heap, the current range's resource heap or
  // both descriptor buffers on one buffer; without a current range the
  // latter two record nothing.
  void bindSamplerHeap(VkCommandBuffer cmd);
  void bindResourceHeap(VkCommandBuffer cmd);
  void bindDescriptorBuffers(VkCommandBuffer cmd);

  void addStatCtr(VexaStatCounter counter, uint64_t value) { m_statCounters.add(counter, value); }
  const VexaStatCounterSet& statCounters() const { return m_statCounters; }
  VexaStatCounterSet& statCounters() { return m_statCounters; }

  // Traced commands: with hang diagnosis on, each opens a named marker
  // region in the kind's buffer before its command. Callers test
  // `hasHangTracker` first, so no text is built while it is off.
  bool hasHangTracker() const { return m_hangTracker != nullptr; }
  void addHangMarker(VexaCmdBuffer kind, const char* name);
  void addHangMarker1(VexaCmdBuffer kind, const char* name, uint32_t a);
  void addHangMarker2(VexaCmdBuffer kind, const char* name, uint32_t a, uint32_t b);
  void addHangMarker3(VexaCmdBuffer kind, const char* name, uint32_t a, uint32_t b, uint32_t c);
  void addIndirectHangMarker(VexaCmdBuffer kind, const char* name, uint32_t count, uint32_t stride);
  void addBarrierMarker(VexaCmdBuffer kind, const VkDependencyInfo& info);
  int32_t hangRegion(VexaCmdBuffer kind) const { return m_hangRegions[uint32_t(kind)]; }

  void cmdPipelineBarrierTraced(VexaCmdBuffer kind, const VkDependencyInfo& info);

private:
  struct FenceValue {
    Rc<VexaFence> fence;
    uint64_t value;
  };

  void endCommandBuffer(VkCommandBuffer buffer);
  void endBatch();
  const VexaDeviceQueue& queueOf(VexaCmdBuffer kind) const;
  VkResult submitBatch(const VexaCommandBatch& batch, bool first, bool last, const VexaTimelineSemaphores& semaphores,
                       VexaTimelineValues& timelines, uint64_t presentId);
  void releaseSubmissionState();

  bool recordingSecondary() const { return m_savedGraphicsBuffer != VK_NULL_HANDLE; }
  VkBindHeapInfoEXT samplerHeapBindInfo() const;
  static VkBindHeapInfoEXT resourceHeapBindInfo(const VexaResourceDescriptorRange<VexaDevice>& range);
  void setUpCommandBuffer(VexaCmdBuffer kind, VkCommandBuffer cmd);
  // On the Graphics, Init and InitBarriers buffers of the batch that exist.
  void bindSamplerHeaps();
  void bindResourceHeaps();
  // On the Graphics and Init buffers, the ones that draw or dispatch.
  void bindDescriptorBuffersOnPrimaries();
  void rebindForNewBuffer();
  void trackDescriptorRange(VexaResourceDescriptorRange<VexaDevice>* range);
  void releaseDescriptorRange();

  bool bindResourcesInMemory(VkCommandBuffer cmd, const VexaPipelineLayout& layout, uint32_t descriptorCount,
                             const VexaDescriptorInfo* descriptors, uint32_t pushDataSize, const void* pushData);

  VexaDevice* m_device;
  Rc<VexaDeviceFunctions> m_vkd;
  Rc<VexaInstanceFunctions> m_vki;
  VexaHangTracker* m_hangTracker;
  Rc<VexaCommandPool> m_graphicsPool;
  Rc<VexaCommandPool> m_transferPool;
  VexaCommandBatch m_cmd;
  VkCommandBuffer m_savedGraphicsBuffer = VK_NULL_HANDLE;
  PresenterSync m_wsiSemaphores = {};
  uint64_t m_trackingId = 0;
  // The device's number of this recording, for the shared samplers.
  uint64_t m_recordingNumber = 0;
  VexaTrackedObjectList m_objectTracker;
  VexaSignalTracker m_signalTracker;
  VexaStatCounterSet m_statCounters;
  VexaCommandSubmission m_submission;
  small_vector<FenceValue, 4> m_waitFences;
  small_vector<FenceValue, 4> m_signalFences;
  small_vector<VexaCommandBatch, 4> m_batches;
  std::vector<VexaSparseBindBatch> m_sparseBatches;
  Rc<VexaDescriptorSetPool> m_descriptorPool;
  Rc<sync::Signal> m_submitWaitSignal;
  uint64_t m_submitWaitValue = 0;
  Rc<VexaResourceDescriptorHeap<VexaDevice>> m_descriptorHeap;
  VexaResourceDescriptorRange<VexaDevice>* m_descriptorRange = nullptr;
  VkDeviceSize m_descriptorRangeBase = 0;
  bool m_descriptorHeapsDirty = false;
  bool m_descriptorWriteFailureLogged = false;
  std::array<int32_t, VexaCmdBufferCount> m_hangRegions;
};

}  // namespace vexa
