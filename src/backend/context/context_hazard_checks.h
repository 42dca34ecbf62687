#pragma once

#include <cstdint>

#include <vulkan/vulkan.h>

#include "backend/submit/barrier_tracker.h"
#include "util/small_vector.h"

namespace vexa {

// What the graphics barrier batch holds that the hazard checks look at:
// the source and destination of its global barrier, and the same summed
// over its image barriers.
struct VexaPendingBarriers {
  VkPipelineStageFlags2 srcStages = 0;
  VkAccessFlags2 srcAccess = 0;
  VkAccessFlags2 dstAccess = 0;
  uint32_t imageBarrierCount = 0;
  VkPipelineStageFlags2 imageSrcStages = 0;
  VkAccessFlags2 imageSrcAccess = 0;
  VkAccessFlags2 imageDstAccess = 0;

  bool hasWrites() const;
  bool hasDstAccess(VkAccessFlags2 access) const { return ((dstAccess | imageDstAccess) & access) != 0; }
  bool hasSrcStages(VkPipelineStageFlags2 stages) const { return ((srcStages | imageSrcStages) & stages) != 0; }
};

// One resource a draw or dispatch is about to use, keyed as the tracker
// keeps it (the access group in the key's access-kind word).
struct VexaHazardUse {
  VexaAddressRange range;
  // The resource's sticky "a hazard check has seen me" byte.
  uint8_t* hazardChecked = nullptr;
  bool isImage = false;
  // Images only: the default access includes a write, so someone may have
  // written it since.
  bool imageWritable = false;
  bool writes = false;
  // The binding's access byte holds nothing but the write bit.
  bool writeOnly = false;
  // The binding's stage has dirty descriptors: it is being bound anew.
  bool rebound = false;
};

// The state of the context the checks read.
struct VexaHazardState {
  const VexaBarrierTracker* tracker = nullptr;
  VexaPendingBarriers pending;
  bool trackedPass = false;
  bool passSideEffects = false;
  bool forceSync = false;
  uint32_t barrierControl = 0;
};

// The fixed-function buffers of a draw that a pending write may concern.
struct VexaDrawBufferUses {
  // Empty unless the binding is dirty.
  small_vector<VexaHazardUse, 8> vertexBuffers;
  small_vector<VexaHazardUse, 1> indexBuffer;
  small_vector<VexaHazardUse, 2> drawBuffers;
  // Transform-feedback buffers and counters the draw writes; empty unless
  // the pipeline captures and the bindings are dirty.
  small_vector<VexaHazardUse, 8> xfbBuffers;
};

// False when nothing pending can conflict with a draw: no write waits in
// the batch and the pipeline writes nothing itself.
bool vexaMayHaveGraphicsHazards(const VexaHazardState& state, bool pipelineWrites);

// Whether the next draw must be preceded by a flush of the graphics batch:
// some resource it uses was accessed since the last flush in a way that
// conflicts with this use. Sets the hazardChecked bytes it looks at.
// `pipelineWrites`: the pipeline writes storage resources or uses
// transform feedback.
bool vexaCheckGraphicsHazards(const VexaHazardState& state, bool pipelineWrites,
                              small_vector<VexaHazardUse, 32>& bindings, const VexaDrawBufferUses& buffers);

// The same for a dispatch over the compute pipeline's bindings.
bool vexaCheckComputeHazards(const VexaHazardState& state, small_vector<VexaHazardUse, 32>& bindings);

}  // namespace vexa
