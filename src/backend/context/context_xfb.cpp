// Transform feedback: the buffers a geometry shader streams vertices into,
// bound before the draw, and the begin and end of capture around draws.
// The counters keep their values in their buffers between an end and the
// next begin, which is how capture goes on across passes.

#include "backend/context/context.h"

namespace vexa {

namespace {

using Flag = VexaContextFlag;

// Beginning capture reads a counter to learn where to append and ending it writes the new position
// back, so one access declared at resume covers both.
constexpr VkAccessFlags2 CounterAccess =
    VK_ACCESS_2_TRANSFORM_FEEDBACK_COUNTER_READ_BIT_EXT | VK_ACCESS_2_TRANSFORM_FEEDBACK_COUNTER_WRITE_BIT_EXT;

}  // namespace

void VexaContext::bindXfbBuffer(uint32_t index, const VexaBufferSlice& buffer, const VexaBufferSlice& counter) {
  if (index >= VexaXfbBufferCount)
    return;
  // The new slices only wait here. A capture already running keeps its buffers and counters until
  // updateTransformFeedback sees the dirty flag.
  m_bound.xfbBuffers[index] = buffer;
  m_bound.xfbCounters[index] = counter;
  m_flags.set(Flag::DirtyXfbBuffers);
}

void VexaContext::updateTransformFeedback() {
  if (m_flags.test(Flag::DirtyXfbBuffers)) {
    // Vulkan forbids binding transform feedback buffers while capture is active, so a running
    // capture is ended first. Clearing XfbActive also makes the second half of this method begin
    // capture again with the newly bound counters.
    if (m_flags.test(Flag::XfbActive)) {
      m_flags.clr(contextFlags(Flag::XfbActive, Flag::DirtyXfbBuffers));
      pauseTransformFeedback();
    } else {
      m_flags.clr(Flag::DirtyXfbBuffers);
    }
    updateTransformFeedbackBuffers();
  }
  if (!m_flags.test(Flag::XfbActive)) {
    m_flags.set(Flag::XfbActive);
    resumeTransformFeedback();
  }
}

void VexaContext::updateTransformFeedbackBuffers() {
  // Vulkan wants a valid buffer handle in each slot of this bind, so an unbound or zero-length
  // slot gets the placeholder buffer with size 0. Binding the whole range also replaces whatever a
  // slot held before.
  const VexaBufferSliceInfo null = m_objects->unboundResources.getNullBufferSlice();
  VkBuffer handles[VexaXfbBufferCount];
  VkDeviceSize offsets[VexaXfbBufferCount];
  VkDeviceSize sizes[VexaXfbBufferCount];
  for (uint32_t i = 0; i < VexaXfbBufferCount; i++) {
    const VexaBufferSlice& slice = m_bound.xfbBuffers[i];
    if (!slice.buffer || !slice.length) {
      handles[i] = null.buffer;
      offsets[i] = 0;
      sizes[i] = 0;
      continue;
    }
    handles[i] = slice.buffer->handle();
    // The slice offset counts from the start of the VexaBuffer, which may itself begin inside a
    // larger VkBuffer: 4096 plus 256 binds at 4352.
    offsets[i] = slice.buffer->bufferOffset() + slice.offset;
    sizes[i] = slice.length;
    accessBuffer(VexaCmdBuffer::Graphics, slice, VK_PIPELINE_STAGE_2_TRANSFORM_FEEDBACK_BIT_EXT,
                 VK_ACCESS_2_TRANSFORM_FEEDBACK_WRITE_BIT_EXT);
    m_cmdList->trackResource(slice.buffer.ptr(), VexaAccess::Write);
  }
  m_device->vkd()->vkCmdBindTransformFeedbackBuffersEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 0,
                                                        VexaXfbBufferCount, handles, offsets, sizes);
}

void VexaContext::resumeTransformFeedback() {
  VkBuffer handles[VexaXfbBufferCount];
  VkDeviceSize offsets[VexaXfbBufferCount];
  for (uint32_t i = 0; i < VexaXfbBufferCount; i++) {
    // The counters in use are copied apart because bindXfbBuffer may replace xfbCounters during
    // capture, while the end must save positions to the counters this begin used.
    const VexaBufferSlice& counter = m_bound.activeXfbCounters[i] = m_bound.xfbCounters[i];
    handles[i] = VK_NULL_HANDLE;
    offsets[i] = 0;
    // Unlike the buffer bind, begin accepts a null handle here; that buffer is then captured from
    // its start instead of being continued.
    if (!counter.buffer)
      continue;
    handles[i] = counter.buffer->handle();
    offsets[i] = counter.buffer->bufferOffset() + counter.offset;
    m_flags.set(Flag::ForceBarrierSync);
    if (counter.length)
      accessBuffer(VexaCmdBuffer::Graphics, counter, VK_PIPELINE_STAGE_2_TRANSFORM_FEEDBACK_BIT_EXT, CounterAccess);
    m_cmdList->trackResource(counter.buffer.ptr(), VexaAccess::Write);
  }
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "BeginTransformFeedback");
  m_device->vkd()->vkCmdBeginTransformFeedbackEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 0,
                                                  VexaXfbBufferCount, handles, offsets);
  m_queries->beginQueries(*m_cmdList, VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT);
}

void VexaContext::pauseTransformFeedback() {
  VkBuffer handles[VexaXfbBufferCount];
  VkDeviceSize offsets[VexaXfbBufferCount];
  for (uint32_t i = 0; i < VexaXfbBufferCount; i++) {
    VexaBufferSlice& counter = m_bound.activeXfbCounters[i];
    handles[i] = counter.buffer ? counter.buffer->handle() : VK_NULL_HANDLE;
    offsets[i] = counter.buffer ? counter.buffer->bufferOffset() + counter.offset : 0;
    // Cleared only after handle and offset have gone into the arrays, which the end command below
    // still needs.
    counter = {};
  }
  // Mirrors resumeTransformFeedback: stream queries open after capture begins and close before it
  // ends.
  m_queries->endQueries(*m_cmdList, VK_QUERY_TYPE_TRANSFORM_FEEDBACK_STREAM_EXT);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(VexaCmdBuffer::Graphics, "EndTransformFeedback");
  m_device->vkd()->vkCmdEndTransformFeedbackEXT(m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics), 0,
                                                VexaXfbBufferCount, handles, offsets);
}

}  // namespace vexa
