// Draws whose parameters the GPU reads from the bound argument buffer, and
// the draw whose vertex count a transform-feedback counter holds.

#include "backend/context/context.h"
#include "backend/context/context_draw_indirect_range.h"
#include "backend/context/context_draw_runs.h"
#include "util/log.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// The size of both a draw count and a transform-feedback counter, each one 32-bit value.
constexpr VkDeviceSize CountSize = 4;

// The slice holds `size` bytes from `offset`, tested without wrapping.
bool sliceHolds(const VexaBufferSlice& slice, VkDeviceSize offset, VkDeviceSize size) {
  // In a slice of 16 bytes, 4 bytes at offset 12 fit, but at offset 14 only 2 are left and the
  // test fails. The offset is compared first, so the subtraction cannot go below zero.
  return slice.buffer && slice.length && offset <= slice.length && size <= slice.length - offset;
}

// The slice's start within the Vulkan buffer, for command arguments only; accessBuffer takes
// offsets without bufferOffset(). The slice must have a buffer.
VkDeviceSize sliceBase(const VexaBufferSlice& slice) { return slice.buffer->bufferOffset() + slice.offset; }

}  // namespace

// Only stores the slices. Their tracking waits for updateDrawBuffers, which runs at the next
// indirect draw or dispatch.
void VexaContext::bindDrawBuffers(const VexaBufferSlice& argumentBuffer, const VexaBufferSlice& countBuffer) {
  m_bound.drawArgumentBuffer = argumentBuffer;
  m_bound.drawCountBuffer = countBuffer;
  m_flags.set(Flag::DirtyDrawBuffers);
}

// Adds indirect reads to the source side of the pending render pass barrier, so that work after
// the pass waits for them, and tracks both buffers on the command list. Unbound or empty slices
// are passed over.
void VexaContext::updateDrawBuffers() {
  m_flags.clr(Flag::DirtyDrawBuffers);
  m_pendingRenderPassBarrier.srcStages |= VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT;
  m_pendingRenderPassBarrier.srcAccess |= VK_ACCESS_INDIRECT_COMMAND_READ_BIT;
  for (const VexaBufferSlice* slice : {&m_bound.drawArgumentBuffer, &m_bound.drawCountBuffer}) {
    if (slice->buffer && slice->length)
      m_cmdList->trackResource(slice->buffer.ptr(), VexaAccess::Read);
  }
}

// Reports a read only if the pass is tracked or the buffer carries its own hazard flag, which
// keeps ordinary draws cheap. The buffer is dereferenced, so callers test the slice first.
void VexaContext::trackDrawBufferRead(const VexaBufferSlice& slice, VkDeviceSize first, VkDeviceSize length) {
  if (!length || !(m_flags.test(Flag::RenderPassTrackAccesses) || *slice.buffer->hazardCheckedFlag()))
    return;
  accessBuffer(VexaCmdBuffer::Graphics, *slice.buffer, slice.offset + first, length,
               VK_PIPELINE_STAGE_2_DRAW_INDIRECT_BIT, VK_ACCESS_2_INDIRECT_COMMAND_READ_BIT);
}

// Clamps the request to the bound slice before committing, so one that holds no whole record
// changes no state. An unbound buffer counts as length 0.
void VexaContext::recordIndirectDraws(VexaDrawKind kind, VkDeviceSize offset, uint32_t count, uint32_t stride,
                                      bool splittable) {
  const bool indexed = isIndexed(kind);
  // 20 bytes for indexed draws and 16 for the others.
  const VkDeviceSize recordSize = indexed ? sizeof(VkDrawIndexedIndirectCommand) : sizeof(VkDrawIndirectCommand);
  const VexaBufferSlice& arguments = m_bound.drawArgumentBuffer;
  // Ten 16-byte records with stride 20 in a 100-byte slice leave 84 bytes after the first; 84 / 20
  // = 4, so 5 records remain, and the range is 4 * 20 + 16 = 96 bytes long.
  const VexaStridedRange range =
      vexaClampStridedRange(count, recordSize, offset, stride, arguments.buffer ? arguments.length : 0);
  if (!range.count || !commitGraphicsState(kind))
    return;

  const VexaDeviceFunctions& vk = *m_device->vkd();
  const char* name = indexed ? "DrawIndexedIndirect" : "DrawIndirect";
  // The position is relative to the slice. The command buffer is fetched on each call because a
  // commit between two draws may have started a new pass.
  const auto record = [&](VkDeviceSize at, uint32_t draws, uint32_t recordStride) {
    if (m_cmdList->hasHangTracker())
      m_cmdList->addIndirectHangMarker(VexaCmdBuffer::Graphics, name, draws, recordStride);
    const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
    if (indexed)
      vk.vkCmdDrawIndexedIndirect(cmd, arguments.buffer->handle(), sliceBase(arguments) + at, draws, recordStride);
    else
      vk.vkCmdDrawIndirect(cmd, arguments.buffer->handle(), sliceBase(arguments) + at, draws, recordStride);
  };

  if (range.count > 1 && splittable && (m_bound.graphicsPipelineFlags & VexaPipelineDrawsOneByOne) &&
      !(m_barrierControl & RelaxGraphicsReadWrite)) {
    // Each draw may read what the one before wrote.
    for (uint32_t i = 0; i < range.count; i++) {
      if (i && !commitGraphicsState(kind))
        break;
      // Widened before multiplying: record 70000 with stride 65536 lies beyond 4 GiB and would
      // wrap in 32 bits.
      const VkDeviceSize at = offset + VkDeviceSize(i) * stride;
      // Vulkan does not use the stride for a single draw, so 0 will do.
      record(at, 1, 0);
      trackDrawBufferRead(arguments, at, recordSize);
      m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
    }
    return;
  }
  record(offset, range.count, stride);
  m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
  // Five records count as one draw call and four merged draws, but only for a splittable request;
  // otherwise just the call is counted.
  if (splittable)
    m_cmdList->addStatCtr(VexaStatCounter::MergedDraws, range.count - 1);
  trackDrawBufferRead(arguments, offset, range.length);
}

