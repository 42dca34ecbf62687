/*
 * Keeps a ring of named command regions and records the GPU commands that show how far each queue
 * got. beginRegion takes a ring entry, links it behind the command buffer's previous region and
 * records progress markers; endRegion records the completion of the last region, which no further
 * beginRegion would report. With buffer markers, each queue owns a pair of integers in one mapped
 * buffer that the GPU writes and the CPU reads after a hang. The ring, the queue list and the
 * marker buffer share one lock, which the public methods take and the private helpers expect to be
 * held.
 */
#include "backend/submit/hang_tracker.h"

#include <algorithm>
#include <cstring>

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "backend/memory/buffer.h"

namespace vexa {

namespace {

// Host-visible, host-coherent, host-cached, device-coherent and
// device-uncached (AMD): the GPU's writes must reach the CPU even after the
// device was lost.
constexpr VkMemoryPropertyFlags MarkerMemory = 0xCE;
// At 8 bytes for each queue this has room for 32 queues.
constexpr uint32_t MarkerBufferSize = 256;

}  // namespace

// Without the debug flag the ring stays empty. entry() then throws through at(), whereas
// allocEntry indexes unchecked and must not be reached.
VexaHangTracker::VexaHangTracker(VexaDevice* device) : m_device(device) {
  if (hasDebugFlag(device->debugFlags(), VexaDebugFlag::Hang))
    m_ring.resize(RingSize);
}

VexaHangTracker::~VexaHangTracker() = default;

VexaHangEntry VexaHangTracker::entry(uint32_t index) {
  std::lock_guard lock(m_lock);
  return m_ring.at(index);
}

// Hands out entries in a circle: after index 262143 the cursor returns to 0 and the oldest entry
// is reused.
uint32_t VexaHangTracker::allocEntry() {
  const uint32_t n = m_cursor;
  m_cursor = n + 1 == RingSize ? 0 : n + 1;
  // Chains that ran into the recycled entry end there.
  VexaHangEntry& entry = m_ring[n];
  // The neighbours must be detached before the entry is cleared, as the clearing wipes the links
  // that lead to them.
  if (entry.prev >= 0)
    m_ring[entry.prev].next = -1;
  if (entry.next >= 0)
    m_ring[entry.next].prev = -1;
  entry = VexaHangEntry();
  return n;
}

uint32_t VexaHangTracker::beginRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t previous,
                                      const char* name) {
  std::lock_guard lock(m_lock);
  const uint32_t n = allocEntry();
  VexaHangEntry& entry = m_ring[n];
  if (previous >= 0) {
    m_ring[previous].next = int32_t(n);
    entry.prev = previous;
  }
  if (name) {
    // Cuts the name to 119 characters, leaving room for the terminator. With a null name the text
    // stays empty from allocEntry.
    const size_t length = strnlen(name, sizeof(entry.name) - 1);
    memcpy(entry.name, name, length);
    entry.name[length] = '\0';
  }

  const VexaDeviceFeatures& features = m_device->features();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  if (features.nvDeviceDiagnosticCheckpoints) {
    vk.vkCmdSetCheckpointNV(buffer, reinterpret_cast<const void*>(intptr_t(previous)));
  } else if (features.amdBufferMarker) {
    const MarkerSlice completed = getMarkerSlice(queue, true);
    const MarkerSlice started = getMarkerSlice(queue, false);
    // Opening a region also closes the one before it. With previous 4 and n 5, the GPU writes 4 as
    // completed once earlier work has drained, and 5 as started when it reaches this point. The
    // first region of a buffer has nothing to complete.
    if (previous >= 0)
      vk.vkCmdWriteBufferMarkerAMD(buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, completed.buffer, completed.offset,
                                   uint32_t(previous));
    vk.vkCmdWriteBufferMarkerAMD(buffer, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, started.buffer, started.offset, n);
  }
  return n;
}

void VexaHangTracker::endRegion(const VexaDeviceQueue& queue, VkCommandBuffer buffer, int32_t last) {
  // A negative index means that the buffer opened no region, so there is nothing to close.
  if (last < 0)
    return;
  std::lock_guard lock(m_lock);
  const VexaDeviceFeatures& features = m_device->features();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  if (features.nvDeviceDiagnosticCheckpoints) {
    // Called only to enter the queue in m_queues, the list reportHang goes through; checkpoints
    // need no marker slot.
    queueSlot(queue);
    vk.vkCmdSetCheckpointNV(buffer, reinterpret_cast<const void*>(intptr_t(last)));
  } else if (features.amdBufferMarker) {
    const MarkerSlice completed = getMarkerSlice(queue, true);
    vk.vkCmdWriteBufferMarkerAMD(buffer, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, completed.buffer, completed.offset,
                                 uint32_t(last));
  }
}

// Queues are only ever appended, so a slot number, and the marker offset derived from it, stays
// valid.
uint32_t VexaHangTracker::queueSlot(const VexaDeviceQueue& queue) {
  for (uint32_t i = 0; i < m_queues.size(); i++) {
    if (m_queues[i].queueHandle == queue.queueHandle)
      return i;
  }
  m_queues.push_back(queue);
  return uint32_t(m_queues.size() - 1);
}

VexaHangTracker::MarkerSlice VexaHangTracker::getMarkerSlice(const VexaDeviceQueue& queue, bool completed) {
  if (!m_markerBuffer) {
    VexaBufferCreateInfo info;
    info.size = MarkerBufferSize;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
    info.access = VK_ACCESS_TRANSFER_WRITE_BIT;
    info.debugName = "Hang markers";
    m_markerBuffer = m_device->createBuffer(info, MarkerMemory);
    // Every marker reads -1 until the GPU writes it.
    memset(m_markerBuffer->mapAddress(), 0xFF, MarkerBufferSize);
  }
  // Started comes first and completed 4 bytes later: slot 2 uses offsets 16 and 20.
  const VkDeviceSize offset = 8 * queueSlot(queue) + (completed ? 4 : 0);
  MarkerSlice slice;
  slice.buffer = m_markerBuffer->handle();
  // The GPU offset counts from the start of the VkBuffer and so includes bufferOffset(), while the
  // mapped address already points at this buffer's own part.
  slice.offset = m_markerBuffer->bufferOffset() + offset;
  slice.cpu = reinterpret_cast<int32_t*>(static_cast<char*>(m_markerBuffer->mapAddress()) + offset);
  return slice;
}

}  // namespace vexa
