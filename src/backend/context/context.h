#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/context/context_flags.h"
#include "backend/context/context_seams.h"
#include "backend/context/context_types.h"
#include "backend/device/device.h"
#include "backend/memory/buffer_slice.h"
#include "backend/memory/descriptor_set_pool.h"
#include "backend/memory/render_target_info.h"
#include "backend/submit/barrier_batch.h"
#include "backend/submit/barrier_tracker.h"
#include "backend/submit/command_list.h"
#include "backend/submit/fence.h"
#include "backend/submit/latency_tracker.h"
#include "backend/submit/submission_queue.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/small_vector.h"

namespace vexa {

// The frames between the capture brackets, end exclusive; 0, 0 is off.
struct VexaCaptureFrames {
  uint64_t first = 0;
  uint64_t end = 0;
};

// VEXA_CAPTURE_FRAMES: "N" brackets frame N, "N:M" M frames from frame N.
VexaCaptureFrames readCaptureFrames();

// Turns the commands the front end records into Vulkan commands in the
// current command list. Only "vexa-cs" calls it, so nothing here locks:
// all bound state lives here with dirty flags, every resource use goes
// through five barrier batches, and every list is numbered, signalled on
// the context's own timeline fence and stamped into the resources it uses.
// The class is split over files by job: context_<job>.cpp.
class alignas(64) VexaContext : public RcObject {
public:
  // Throws VexaError when a member cannot be made (fence, descriptor
  // storage), after destroying those already built.
  explicit VexaContext(const Rc<VexaDevice>& device);
  ~VexaContext();

  VexaContext(const VexaContext&) = delete;
  VexaContext& operator=(const VexaContext&) = delete;

  // --- Recording lifecycle.
  void beginRecording(const Rc<VexaCommandList>& cmdList);
  // Ends the pass, brings shared images back, records every batch: what the
  // list holds is then complete, but the list goes on.
  void endCurrentCommands();
  Rc<VexaCommandList> endRecording(const VkDebugUtilsLabelEXT* reason);
  void flushCommandList(const VkDebugUtilsLabelEXT* reason, VexaSubmitStatus* status);
  // Lends the list to another recorder (the swap-chain blitter); the next
  // draw commits all state again.
  Rc<VexaCommandList> beginExternalRendering();
  void flushSubmissionBatch();
  void endFrame();
  void beginLatencyTracking(const Rc<VexaLatencyTracker>& tracker, uint64_t frameId);
  void endLatencyTracking(const Rc<VexaLatencyTracker>& tracker);
  void queueSignal(const Rc<sync::Signal>& signal, uint64_t value);
  void waitFence(const Rc<VexaFence>& fence, uint64_t value);
  void signalFence(const Rc<VexaFence>& fence, uint64_t value);
  void beginCaptureMarker();
  void endCaptureMarker();

  // The list being recorded; null only inside flushCommandList.
  const Rc<VexaCommandList>& commandList() const { return m_cmdList; }
  const Rc<VexaFence>& fence() const { return m_fence; }
  uint64_t sequence() const { return m_cmdListSequence; }
  const VexaContextFlags& flags() const { return m_flags; }
  const VexaContextFeatures& features() const { return m_features; }
  VexaCaptureFrames captureFrames() const { return m_captureFrames; }

  // The seams to services not built yet; tests put recorders in.
  void setQueries(std::unique_ptr<VexaContextQueries> queries) { m_queries = std::move(queries); }
  void setResolves(std::unique_ptr<VexaContextResolves> resolves) { m_resolves = std::move(resolves); }

  // ===== Setters, commits and draws: members of the state and draw files
  // go in this block. =====

  // ===== End of the setters, commits and draws block. =====

private:
  // --- Lifecycle helpers.
  void resetCommandListState();
  void writeCaptureBeginLabel();
  void writeCaptureEndLabel();
  void releaseZeroBufferIfIdle();
  bool hasDebugLabels() const { return m_features.test(VexaContextFeature::DebugLabels); }
  void insertLabel(VexaCmdBuffer kind, const char* name);
  void reopenDebugRegions();
  void closeDebugRegions();

  // Stand-in until the render-pass file lands.
  void spillRenderPass() {}
  void flushSharedImages() {}

  Rc<VexaDevice> m_device;
  VexaDeviceObjects* m_objects;

  uint64_t m_frameCounter = 0;
  VexaCaptureFrames m_captureFrames;
  uint64_t m_cmdListSequence = 0;
  uint64_t m_pendingFenceWait = 0;
  uint64_t m_lastSubmittedSequence = 0;

  Rc<VexaFence> m_fence;
  Rc<VexaCommandList> m_cmdList;
  Rc<VexaBuffer> m_zeroBuffer;
  VexaContextFlags m_flags;

  VexaRenderTargets m_renderTargets;
  // Replaced whole when the render targets change.
  std::unique_ptr<VexaRenderTargetInfo> m_renderTargetInfo;

  VexaContextFeatures m_features;
  VexaDescriptorDirtyMask m_descriptorDirty = 0;
  Rc<VexaDescriptorSetPool> m_descriptorSetPool;

  // Indexed by VexaCmdBuffer.
  std::array<VexaBarrierBatch, VexaCmdBufferCount> m_barrierBatches;
  VexaBarrierTracker m_hazardTracker;
  uint32_t m_barrierControl = 0;

  std::unique_ptr<VexaContextQueries> m_queries;

  VexaPendingRenderPassBarrier m_pendingRenderPassBarrier;
  std::vector<VexaDeferredClear> m_deferredClears;

  std::vector<VexaImage*> m_nonDefaultLayoutImages;
  std::vector<VkImageMemoryBarrier2> m_pendingLayoutTransitions;
  std::vector<VexaDebugRegion> m_debugRegions;

  Rc<VexaLatencyTracker> m_latencyTracker;
  uint64_t m_latencyFrameId = 0;
  bool m_latencyEndRequested = false;

  std::unique_ptr<VexaContextResolves> m_resolves;
};

}  // namespace vexa
