// Buffer-to-buffer transfers. Uploads from the staging buffer run on the
// transfer queue ahead of the list's graphics work; other copies move to
// the init or upload buffer when no earlier work of the list touches their
// ranges, and stay in order on the graphics buffer otherwise.

#include <algorithm>

#include "backend/context/context.h"
#include "backend/context/context_transfer_faults.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

VkBufferCopy2 bufferCopyRegion(VkDeviceSize srcOffset, VkDeviceSize dstOffset, VkDeviceSize size) {
  VkBufferCopy2 region = {};
  region.sType = VK_STRUCTURE_TYPE_BUFFER_COPY_2;
  region.srcOffset = srcOffset;
  region.dstOffset = dstOffset;
  region.size = size;
  return region;
}

}  // namespace

// Subtracting after the first test avoids the wrap that `offset + size` could have. For a buffer
// of 256 bytes, offset 200 with size 100 fails because only 56 bytes remain.
bool VexaContext::checkBufferRange(const char* operation, const VexaBuffer& buffer, VkDeviceSize offset,
                                   VkDeviceSize size) {
  if (offset <= buffer.info().size && size <= buffer.info().size - offset)
    return true;
  logTransferFault(VexaTransferFault::BufferRange,
                   str::format("VexaContext: ", operation, " skips the range at ", offset, " of ", size,
                               " bytes, outside buffer ", buffer.getDebugName(), " of ", buffer.info().size,
                               " bytes"));
  return false;
}

// Each fault kind owns the bit of its enum value, so values must stay below 32. After the first
// message of a kind, later ones are dropped even when they concern another buffer or image.
void VexaContext::logTransferFault(VexaTransferFault fault, const std::string& message) {
  const uint32_t bit = 1u << uint32_t(fault);
  if (m_loggedTransferFaults & bit)
    return;
  m_loggedTransferFaults |= bit;
  Logger::err(message);
}

// Takes offsets relative to each buffer and adds where its range starts in the Vulkan buffer. It
// checks no range and records no barrier; the callers do both.
void VexaContext::recordBufferCopy(VexaCmdBuffer kind, VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src,
                                   VkDeviceSize srcOffset, VkDeviceSize size) {
  const VkBufferCopy2 region = bufferCopyRegion(src.bufferOffset() + srcOffset, dst.bufferOffset() + dstOffset, size);
  VkCopyBufferInfo2 copy = {};
  copy.sType = VK_STRUCTURE_TYPE_COPY_BUFFER_INFO_2;
  copy.srcBuffer = src.handle();
  copy.dstBuffer = dst.handle();
  copy.regionCount = 1;
  copy.pRegions = &region;
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(kind, "CopyBuffer");
  m_device->vkd()->vkCmdCopyBuffer2(m_cmdList->getCmdBuffer(kind), &copy);
}