// The GPU reads the real count from the count buffer, so the clamped range.count serves as the
// upper limit. That keeps the GPU from reading records past the end of the slice, whatever the
// buffer says.
void VexaContext::recordIndirectCountDraws(VexaDrawKind kind, VkDeviceSize offset, VkDeviceSize countOffset,
                                           uint32_t maxCount, uint32_t stride) {
  const bool indexed = isIndexed(kind);
  const VkDeviceSize recordSize = indexed ? sizeof(VkDrawIndexedIndirectCommand) : sizeof(VkDrawIndirectCommand);
  const VexaBufferSlice& arguments = m_bound.drawArgumentBuffer;
  const VexaBufferSlice& counts = m_bound.drawCountBuffer;
  const VexaStridedRange range =
      vexaClampStridedRange(maxCount, recordSize, offset, stride, arguments.buffer ? arguments.length : 0);
  // Both slices are tested before the commit, so a bad offset in either drops the draw with no
  // state touched.
  if (!range.count || !sliceHolds(counts, countOffset, CountSize))
    return;
  if (!m_device->features().vk12.drawIndirectCount) {
    if (!m_loggedMissingDrawCount) {
      m_loggedMissingDrawCount = true;
      Logger::err("VexaContext: Indirect draw counts are not enabled; such draws are skipped.");
    }
    return;
  }
  if (!commitGraphicsState(kind))
    return;

  if (m_cmdList->hasHangTracker())
    m_cmdList->addIndirectHangMarker(VexaCmdBuffer::Graphics, indexed ? "DrawIndexedIndirectCount" : "DrawIndirectCount",
                                     range.count, stride);
  const VexaDeviceFunctions& vk = *m_device->vkd();
  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  if (indexed)
    vk.vkCmdDrawIndexedIndirectCount(cmd, arguments.buffer->handle(), sliceBase(arguments) + offset,
                                     counts.buffer->handle(), sliceBase(counts) + countOffset, range.count, stride);
  else
    vk.vkCmdDrawIndirectCount(cmd, arguments.buffer->handle(), sliceBase(arguments) + offset, counts.buffer->handle(),
                              sliceBase(counts) + countOffset, range.count, stride);
  // Counts one call, since the CPU does not know how many draws the GPU will run.
  m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
  // Covers the largest range the GPU may read, even if its count turns out smaller.
  trackDrawBufferRead(arguments, offset, range.length);
  trackDrawBufferRead(counts, countOffset, CountSize);
}

void VexaContext::drawIndirect(VkDeviceSize offset, uint32_t count, uint32_t stride, bool splittable) {
  recordIndirectDraws(VexaDrawKind::Indirect, offset, count, stride, splittable);
}

void VexaContext::drawIndexedIndirect(VkDeviceSize offset, uint32_t count, uint32_t stride, bool splittable) {
  recordIndirectDraws(VexaDrawKind::IndexedIndirect, offset, count, stride, splittable);
}

void VexaContext::drawIndirectCount(VkDeviceSize offset, VkDeviceSize countOffset, uint32_t maxCount,
                                    uint32_t stride) {
  recordIndirectCountDraws(VexaDrawKind::Indirect, offset, countOffset, maxCount, stride);
}

void VexaContext::drawIndexedIndirectCount(VkDeviceSize offset, VkDeviceSize countOffset, uint32_t maxCount,
                                           uint32_t stride) {
  recordIndirectCountDraws(VexaDrawKind::IndexedIndirect, offset, countOffset, maxCount, stride);
}

// Takes the counter from the count slot of bindDrawBuffers; the argument slot is not used.
void VexaContext::drawIndirectXfb(VkDeviceSize counterOffset, uint32_t vertexStride, uint32_t counterInnerOffset) {
  // A draw without its counter would read a vertex count from nowhere.
  const VexaBufferSlice& counter = m_bound.drawCountBuffer;
  if (!sliceHolds(counter, counterOffset, CountSize))
    return;
  if (!m_device->features().extTransformFeedback.transformFeedback) {
    if (!m_loggedMissingXfb) {
      m_loggedMissingXfb = true;
      Logger::err("VexaContext: Transform feedback is not enabled; draws by its counter are skipped.");
    }
    return;
  }
  // The Indirect kind makes the commit run updateDrawBuffers, which tracks the counter's buffer.
  if (!commitGraphicsState(VexaDrawKind::Indirect))
    return;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker2(VexaCmdBuffer::Graphics, "DrawIndirectVertexCount", 1, 0);
  // Draws one instance. The vertex count is the counter less counterInnerOffset, divided by the
  // stride: 960 bytes at stride 32 with no inner offset give 30 vertices.
  m_device->vkd()->vkCmdDrawIndirectByteCountEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 1, 0,
                                                 counter.buffer->handle(), sliceBase(counter) + counterOffset,
                                                 counterInnerOffset, vertexStride);
  m_cmdList->addStatCtr(VexaStatCounter::DrawCalls, 1);
  trackDrawBufferRead(counter, counterOffset, CountSize);
}

}  // namespace vexa
