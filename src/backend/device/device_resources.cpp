/*
 * Creates or imports buffers and images for the device and waits until a resource is no longer in
 * use. Every resource made here is tied to the device's one memory allocator.
 */
#include "backend/device/device.h"

#include <functional>

#include "backend/memory/sparse_page_pool.h"
#include "backend/memory/staging_buffer.h"

namespace vexa {

// Checks at compile time that the device still meets the buffer-creation interface, so a changed
// signature fails here.
static_assert(VexaBufferDevice<VexaDevice>, "the staging buffer and the placeholder resources make buffers here");

Rc<VexaBuffer> VexaDevice::createBuffer(const VexaBufferCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
  return new VexaBuffer(m_resourceInfo, info, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaBuffer> VexaDevice::importBuffer(const VexaBufferCreateInfo& info, const VexaBufferImportInfo& import,
                                        VkMemoryPropertyFlags memoryFlags) {
  return new VexaBuffer(m_resourceInfo, info, import, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaImage> VexaDevice::createImage(const VexaImageCreateInfo& info, VkMemoryPropertyFlags memoryFlags) {
  return new VexaImage(m_resourceInfo, info, m_objects.memoryAllocator, memoryFlags);
}

Rc<VexaSparsePagePool> VexaDevice::createSparsePagePool() {
  return new VexaSparsePagePool(&m_objects.memoryAllocator);
}

Rc<VexaImage> VexaDevice::importImage(const VexaImageCreateInfo& info, VkImage image) {
  // Whoever owns the image chose its memory; it never moves, so no memory
  // preference is stated.
  return new VexaImage(m_resourceInfo, info, image, m_objects.memoryAllocator, 0);
}

void VexaDevice::waitForResource(const VexaPagedResource& resource, VexaAccess access) {
  // One predicate serves twice: timedWait tests it first, so an idle resource returns without
  // touching the queue or the statistics, and the submission queue then gets it as the condition
  // to wait for.
  const std::function<bool()> idle = [&] { return !resource.isInUse(access); };
  m_statistics.timedWait(idle, [&] { m_submissionQueue.waitForCompletion(idle); });
}

}  // namespace vexa