void VexaContext::uploadBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src, VkDeviceSize srcOffset,
                               VkDeviceSize size) {
  if (!size || !checkBufferRange("uploadBuffer", dst, dstOffset, size) ||
      !checkBufferRange("uploadBuffer", src, srcOffset, size))
    return;
  // The transfer queue runs before the list's graphics work: a destination
  // this list used already must be written in order with that use.
  if (dst.trackKey() >= 2 * m_cmdListSequence) {
    // With list sequence 10, a key of 20 or more means this list has used the destination, while
    // 19 or less belongs to an earlier list.
    copyBufferOn(VexaCmdBuffer::Graphics, dst, dstOffset, src, srcOffset, size);
    return;
  }
  recordBufferCopy(VexaCmdBuffer::Upload, dst, dstOffset, src, srcOffset, size);
  releaseBufferUpload(dst, VK_PIPELINE_STAGE_2_TRANSFER_BIT, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  // This path goes through neither acquireResources nor releaseResources, so it tracks both
  // buffers on the list itself.
  m_cmdList->trackResource(&src, VexaAccess::Read);
  m_cmdList->trackResource(&dst, VexaAccess::Write);
}

void VexaContext::copyBuffer(VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src, VkDeviceSize srcOffset,
                             VkDeviceSize size) {
  if (!size || !checkBufferRange("copyBuffer", dst, dstOffset, size) ||
      !checkBufferRange("copyBuffer", src, srcOffset, size))
    return;
  const VexaResourceAccess accesses[2] = {bufferAccess(dst, dstOffset, size, VK_ACCESS_2_TRANSFER_WRITE_BIT),
                                          bufferAccess(src, srcOffset, size, VK_ACCESS_2_TRANSFER_READ_BIT)};
  // Only a preference: selectCmdBufferForAccesses gets both ranges and has the final say. A source
  // outside device-local memory prefers the upload buffer.
  const VexaCmdBuffer preferred = isDeviceLocal(src) ? VexaCmdBuffer::Init : VexaCmdBuffer::Upload;
  copyBufferOn(selectCmdBufferForAccesses(preferred, 2, accesses), dst, dstOffset, src, srcOffset, size);
}

// Expects checked ranges and a command buffer already chosen. The access records are built again
// here because uploadBuffer comes in without any.
void VexaContext::copyBufferOn(VexaCmdBuffer kind, VexaBuffer& dst, VkDeviceSize dstOffset, VexaBuffer& src,
                               VkDeviceSize srcOffset, VkDeviceSize size) {
  const VexaResourceAccess accesses[2] = {bufferAccess(dst, dstOffset, size, VK_ACCESS_2_TRANSFER_WRITE_BIT),
                                          bufferAccess(src, srcOffset, size, VK_ACCESS_2_TRANSFER_READ_BIT)};
  if (kind == VexaCmdBuffer::Graphics) {
    // Vulkan allows no copy command inside a rendering, so the pass must end before the barriers
    // and the copy. The init and upload buffers leave the open pass alone.
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  acquireResources(kind, 2, accesses, true);
  releaseResources(kind, 2, accesses);
  recordBufferCopy(kind, dst, dstOffset, src, srcOffset, size);
}

// Vulkan forbids overlapping source and destination regions in one buffer copy. Moving 100 bytes
// from 0 to 128 is a direct copy, as 128 >= 100; moving them from 0 to 64 overlaps and goes
// through a temporary.
void VexaContext::copyBufferRegion(VexaBuffer& buffer, VkDeviceSize dstOffset, VkDeviceSize srcOffset,
                                   VkDeviceSize size) {
  if (!size || !checkBufferRange("copyBufferRegion", buffer, dstOffset, size) ||
      !checkBufferRange("copyBufferRegion", buffer, srcOffset, size))
    return;
  // Both ranges lie inside the buffer, so the sum cannot wrap.
  if (std::max(dstOffset, srcOffset) >= std::min(dstOffset, srcOffset) + size) {
    copyBuffer(buffer, dstOffset, buffer, srcOffset, size);
    return;
  }
  VexaBufferCreateInfo info;
  info.size = size;
  info.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  info.stages = VK_PIPELINE_STAGE_TRANSFER_BIT;
  info.access = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_TRANSFER_WRITE_BIT;
  info.debugName = "Temp buffer";
  // The list keeps the temporary alive until the GPU is done with it.
  Rc<VexaBuffer> temp = m_device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  // The order matters: the temporary must hold all source bytes before the second copy overwrites
  // part of them. Going through copyBuffer gives each step its own barriers and choice of command
  // buffer.
  copyBuffer(*temp, 0, buffer, srcOffset, size);
  copyBuffer(buffer, dstOffset, *temp, 0, size);
}

void VexaContext::updateBuffer(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize size, const void* data) {
  if (!size || !checkBufferRange("updateBuffer", buffer, offset, size))
    return;
  // What vkCmdUpdateBuffer accepts; the data lives in the command buffer.
  if ((offset | size) & 3 || size > 65536) {
    // The OR tests offset and size at once: offset 6 with size 8 gives 14, whose low two bits are
    // not zero, so the update is refused. The whole update is skipped, never split or rounded.
    logTransferFault(VexaTransferFault::UpdateSize,
                     str::format("VexaContext: updateBuffer skips ", size, " bytes at ", offset,
                                 ": needs a multiple of 4 bytes, at most 65536, at a multiple of 4"));
    return;
  }
  const VexaResourceAccess access = bufferAccess(buffer, offset, size, VK_ACCESS_2_TRANSFER_WRITE_BIT);
  // There is no source buffer, so only the destination range decides whether the write can leave
  // the graphics buffer.
  const VexaCmdBuffer kind = selectCmdBuffer(VexaCmdBuffer::Init, access);
  if (kind == VexaCmdBuffer::Graphics) {
    spillRenderPass();
    m_flags.clr(VexaContextFlag::ComputeStateBound);
  }
  acquireResource(kind, access);
  releaseResource(kind, access);
  if (m_cmdList->hasHangTracker())
    m_cmdList->addHangMarker(kind, "UpdateBuffer");
  // Vulkan reads `data` while recording, so the caller may free or reuse it once this returns.
  m_device->vkd()->vkCmdUpdateBuffer(m_cmdList->getCmdBuffer(kind), buffer.handle(), buffer.bufferOffset() + offset,
                                     size, data);
}

// A buffer with no storage or no known memory type counts as not device-local, which makes copies
// from it prefer the upload buffer.
bool VexaContext::isDeviceLocal(const VexaBuffer& buffer) {
  const VexaMemoryType* type = buffer.storage() ? buffer.storage()->memoryType() : nullptr;
  return type && (type->propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
}

// The offset stays relative to the buffer, without bufferOffset(), unlike the offsets given to
// Vulkan commands. The stage is fixed to transfer, so the record does not suit shader copies.
VexaResourceAccess VexaContext::bufferAccess(VexaBuffer& buffer, VkDeviceSize offset, VkDeviceSize length,
                                             VkAccessFlags2 access) {
  VexaResourceAccess record;
  record.stages = VK_PIPELINE_STAGE_2_TRANSFER_BIT;
  record.access = access;
  record.buffer = &buffer;
  record.bufferOffset = offset;
  record.bufferLength = length;
  return record;
}

}  // namespace vexa
