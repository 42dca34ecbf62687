#include "backend/context/context_hazard_checks.h"

#include "backend/context/context_flags.h"

namespace vexa {

namespace {

constexpr VkAccessFlags2 WriteAccessMask = 0xA011540;
constexpr VkAccessFlags2 ShaderReadAccess = VK_ACCESS_2_SHADER_READ_BIT | VK_ACCESS_2_UNIFORM_READ_BIT |
                                            VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_SHADER_SAMPLED_READ_BIT |
                                            VK_ACCESS_2_SHADER_STORAGE_READ_BIT;

enum class UseKind { Draw, Dispatch };

// Write after write without a barrier, where the caller promised that the
// order of such writes does not matter and nothing else is in flight.
bool isRelaxed(const VexaHazardState& s, const VexaHazardUse& use, UseKind kind) {
  if (!s.barrierControl || s.forceSync)
    return false;
  if (kind == UseKind::Draw) {
    constexpr VkPipelineStageFlags2 foreign = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT |
                                              VK_PIPELINE_STAGE_2_TRANSFER_BIT |
                                              VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    if (s.trackedPass && s.pending.hasSrcStages(foreign))
      return false;
    return s.barrierControl & RelaxGraphicsReadWrite;
  }
  constexpr VkPipelineStageFlags2 own = VK_PIPELINE_STAGE_2_COMPUTE_SHADER_BIT |
                                        VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT;
  if ((s.pending.srcStages | s.pending.imageSrcStages) & ~own)
    return false;
  return (s.barrierControl & RelaxComputeReadWrite) || ((s.barrierControl & RelaxComputeWriteOnly) && use.writeOnly);
}

// A read after a read never conflicts.
bool conflicts(const VexaHazardState& s, const VexaHazardUse& use, UseKind kind) {
  if (s.tracker->findRange(use.range, VexaAccess::Write))
    return !use.writes || !isRelaxed(s, use, kind);
  return use.writes && s.tracker->findRange(use.range, VexaAccess::Read);
}

bool checkBindings(const VexaHazardState& s, small_vector<VexaHazardUse, 32>& bindings, UseKind kind) {
  if (s.trackedPass) {
    // Every access of the pass is in the tracker, so the ranges answer
    // for everything, the second walk below included.
    for (const VexaHazardUse& use : bindings) {
      if (conflicts(s, use, kind))
        return true;
    }
    return false;
  }

  // Outside tracked passes the tracker only knows resources a check has
  // seen before; a resource met for the first time gets a flush.
  bool hazard = false;
  for (VexaHazardUse& use : bindings) {
    if (!*use.hazardChecked) {
      *use.hazardChecked = 1;
      hazard = true;
      continue;
    }
    if (hazard || (use.isImage && !use.imageWritable))
      continue;
    hazard = conflicts(s, use, kind);
  }
  if (hazard)
    return true;

  // A resource bound anew may have been written before it was bound, by an
  // access the first walk skips (a read-only image written by a copy).
  if (!s.pending.hasWrites() || !s.pending.hasDstAccess(ShaderReadAccess))
    return false;
  for (const VexaHazardUse& use : bindings) {
    if (use.rebound && conflicts(s, use, kind))
      return true;
  }
  return false;
}

template <typename Uses>
bool checkFixedFunction(const VexaHazardState& s, const Uses& uses, VkAccessFlags2 dstAccess) {
  if (uses.empty() || !s.pending.hasDstAccess(dstAccess | VK_ACCESS_2_MEMORY_READ_BIT))
    return false;
  for (const VexaHazardUse& use : uses) {
    if ((s.trackedPass || *use.hazardChecked) && s.tracker->findRange(use.range, VexaAccess::Write))
      return true;
  }
  return false;
}

// Captures write: a buffer no check has seen may hold writes the tracker
// never heard of, the others follow the write rules.
template <typename Uses>
bool checkCaptureBuffers(const VexaHazardState& s, const Uses& uses) {
  bool hazard = false;
  for (const VexaHazardUse& use : uses) {
    if (!*use.hazardChecked) {
      *use.hazardChecked = 1;
      hazard = true;
    } else if (!hazard) {
      hazard = conflicts(s, use, UseKind::Draw);
    }
  }
  return hazard;
}

}  // namespace

bool VexaPendingBarriers::hasWrites() const { return ((srcAccess | imageSrcAccess) & WriteAccessMask) != 0; }

bool vexaMayHaveGraphicsHazards(const VexaHazardState& s, bool pipelineWrites) {
  return pipelineWrites || s.pending.imageBarrierCount || s.passSideEffects || (s.pending.srcAccess & WriteAccessMask);
}

bool vexaCheckGraphicsHazards(const VexaHazardState& s, bool pipelineWrites,
                              small_vector<VexaHazardUse, 32>& bindings, const VexaDrawBufferUses& buffers) {
  // The common draw: nothing written is pending and the pipeline writes
  // nothing itself.
  if (!vexaMayHaveGraphicsHazards(s, pipelineWrites))
    return false;
  if (checkBindings(s, bindings, UseKind::Draw) || checkCaptureBuffers(s, buffers.xfbBuffers))
    return true;
  if (!s.pending.hasWrites())
    return false;
  return checkFixedFunction(s, buffers.drawBuffers, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT) ||
         checkFixedFunction(s, buffers.vertexBuffers, VK_ACCESS_2_VERTEX_ATTRIBUTE_READ_BIT) ||
         checkFixedFunction(s, buffers.indexBuffer, VK_ACCESS_2_INDEX_READ_BIT);
}

bool vexaCheckComputeHazards(const VexaHazardState& s, small_vector<VexaHazardUse, 32>& bindings) {
  return checkBindings(s, bindings, UseKind::Dispatch);
}

}  // namespace vexa
