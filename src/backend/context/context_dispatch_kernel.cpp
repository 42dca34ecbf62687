// A vendor compute kernel launched between the context's own work: every
// resource it names is fully synchronised before and after.

#include "backend/context/context.h"
#include "backend/context/context_hazard_ranges.h"
#include "util/log.h"

namespace vexa {

// Builds one access record per resource, hands the list to the acquire and release calls, then
// launches. The entries of both arrays are dereferenced without a test, so none may be null.
void VexaContext::launchCuKernel(const VkCuLaunchInfoNVX& launch, uint32_t bufferCount, VexaBuffer* const* buffers,
                                 uint32_t imageCount, VexaImage* const* images) {
  if (!m_device->features().nvxBinaryImport) {
    // Logged once per context; later launches are dropped silently.
    if (!m_loggedMissingCuKernels) {
      m_loggedMissingCuKernels = true;
      Logger::err("VexaContext: Kernel launches need VK_NVX_binary_import, which the device lacks; skipped.");
    }
    return;
  }
  endRenderPass(false);
  // Makes the next dispatch treat compute state as newly bound, so commitComputeState marks its
  // descriptors dirty.
  m_flags.clr(VexaContextFlag::ComputeStateBound);

  constexpr VkAccessFlags2 ReadWrite = VK_ACCESS_2_MEMORY_READ_BIT | VK_ACCESS_2_MEMORY_WRITE_BIT;
  std::vector<VexaResourceAccess> accesses;
  accesses.reserve(bufferCount + imageCount);
  for (uint32_t i = 0; i < bufferCount; i++) {
    VexaResourceAccess& record = accesses.emplace_back();
    // Nothing in the arguments says how the kernel uses a resource, so each record claims reads
    // and writes in all stages, over the whole buffer or image.
    record.stages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    record.access = ReadWrite;
    record.buffer = buffers[i];
    record.bufferLength = buffers[i]->info().size;
  }
  for (uint32_t i = 0; i < imageCount; i++) {
    VexaResourceAccess& record = accesses.emplace_back();
    record.stages = VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT;
    record.access = ReadWrite;
    record.image = images[i];
    record.subresources = wholeImageRange(*images[i]);
    record.layout = images[i]->info().layout;
  }
  // Both calls take the same list, so it must stay unchanged between them. With no buffers and no
  // images the count is 0.
  acquireResources(VexaCmdBuffer::Graphics, uint32_t(accesses.size()), accesses.data(), true);
  releaseGraphicsQueueResources(VexaCmdBuffer::Graphics, uint32_t(accesses.size()), accesses.data());

  const VkCommandBuffer cmd = m_cmdList->getCmdBuffer(VexaCmdBuffer::Graphics);
  if (m_features.test(VexaContextFeature::DescriptorHeapModel)) {
    // The kernel's own bindings replace the heaps; they are bound again
    // before the next use.
    VkBindDescriptorSetsInfoKHR unbind = {};
    unbind.sType = VK_STRUCTURE_TYPE_BIND_DESCRIPTOR_SETS_INFO_KHR;
    unbind.stageFlags = VK_SHADER_STAGE_COMPUTE_BIT;
    m_device->vkd()->vkCmdBindDescriptorSets2KHR(cmd, &unbind);
    // The mark is what gets the heaps bound again: commitGraphicsState, for one, tests it before
    // its second attempt.
    m_cmdList->setDescriptorHeapsDirty();
  }
  m_device->vkd()->vkCmdCuLaunchKernelNVX(cmd, &launch);
}

}  // namespace vexa
