/*
 * Gathers the entry points of one Vulkan device into a reference-counted table of typed function
 * pointers. The base class takes vkGetDeviceProcAddr from the instance table, and each default
 * member initialiser of the derived class then asks that resolver for one name. The resolver has
 * to be in place before the first pointer is initialised, which the base-before-members order of
 * construction guarantees. A name the resolver does not know leaves a null pointer and reports
 * nothing, so callers test optional functions before use. The table also holds a reference to the
 * instance table, so the instance table outlives the call that destroys an owned device.
 */
#pragma once

#include "vulkan/vulkan_instance_functions.h"

// Wine's private keyed-mutex functions for memory shared with D3D11 and D3D12
// through a keyed mutex; no Vulkan header declares them.
using PFN_wine_vkAcquireKeyedMutex = VkResult(VKAPI_PTR*)(VkDevice device, VkDeviceMemory memory, uint64_t key,
                                                          uint32_t timeoutMs);
using PFN_wine_vkReleaseKeyedMutex = VkResult(VKAPI_PTR*)(VkDevice device, VkDeviceMemory memory, uint64_t key);

namespace vexa {

// The loader part of the device table: the instance table it came from, the
// device's own resolver, the device, and whether the table destroys it.
class VexaDeviceLoader : public RcObject {
public:
  // Takes a device that already exists and creates nothing. The instance table must not be null,
  // since it is dereferenced here to look up the resolver. A failed lookup is not reported: it
  // leaves the resolver null, and sym() then answers null for every name.
  VexaDeviceLoader(const Rc<VexaInstanceFunctions>& instanceFunctions, bool owned, VkDevice device) noexcept
      : m_instanceFunctions(instanceFunctions),
        m_getDeviceProcAddr(VexaEntryPoint(instanceFunctions->sym("vkGetDeviceProcAddr"))),
        m_device(device),
        m_owned(owned) {}

  // Two copies of an owning table would both destroy the same device, so tables are shared through
  // Rc instead. Deleting these in the base also stops the derived table from being copied, and no
  // move operations are generated either.
  VexaDeviceLoader(const VexaDeviceLoader&) = delete;
  VexaDeviceLoader& operator=(const VexaDeviceLoader&) = delete;

  // vkGetDeviceProcAddr(device, name): the device's own functions, without
  // the loader's dispatch through the instance.
  PFN_vkVoidFunction sym(const char* name) const noexcept {
    // The null check matters during construction, when the derived table calls this for each of
    // its members: without a resolver they all become null instead of calling through a null
    // pointer.
    return m_getDeviceProcAddr ? m_getDeviceProcAddr(m_device, name) : nullptr;
  }

  // Returns a reference to the member, valid only as long as this table. Copy the Rc to keep the
  // instance table for longer.
  const Rc<VexaInstanceFunctions>& instanceFunctions() const noexcept { return m_instanceFunctions; }
  // An accessor, unlike the entry points of the derived class, which are data members: calling it
  // yields the resolver, which may be null, and does not look anything up.
  PFN_vkGetDeviceProcAddr vkGetDeviceProcAddr() const noexcept { return m_getDeviceProcAddr; }
  // The bare handle carries no reference. With an owned device it is dead once the last reference
  // to this table is gone, so code that stores the handle must also hold the table.
  VkDevice device() const noexcept { return m_device; }
  // Fixed at construction; there is no way to hand over or take back ownership later.
  bool owned() const noexcept { return m_owned; }

protected:
  // Wraps the untyped result so that the same call can initialise a member of any PFN type. The
  // compiler therefore cannot tell whether the string fits the type: in each line below, the PFN
  // type, the member name and the string have to agree.
  VexaEntryPoint entry(const char* name) const noexcept { return VexaEntryPoint(sym(name)); }

private:
  // Released after the derived destructor body has run, so vkDestroyDevice is called while the
  // instance table is still referenced. Vulkan requires a device to be destroyed before its
  // instance.
  Rc<VexaInstanceFunctions> m_instanceFunctions;
  // Looked up once through the instance and then used for each device-level name.
  PFN_vkGetDeviceProcAddr m_getDeviceProcAddr;
  // Passed to the resolver with each name, so the pointers belong to this device and must not be
  // called with handles of another one.
  VkDevice m_device;
  // When false, the destructor leaves the device alone and whoever supplied it remains responsible
  // for destroying it.
  bool m_owned;
};

// Device-level entry points, resolved in declaration order through the
// device's own vkGetDeviceProcAddr.
class VexaDeviceFunctions : public VexaDeviceLoader {
public:
  // The base is complete before the first default member initialiser runs, so entry() can already
  // use the resolver and the device. The pointers do not depend on each other; their order affects
  // only the layout. The size check in vulkan_functions.cpp expects 275 of them, which is 2200
  // bytes after the loader part with 8-byte pointers, so adding a member means raising that count
  // too.
  VexaDeviceFunctions(const Rc<VexaInstanceFunctions>& instanceFunctions, bool owned, VkDevice device) noexcept
      : VexaDeviceLoader(instanceFunctions, owned, device) {}

  // Destroys the device when owned; the instance table reference goes after it.
  ~VexaDeviceFunctions();

  // Device and queues.
  PFN_vkDestroyDevice vkDestroyDevice = entry("vkDestroyDevice");
  // Queues belong to the device. They have no destroy call, and their handles end with the device.
  PFN_vkGetDeviceQueue vkGetDeviceQueue = entry("vkGetDeviceQueue");
  // Vulkan wants access to a queue serialised by the caller. This is a bare pointer and adds no
  // lock, so submits, presents, sparse binds and idle waits on one queue need a common lock when
  // several threads use it.
  PFN_vkQueueSubmit vkQueueSubmit = entry("vkQueueSubmit");
  // The unsuffixed name is the Vulkan 1.3 one. Names are looked up exactly as written and no KHR
  // alias is tried as a fallback, which goes for the other core "2" functions below as well.
  PFN_vkQueueSubmit2 vkQueueSubmit2 = entry("vkQueueSubmit2");
  PFN_vkQueueWaitIdle vkQueueWaitIdle = entry("vkQueueWaitIdle");
  // The destructor does not call this. Before the last reference to an owning table is dropped,
  // the device has to be idle and the objects made from it destroyed.
  PFN_vkDeviceWaitIdle vkDeviceWaitIdle = entry("vkDeviceWaitIdle");

  // Memory.
  PFN_vkAllocateMemory vkAllocateMemory = entry("vkAllocateMemory");
  // The memory must no longer be in use by pending GPU work. A mapping still open is ended by the
  // free, so the host pointer dies with it.
  PFN_vkFreeMemory vkFreeMemory = entry("vkFreeMemory");
  // One memory object can be mapped only once at a time, so users of a shared allocation have to
  // share one mapping.
  PFN_vkMapMemory vkMapMemory = entry("vkMapMemory");
  PFN_vkUnmapMemory vkUnmapMemory = entry("vkUnmapMemory");
  // Needed after host writes to memory that is not host-coherent. Ranges are aligned to
  // nonCoherentAtomSize: with an atom of 64, a write to bytes 100 to 130 needs offset 64 and size
  // 128.
  PFN_vkFlushMappedMemoryRanges vkFlushMappedMemoryRanges = entry("vkFlushMappedMemoryRanges");
  // The opposite direction: called before the host reads what the GPU wrote to non-coherent
  // memory, with the same alignment rule.
  PFN_vkInvalidateMappedMemoryRanges vkInvalidateMappedMemoryRanges = entry("vkInvalidateMappedMemoryRanges");
  // Meaningful for lazily allocated memory, where the committed size can be smaller than the
  // allocated one.
  PFN_vkGetDeviceMemoryCommitment vkGetDeviceMemoryCommitment = entry("vkGetDeviceMemoryCommitment");
  // A non-sparse buffer or image is bound once and cannot be moved to other memory afterwards.
  PFN_vkBindBufferMemory vkBindBufferMemory = entry("vkBindBufferMemory");
  PFN_vkBindImageMemory vkBindImageMemory = entry("vkBindImageMemory");
  PFN_vkGetBufferMemoryRequirements vkGetBufferMemoryRequirements = entry("vkGetBufferMemoryRequirements");
  PFN_vkGetImageMemoryRequirements vkGetImageMemoryRequirements = entry("vkGetImageMemoryRequirements");
  PFN_vkGetImageSparseMemoryRequirements vkGetImageSparseMemoryRequirements =
      entry("vkGetImageSparseMemoryRequirements");
  // The "2" queries take extensible structures, so answers such as whether a dedicated allocation
  // is preferred can be chained to the result.
  PFN_vkGetBufferMemoryRequirements2 vkGetBufferMemoryRequirements2 = entry("vkGetBufferMemoryRequirements2");
  PFN_vkGetImageMemoryRequirements2 vkGetImageMemoryRequirements2 = entry("vkGetImageMemoryRequirements2");
  PFN_vkGetImageSparseMemoryRequirements2 vkGetImageSparseMemoryRequirements2 =
      entry("vkGetImageSparseMemoryRequirements2");
  // Answers from the create info alone, so no buffer or image has to be created just to learn its
  // size and alignment.
  PFN_vkGetDeviceBufferMemoryRequirements vkGetDeviceBufferMemoryRequirements =
      entry("vkGetDeviceBufferMemoryRequirements");
  PFN_vkGetDeviceImageMemoryRequirements vkGetDeviceImageMemoryRequirements =
      entry("vkGetDeviceImageMemoryRequirements");
  // Runs on a queue, ordered by semaphores and a fence, unlike the immediate vkBind calls above.
  // It applies to resources created with sparse flags.
  PFN_vkQueueBindSparse vkQueueBindSparse = entry("vkQueueBindSparse");

  // Synchronisation and queries.
  PFN_vkCreateFence vkCreateFence = entry("vkCreateFence");
  PFN_vkDestroyFence vkDestroyFence = entry("vkDestroyFence");
  // A fence must not be reset while a submission that will signal it is still pending.
  PFN_vkResetFences vkResetFences = entry("vkResetFences");
  // An unsignalled fence gives VK_NOT_READY, which is 1 and not an error code. A test for negative
  // results alone would take it for success.
  PFN_vkGetFenceStatus vkGetFenceStatus = entry("vkGetFenceStatus");
  // Takes its timeout in nanoseconds and returns VK_TIMEOUT, the positive value 2, when it runs
  // out, so compare with VK_SUCCESS to know that the wait ended.
  PFN_vkWaitForFences vkWaitForFences = entry("vkWaitForFences");
  PFN_vkCreateSemaphore vkCreateSemaphore = entry("vkCreateSemaphore");
  PFN_vkDestroySemaphore vkDestroySemaphore = entry("vkDestroySemaphore");
  PFN_vkCreateEvent vkCreateEvent = entry("vkCreateEvent");
  PFN_vkDestroyEvent vkDestroyEvent = entry("vkDestroyEvent");
  PFN_vkGetEventStatus vkGetEventStatus = entry("vkGetEventStatus");
  PFN_vkSetEvent vkSetEvent = entry("vkSetEvent");
  PFN_vkResetEvent vkResetEvent = entry("vkResetEvent");
  PFN_vkCreateQueryPool vkCreateQueryPool = entry("vkCreateQueryPool");
  PFN_vkDestroyQueryPool vkDestroyQueryPool = entry("vkDestroyQueryPool");
  // Without the wait flag, queries that have not finished make this return VK_NOT_READY, and their
  // values are not written unless partial results or availability were requested.
  PFN_vkGetQueryPoolResults vkGetQueryPoolResults = entry("vkGetQueryPoolResults");

  // Objects.
  PFN_vkCreateBuffer vkCreateBuffer = entry("vkCreateBuffer");
  PFN_vkDestroyBuffer vkDestroyBuffer = entry("vkDestroyBuffer");
  PFN_vkCreateBufferView vkCreateBufferView = entry("vkCreateBufferView");
  PFN_vkDestroyBufferView vkDestroyBufferView = entry("vkDestroyBufferView");
  PFN_vkCreateImage vkCreateImage = entry("vkCreateImage");
  PFN_vkDestroyImage vkDestroyImage = entry("vkDestroyImage");
  PFN_vkGetImageSubresourceLayout vkGetImageSubresourceLayout = entry("vkGetImageSubresourceLayout");
  PFN_vkCreateImageView vkCreateImageView = entry("vkCreateImageView");
  PFN_vkDestroyImageView vkDestroyImageView = entry("vkDestroyImageView");
  PFN_vkCreateShaderModule vkCreateShaderModule = entry("vkCreateShaderModule");
  PFN_vkDestroyShaderModule vkDestroyShaderModule = entry("vkDestroyShaderModule");
  PFN_vkCreatePipelineCache vkCreatePipelineCache = entry("vkCreatePipelineCache");
  PFN_vkDestroyPipelineCache vkDestroyPipelineCache = entry("vkDestroyPipelineCache");
  // Called twice: with a null data pointer to get the size, then with a buffer. A buffer that is
  // too small gives VK_INCOMPLETE, which is positive as well.
  PFN_vkGetPipelineCacheData vkGetPipelineCacheData = entry("vkGetPipelineCacheData");
  PFN_vkMergePipelineCaches vkMergePipelineCaches = entry("vkMergePipelineCaches");
  // Creates a batch. When the call fails, some pipelines may still have been made; the others come
  // back as null handles, so the whole array has to be looked at before cleaning up.
  PFN_vkCreateGraphicsPipelines vkCreateGraphicsPipelines = entry("vkCreateGraphicsPipelines");
  PFN_vkCreateComputePipelines vkCreateComputePipelines = entry("vkCreateComputePipelines");
  PFN_vkDestroyPipeline vkDestroyPipeline = entry("vkDestroyPipeline");
  PFN_vkCreatePipelineLayout vkCreatePipelineLayout = entry("vkCreatePipelineLayout");
  PFN_vkDestroyPipelineLayout vkDestroyPipelineLayout = entry("vkDestroyPipelineLayout");
  PFN_vkCreateSampler vkCreateSampler = entry("vkCreateSampler");
  PFN_vkDestroySampler vkDestroySampler = entry("vkDestroySampler");
  PFN_vkCreateDescriptorSetLayout vkCreateDescriptorSetLayout = entry("vkCreateDescriptorSetLayout");
  PFN_vkDestroyDescriptorSetLayout vkDestroyDescriptorSetLayout = entry("vkDestroyDescriptorSetLayout");
  PFN_vkCreateDescriptorPool vkCreateDescriptorPool = entry("vkCreateDescriptorPool");
  PFN_vkDestroyDescriptorPool vkDestroyDescriptorPool = entry("vkDestroyDescriptorPool");
  // Gives back all sets of the pool at once, so any handle to one of them is invalid afterwards.
  PFN_vkResetDescriptorPool vkResetDescriptorPool = entry("vkResetDescriptorPool");
  PFN_vkAllocateDescriptorSets vkAllocateDescriptorSets = entry("vkAllocateDescriptorSets");
  // Valid only for pools created with the flag that allows freeing single sets; other pools are
  // emptied by the reset above.
  PFN_vkFreeDescriptorSets vkFreeDescriptorSets = entry("vkFreeDescriptorSets");
  PFN_vkUpdateDescriptorSets vkUpdateDescriptorSets = entry("vkUpdateDescriptorSets");
  PFN_vkCreateFramebuffer vkCreateFramebuffer = entry("vkCreateFramebuffer");
  PFN_vkDestroyFramebuffer vkDestroyFramebuffer = entry("vkDestroyFramebuffer");
  PFN_vkCreateRenderPass vkCreateRenderPass = entry("vkCreateRenderPass");
  PFN_vkCreateRenderPass2 vkCreateRenderPass2 = entry("vkCreateRenderPass2");
  // Destroys render passes from either create function; there is no separate "2" form.
  PFN_vkDestroyRenderPass vkDestroyRenderPass = entry("vkDestroyRenderPass");
  PFN_vkGetRenderAreaGranularity vkGetRenderAreaGranularity = entry("vkGetRenderAreaGranularity");
  PFN_vkCreateCommandPool vkCreateCommandPool = entry("vkCreateCommandPool");
  PFN_vkDestroyCommandPool vkDestroyCommandPool = entry("vkDestroyCommandPool");
  PFN_vkResetCommandPool vkResetCommandPool = entry("vkResetCommandPool");
  PFN_vkAllocateCommandBuffers vkAllocateCommandBuffers = entry("vkAllocateCommandBuffers");
  // Command buffers can also be given back by destroying their pool.
  PFN_vkFreeCommandBuffers vkFreeCommandBuffers = entry("vkFreeCommandBuffers");
  PFN_vkBeginCommandBuffer vkBeginCommandBuffer = entry("vkBeginCommandBuffer");
  PFN_vkEndCommandBuffer vkEndCommandBuffer = entry("vkEndCommandBuffer");
  // Requires a pool created with the flag that allows resetting single command buffers. Otherwise
  // the whole pool is reset.
  PFN_vkResetCommandBuffer vkResetCommandBuffer = entry("vkResetCommandBuffer");
  PFN_vkCreateDescriptorUpdateTemplate vkCreateDescriptorUpdateTemplate = entry("vkCreateDescriptorUpdateTemplate");
  PFN_vkDestroyDescriptorUpdateTemplate vkDestroyDescriptorUpdateTemplate = entry("vkDestroyDescriptorUpdateTemplate");
  // Reads descriptors from raw host memory at the offsets and strides stored in the template. The
  // caller's data structure and the template must therefore change together.
  PFN_vkUpdateDescriptorSetWithTemplate vkUpdateDescriptorSetWithTemplate = entry("vkUpdateDescriptorSetWithTemplate");
  // Resets queries from the host. A non-null pointer does not show that the hostQueryReset feature
  // was enabled on the device, and the call needs that feature.
  PFN_vkResetQueryPool vkResetQueryPool = entry("vkResetQueryPool");
  // The buffer must have been created with the shader device address usage.
  PFN_vkGetBufferDeviceAddress vkGetBufferDeviceAddress = entry("vkGetBufferDeviceAddress");
  // This and the two calls below work on timeline semaphores only, not on binary ones.
  PFN_vkGetSemaphoreCounterValue vkGetSemaphoreCounterValue = entry("vkGetSemaphoreCounterValue");
  // The new value must be greater than the current one: a semaphore at 5 may be signalled to 6,
  // but not to 5 again.
  PFN_vkSignalSemaphore vkSignalSemaphore = entry("vkSignalSemaphore");
  PFN_vkWaitSemaphores vkWaitSemaphores = entry("vkWaitSemaphores");

  // Recorded commands, the 1.0 form of each before its "2" form.
  PFN_vkCmdBindPipeline vkCmdBindPipeline = entry("vkCmdBindPipeline");
  PFN_vkCmdSetViewport vkCmdSetViewport = entry("vkCmdSetViewport");
  PFN_vkCmdSetScissor vkCmdSetScissor = entry("vkCmdSetScissor");
  PFN_vkCmdSetLineWidth vkCmdSetLineWidth = entry("vkCmdSetLineWidth");
  PFN_vkCmdSetDepthBias vkCmdSetDepthBias = entry("vkCmdSetDepthBias");
  // Belongs to an extension of its own, so it can be null where vkCmdSetDepthBias above is
  // present.
  PFN_vkCmdSetDepthBias2EXT vkCmdSetDepthBias2EXT = entry("vkCmdSetDepthBias2EXT");
  PFN_vkCmdSetBlendConstants vkCmdSetBlendConstants = entry("vkCmdSetBlendConstants");
  PFN_vkCmdSetDepthBounds vkCmdSetDepthBounds = entry("vkCmdSetDepthBounds");
  PFN_vkCmdSetStencilCompareMask vkCmdSetStencilCompareMask = entry("vkCmdSetStencilCompareMask");
  PFN_vkCmdSetStencilWriteMask vkCmdSetStencilWriteMask = entry("vkCmdSetStencilWriteMask");
  PFN_vkCmdSetStencilReference vkCmdSetStencilReference = entry("vkCmdSetStencilReference");
  // Adds sizes and strides to the plain form. A null stride array leaves the strides of the bound
  // pipeline in effect.
  PFN_vkCmdBindVertexBuffers2 vkCmdBindVertexBuffers2 = entry("vkCmdBindVertexBuffers2");
  PFN_vkCmdSetCullMode vkCmdSetCullMode = entry("vkCmdSetCullMode");
  PFN_vkCmdSetDepthBoundsTestEnable vkCmdSetDepthBoundsTestEnable = entry("vkCmdSetDepthBoundsTestEnable");
  PFN_vkCmdSetDepthCompareOp vkCmdSetDepthCompareOp = entry("vkCmdSetDepthCompareOp");
  PFN_vkCmdSetDepthTestEnable vkCmdSetDepthTestEnable = entry("vkCmdSetDepthTestEnable");
  PFN_vkCmdSetDepthWriteEnable vkCmdSetDepthWriteEnable = entry("vkCmdSetDepthWriteEnable");
  PFN_vkCmdSetFrontFace vkCmdSetFrontFace = entry("vkCmdSetFrontFace");
  PFN_vkCmdSetPrimitiveTopology vkCmdSetPrimitiveTopology = entry("vkCmdSetPrimitiveTopology");
  // Sets the count along with the rectangles, while vkCmdSetScissor fills in a count fixed by the
  // pipeline. The pipeline has to be created with the matching dynamic state; the viewport form
  // below follows the same rule.
  PFN_vkCmdSetScissorWithCount vkCmdSetScissorWithCount = entry("vkCmdSetScissorWithCount");
  PFN_vkCmdSetViewportWithCount vkCmdSetViewportWithCount = entry("vkCmdSetViewportWithCount");
  PFN_vkCmdSetStencilOp vkCmdSetStencilOp = entry("vkCmdSetStencilOp");
  PFN_vkCmdSetStencilTestEnable vkCmdSetStencilTestEnable = entry("vkCmdSetStencilTestEnable");
  PFN_vkCmdSetRasterizerDiscardEnable vkCmdSetRasterizerDiscardEnable = entry("vkCmdSetRasterizerDiscardEnable");
  PFN_vkCmdSetDepthBiasEnable vkCmdSetDepthBiasEnable = entry("vkCmdSetDepthBiasEnable");
  PFN_vkCmdSetPrimitiveRestartEnable vkCmdSetPrimitiveRestartEnable = entry("vkCmdSetPrimitiveRestartEnable");
  PFN_vkCmdBindDescriptorSets vkCmdBindDescriptorSets = entry("vkCmdBindDescriptorSets");
  PFN_vkCmdBindIndexBuffer vkCmdBindIndexBuffer = entry("vkCmdBindIndexBuffer");
  PFN_vkCmdBindVertexBuffers vkCmdBindVertexBuffers = entry("vkCmdBindVertexBuffers");
  PFN_vkCmdDraw vkCmdDraw = entry("vkCmdDraw");
  PFN_vkCmdDrawIndexed vkCmdDrawIndexed = entry("vkCmdDrawIndexed");
  PFN_vkCmdDrawIndirect vkCmdDrawIndirect = entry("vkCmdDrawIndirect");
  // The number of draws is the smaller of the value in the count buffer and the maximum passed in:
  // a stored 10 with a maximum of 4 draws 4 times.
  PFN_vkCmdDrawIndirectCount vkCmdDrawIndirectCount = entry("vkCmdDrawIndirectCount");
  PFN_vkCmdDrawIndexedIndirect vkCmdDrawIndexedIndirect = entry("vkCmdDrawIndexedIndirect");
  PFN_vkCmdDrawIndexedIndirectCount vkCmdDrawIndexedIndirectCount = entry("vkCmdDrawIndexedIndirectCount");
  PFN_vkCmdDispatch vkCmdDispatch = entry("vkCmdDispatch");
  PFN_vkCmdDispatchIndirect vkCmdDispatchIndirect = entry("vkCmdDispatchIndirect");
  PFN_vkCmdCopyBuffer vkCmdCopyBuffer = entry("vkCmdCopyBuffer");
  PFN_vkCmdCopyBuffer2 vkCmdCopyBuffer2 = entry("vkCmdCopyBuffer2");
  PFN_vkCmdCopyImage vkCmdCopyImage = entry("vkCmdCopyImage");
  PFN_vkCmdCopyImage2 vkCmdCopyImage2 = entry("vkCmdCopyImage2");
  PFN_vkCmdBlitImage vkCmdBlitImage = entry("vkCmdBlitImage");
  PFN_vkCmdBlitImage2 vkCmdBlitImage2 = entry("vkCmdBlitImage2");
  PFN_vkCmdCopyBufferToImage vkCmdCopyBufferToImage = entry("vkCmdCopyBufferToImage");
  PFN_vkCmdCopyBufferToImage2 vkCmdCopyBufferToImage2 = entry("vkCmdCopyBufferToImage2");
  PFN_vkCmdCopyImageToBuffer vkCmdCopyImageToBuffer = entry("vkCmdCopyImageToBuffer");
  PFN_vkCmdCopyImageToBuffer2 vkCmdCopyImageToBuffer2 = entry("vkCmdCopyImageToBuffer2");
  PFN_vkCmdResolveImage vkCmdResolveImage = entry("vkCmdResolveImage");
  PFN_vkCmdResolveImage2 vkCmdResolveImage2 = entry("vkCmdResolveImage2");
  // Embeds the data in the command buffer, so it is limited to 65536 bytes per call, with offset
  // and size in multiples of 4. An update of 65540 bytes takes two calls.
  PFN_vkCmdUpdateBuffer vkCmdUpdateBuffer = entry("vkCmdUpdateBuffer");
  // Repeats one 32-bit value, so the offset and any explicit size are multiples of 4.
  PFN_vkCmdFillBuffer vkCmdFillBuffer = entry("vkCmdFillBuffer");
  PFN_vkCmdClearColorImage vkCmdClearColorImage = entry("vkCmdClearColorImage");
  PFN_vkCmdClearDepthStencilImage vkCmdClearDepthStencilImage = entry("vkCmdClearDepthStencilImage");
  PFN_vkCmdClearAttachments vkCmdClearAttachments = entry("vkCmdClearAttachments");
  PFN_vkCmdSetEvent vkCmdSetEvent = entry("vkCmdSetEvent");
  // Carries the whole dependency when the event is set, and the matching vkCmdWaitEvents2 has to
  // repeat it. Do not mix the two forms for one event.
  PFN_vkCmdSetEvent2 vkCmdSetEvent2 = entry("vkCmdSetEvent2");
  PFN_vkCmdResetEvent vkCmdResetEvent = entry("vkCmdResetEvent");
  PFN_vkCmdResetEvent2 vkCmdResetEvent2 = entry("vkCmdResetEvent2");
  PFN_vkCmdWaitEvents vkCmdWaitEvents = entry("vkCmdWaitEvents");
  PFN_vkCmdWaitEvents2 vkCmdWaitEvents2 = entry("vkCmdWaitEvents2");
  PFN_vkCmdPipelineBarrier vkCmdPipelineBarrier = entry("vkCmdPipelineBarrier");
  PFN_vkCmdPipelineBarrier2 vkCmdPipelineBarrier2 = entry("vkCmdPipelineBarrier2");
  PFN_vkCmdBeginQuery vkCmdBeginQuery = entry("vkCmdBeginQuery");
  PFN_vkCmdEndQuery vkCmdEndQuery = entry("vkCmdEndQuery");
  // Must be recorded outside a render pass, and queries have to be reset before they are used
  // again.
  PFN_vkCmdResetQueryPool vkCmdResetQueryPool = entry("vkCmdResetQueryPool");
  PFN_vkCmdWriteTimestamp vkCmdWriteTimestamp = entry("vkCmdWriteTimestamp");
  PFN_vkCmdWriteTimestamp2 vkCmdWriteTimestamp2 = entry("vkCmdWriteTimestamp2");
  PFN_vkCmdCopyQueryPoolResults vkCmdCopyQueryPoolResults = entry("vkCmdCopyQueryPoolResults");
  PFN_vkCmdPushConstants vkCmdPushConstants = entry("vkCmdPushConstants");
  PFN_vkCmdBeginRenderPass vkCmdBeginRenderPass = entry("vkCmdBeginRenderPass");
  // A render pass begun with either form may be advanced and ended with either form, but
  // vkCmdEndRendering does not close it.
  PFN_vkCmdBeginRenderPass2 vkCmdBeginRenderPass2 = entry("vkCmdBeginRenderPass2");
  PFN_vkCmdNextSubpass vkCmdNextSubpass = entry("vkCmdNextSubpass");
  PFN_vkCmdNextSubpass2 vkCmdNextSubpass2 = entry("vkCmdNextSubpass2");
  PFN_vkCmdEndRenderPass vkCmdEndRenderPass = entry("vkCmdEndRenderPass");
  PFN_vkCmdEndRenderPass2 vkCmdEndRenderPass2 = entry("vkCmdEndRenderPass2");
  // Begins rendering without a render pass or framebuffer object, and is closed only by
  // vkCmdEndRendering.
  PFN_vkCmdBeginRendering vkCmdBeginRendering = entry("vkCmdBeginRendering");
  PFN_vkCmdEndRendering vkCmdEndRendering = entry("vkCmdEndRendering");
  PFN_vkCmdExecuteCommands vkCmdExecuteCommands = entry("vkCmdExecuteCommands");

  // Swap chain.
  PFN_vkCreateSwapchainKHR vkCreateSwapchainKHR = entry("vkCreateSwapchainKHR");
  PFN_vkDestroySwapchainKHR vkDestroySwapchainKHR = entry("vkDestroySwapchainKHR");
  // The images belong to the swap chain. They are never destroyed one by one and become invalid
  // with it.
  PFN_vkGetSwapchainImagesKHR vkGetSwapchainImagesKHR = entry("vkGetSwapchainImagesKHR");
  // VK_SUBOPTIMAL_KHR is positive and means that an image was acquired. Treating it as a failure
  // would leave that image and its semaphore signal unused.
  PFN_vkAcquireNextImageKHR vkAcquireNextImageKHR = entry("vkAcquireNextImageKHR");
  PFN_vkQueuePresentKHR vkQueuePresentKHR = entry("vkQueuePresentKHR");

  // Conditional rendering.
  PFN_vkCmdBeginConditionalRenderingEXT vkCmdBeginConditionalRenderingEXT = entry("vkCmdBeginConditionalRenderingEXT");
  // Closes the block begun above; the two calls have to be paired within the same scope.
  PFN_vkCmdEndConditionalRenderingEXT vkCmdEndConditionalRenderingEXT = entry("vkCmdEndConditionalRenderingEXT");

  // Descriptor buffers.
  PFN_vkGetDescriptorSetLayoutSizeEXT vkGetDescriptorSetLayoutSizeEXT = entry("vkGetDescriptorSetLayoutSizeEXT");
  PFN_vkGetDescriptorSetLayoutBindingOffsetEXT vkGetDescriptorSetLayoutBindingOffsetEXT =
      entry("vkGetDescriptorSetLayoutBindingOffsetEXT");
  // Writes the descriptor bytes to host memory given by the caller, at the offsets the layout
  // query above reports.
  PFN_vkGetDescriptorEXT vkGetDescriptorEXT = entry("vkGetDescriptorEXT");
  PFN_vkCmdBindDescriptorBuffersEXT vkCmdBindDescriptorBuffersEXT = entry("vkCmdBindDescriptorBuffersEXT");
  PFN_vkCmdSetDescriptorBufferOffsetsEXT vkCmdSetDescriptorBufferOffsetsEXT =
      entry("vkCmdSetDescriptorBufferOffsetsEXT");
  PFN_vkCmdBindDescriptorBufferEmbeddedSamplersEXT vkCmdBindDescriptorBufferEmbeddedSamplersEXT =
      entry("vkCmdBindDescriptorBufferEmbeddedSamplersEXT");
  // The capture queries serve capture and replay, and need objects created with the matching
  // capture-replay flag.
  PFN_vkGetBufferOpaqueCaptureDescriptorDataEXT vkGetBufferOpaqueCaptureDescriptorDataEXT =
      entry("vkGetBufferOpaqueCaptureDescriptorDataEXT");
  PFN_vkGetImageOpaqueCaptureDescriptorDataEXT vkGetImageOpaqueCaptureDescriptorDataEXT =
      entry("vkGetImageOpaqueCaptureDescriptorDataEXT");
  PFN_vkGetImageViewOpaqueCaptureDescriptorDataEXT vkGetImageViewOpaqueCaptureDescriptorDataEXT =
      entry("vkGetImageViewOpaqueCaptureDescriptorDataEXT");
  PFN_vkGetSamplerOpaqueCaptureDescriptorDataEXT vkGetSamplerOpaqueCaptureDescriptorDataEXT =
      entry("vkGetSamplerOpaqueCaptureDescriptorDataEXT");
  PFN_vkGetAccelerationStructureOpaqueCaptureDescriptorDataEXT
      vkGetAccelerationStructureOpaqueCaptureDescriptorDataEXT =
          entry("vkGetAccelerationStructureOpaqueCaptureDescriptorDataEXT");

  // Descriptor heaps.
  PFN_vkWriteSamplerDescriptorsEXT vkWriteSamplerDescriptorsEXT = entry("vkWriteSamplerDescriptorsEXT");
  PFN_vkWriteResourceDescriptorsEXT vkWriteResourceDescriptorsEXT = entry("vkWriteResourceDescriptorsEXT");
  PFN_vkCmdBindSamplerHeapEXT vkCmdBindSamplerHeapEXT = entry("vkCmdBindSamplerHeapEXT");
  PFN_vkCmdBindResourceHeapEXT vkCmdBindResourceHeapEXT = entry("vkCmdBindResourceHeapEXT");
  PFN_vkCmdPushDataEXT vkCmdPushDataEXT = entry("vkCmdPushDataEXT");
  PFN_vkGetImageOpaqueCaptureDataEXT vkGetImageOpaqueCaptureDataEXT = entry("vkGetImageOpaqueCaptureDataEXT");
  PFN_vkRegisterCustomBorderColorEXT vkRegisterCustomBorderColorEXT = entry("vkRegisterCustomBorderColorEXT");
  // Undoes a registration made by the call above, so the index obtained there has to be kept until
  // then.
  PFN_vkUnregisterCustomBorderColorEXT vkUnregisterCustomBorderColorEXT = entry("vkUnregisterCustomBorderColorEXT");

  // Debug utilities.
  PFN_vkQueueBeginDebugUtilsLabelEXT vkQueueBeginDebugUtilsLabelEXT = entry("vkQueueBeginDebugUtilsLabelEXT");
  // Closes the innermost label open on the same queue, so every begin needs its end.
  PFN_vkQueueEndDebugUtilsLabelEXT vkQueueEndDebugUtilsLabelEXT = entry("vkQueueEndDebugUtilsLabelEXT");
  PFN_vkQueueInsertDebugUtilsLabelEXT vkQueueInsertDebugUtilsLabelEXT = entry("vkQueueInsertDebugUtilsLabelEXT");
  PFN_vkSetDebugUtilsObjectNameEXT vkSetDebugUtilsObjectNameEXT = entry("vkSetDebugUtilsObjectNameEXT");
  PFN_vkSetDebugUtilsObjectTagEXT vkSetDebugUtilsObjectTagEXT = entry("vkSetDebugUtilsObjectTagEXT");

  // Extended dynamic state 3.
  PFN_vkCmdSetTessellationDomainOriginEXT vkCmdSetTessellationDomainOriginEXT =
      entry("vkCmdSetTessellationDomainOriginEXT");
  // Each state in this group has a feature bit of its own. The extension can provide a pointer
  // while the state behind it is unsupported, so the feature is what decides whether to call it.
  PFN_vkCmdSetDepthClampEnableEXT vkCmdSetDepthClampEnableEXT = entry("vkCmdSetDepthClampEnableEXT");
  PFN_vkCmdSetPolygonModeEXT vkCmdSetPolygonModeEXT = entry("vkCmdSetPolygonModeEXT");
  PFN_vkCmdSetRasterizationSamplesEXT vkCmdSetRasterizationSamplesEXT = entry("vkCmdSetRasterizationSamplesEXT");
  PFN_vkCmdSetSampleMaskEXT vkCmdSetSampleMaskEXT = entry("vkCmdSetSampleMaskEXT");
  PFN_vkCmdSetAlphaToCoverageEnableEXT vkCmdSetAlphaToCoverageEnableEXT = entry("vkCmdSetAlphaToCoverageEnableEXT");
  PFN_vkCmdSetAlphaToOneEnableEXT vkCmdSetAlphaToOneEnableEXT = entry("vkCmdSetAlphaToOneEnableEXT");
  PFN_vkCmdSetLogicOpEnableEXT vkCmdSetLogicOpEnableEXT = entry("vkCmdSetLogicOpEnableEXT");
  PFN_vkCmdSetColorBlendEnableEXT vkCmdSetColorBlendEnableEXT = entry("vkCmdSetColorBlendEnableEXT");
  PFN_vkCmdSetColorBlendEquationEXT vkCmdSetColorBlendEquationEXT = entry("vkCmdSetColorBlendEquationEXT");
  PFN_vkCmdSetColorWriteMaskEXT vkCmdSetColorWriteMaskEXT = entry("vkCmdSetColorWriteMaskEXT");
  PFN_vkCmdSetRasterizationStreamEXT vkCmdSetRasterizationStreamEXT = entry("vkCmdSetRasterizationStreamEXT");
  PFN_vkCmdSetConservativeRasterizationModeEXT vkCmdSetConservativeRasterizationModeEXT =
      entry("vkCmdSetConservativeRasterizationModeEXT");
  PFN_vkCmdSetExtraPrimitiveOverestimationSizeEXT vkCmdSetExtraPrimitiveOverestimationSizeEXT =
      entry("vkCmdSetExtraPrimitiveOverestimationSizeEXT");
  PFN_vkCmdSetDepthClipEnableEXT vkCmdSetDepthClipEnableEXT = entry("vkCmdSetDepthClipEnableEXT");
  PFN_vkCmdSetSampleLocationsEnableEXT vkCmdSetSampleLocationsEnableEXT = entry("vkCmdSetSampleLocationsEnableEXT");
  PFN_vkCmdSetLineRasterizationModeEXT vkCmdSetLineRasterizationModeEXT = entry("vkCmdSetLineRasterizationModeEXT");

  // Full-screen exclusive.
  PFN_vkAcquireFullScreenExclusiveModeEXT vkAcquireFullScreenExclusiveModeEXT =
      entry("vkAcquireFullScreenExclusiveModeEXT");
  // Gives back the exclusive access obtained with the acquire call above.
  PFN_vkReleaseFullScreenExclusiveModeEXT vkReleaseFullScreenExclusiveModeEXT =
      entry("vkReleaseFullScreenExclusiveModeEXT");
  PFN_vkGetDeviceGroupSurfacePresentModes2EXT vkGetDeviceGroupSurfacePresentModes2EXT =
      entry("vkGetDeviceGroupSurfacePresentModes2EXT");

  // HDR and memory priority.
  PFN_vkSetHdrMetadataEXT vkSetHdrMetadataEXT = entry("vkSetHdrMetadataEXT");
  // Changes the priority of memory that is already allocated, with no need to allocate it again.
  PFN_vkSetDeviceMemoryPriorityEXT vkSetDeviceMemoryPriorityEXT = entry("vkSetDeviceMemoryPriorityEXT");

  // Multi-draw.
  PFN_vkCmdDrawMultiEXT vkCmdDrawMultiEXT = entry("vkCmdDrawMultiEXT");
  // Has an extra optional vertex offset: when it is given, it replaces the offset stored in each
  // draw.
  PFN_vkCmdDrawMultiIndexedEXT vkCmdDrawMultiIndexedEXT = entry("vkCmdDrawMultiIndexedEXT");

  // Present timing.
  PFN_vkSetSwapchainPresentTimingQueueSizeEXT vkSetSwapchainPresentTimingQueueSizeEXT =
      entry("vkSetSwapchainPresentTimingQueueSizeEXT");
  PFN_vkGetSwapchainTimingPropertiesEXT vkGetSwapchainTimingPropertiesEXT = entry("vkGetSwapchainTimingPropertiesEXT");
  PFN_vkGetSwapchainTimeDomainPropertiesEXT vkGetSwapchainTimeDomainPropertiesEXT =
      entry("vkGetSwapchainTimeDomainPropertiesEXT");
  PFN_vkGetPastPresentationTimingEXT vkGetPastPresentationTimingEXT = entry("vkGetPastPresentationTimingEXT");

  // Sample locations, shader identifiers.
  PFN_vkCmdSetSampleLocationsEXT vkCmdSetSampleLocationsEXT = entry("vkCmdSetSampleLocationsEXT");
  PFN_vkGetShaderModuleCreateInfoIdentifierEXT vkGetShaderModuleCreateInfoIdentifierEXT =
      entry("vkGetShaderModuleCreateInfoIdentifierEXT");
  // Identifies an existing module, while the form above works from the create info without
  // creating one.
  PFN_vkGetShaderModuleIdentifierEXT vkGetShaderModuleIdentifierEXT = entry("vkGetShaderModuleIdentifierEXT");

  // Transform feedback.
  PFN_vkCmdBindTransformFeedbackBuffersEXT vkCmdBindTransformFeedbackBuffersEXT =
      entry("vkCmdBindTransformFeedbackBuffersEXT");
  PFN_vkCmdBeginTransformFeedbackEXT vkCmdBeginTransformFeedbackEXT = entry("vkCmdBeginTransformFeedbackEXT");
  PFN_vkCmdEndTransformFeedbackEXT vkCmdEndTransformFeedbackEXT = entry("vkCmdEndTransformFeedbackEXT");
  // Derives the vertex count from a byte counter written by transform feedback: 480 bytes at a
  // stride of 16 give 30 vertices.
  PFN_vkCmdDrawIndirectByteCountEXT vkCmdDrawIndirectByteCountEXT = entry("vkCmdDrawIndirectByteCountEXT");
  // The extra index selects the vertex stream for transform feedback queries. Such a query is
  // ended with the indexed form and the same index.
  PFN_vkCmdBeginQueryIndexedEXT vkCmdBeginQueryIndexedEXT = entry("vkCmdBeginQueryIndexedEXT");
  PFN_vkCmdEndQueryIndexedEXT vkCmdEndQueryIndexedEXT = entry("vkCmdEndQueryIndexedEXT");

  // NVIDIA interop.
  PFN_vkGetImageViewHandleNVX vkGetImageViewHandleNVX = entry("vkGetImageViewHandleNVX");
  PFN_vkGetImageViewAddressNVX vkGetImageViewAddressNVX = entry("vkGetImageViewAddressNVX");
  PFN_vkCreateCuModuleNVX vkCreateCuModuleNVX = entry("vkCreateCuModuleNVX");
  PFN_vkCreateCuFunctionNVX vkCreateCuFunctionNVX = entry("vkCreateCuFunctionNVX");
  // A function is created from a module, and each of the two has its own destroy call.
  PFN_vkDestroyCuModuleNVX vkDestroyCuModuleNVX = entry("vkDestroyCuModuleNVX");
  PFN_vkDestroyCuFunctionNVX vkDestroyCuFunctionNVX = entry("vkDestroyCuFunctionNVX");
  PFN_vkCmdCuLaunchKernelNVX vkCmdCuLaunchKernelNVX = entry("vkCmdCuLaunchKernelNVX");

  // Timestamps and Win32 sharing.
  PFN_vkGetCalibratedTimestampsKHR vkGetCalibratedTimestampsKHR = entry("vkGetCalibratedTimestampsKHR");
  // An exported NT handle belongs to the caller, who has to close it.
  PFN_vkGetMemoryWin32HandleKHR vkGetMemoryWin32HandleKHR = entry("vkGetMemoryWin32HandleKHR");
  PFN_vkGetMemoryWin32HandlePropertiesKHR vkGetMemoryWin32HandlePropertiesKHR =
      entry("vkGetMemoryWin32HandlePropertiesKHR");
  PFN_vkGetSemaphoreWin32HandleKHR vkGetSemaphoreWin32HandleKHR = entry("vkGetSemaphoreWin32HandleKHR");
  // Importing does not take over an NT handle, so the caller still closes it afterwards.
  PFN_vkImportSemaphoreWin32HandleKHR vkImportSemaphoreWin32HandleKHR = entry("vkImportSemaphoreWin32HandleKHR");

  // Maintenance 5 and 6.
  PFN_vkCmdBindIndexBuffer2KHR vkCmdBindIndexBuffer2KHR = entry("vkCmdBindIndexBuffer2KHR");
  // The KHR spelling is looked up here, so the pointer depends on the extension being enabled,
  // even where a core version has the same function without the suffix.
  PFN_vkGetRenderingAreaGranularityKHR vkGetRenderingAreaGranularityKHR = entry("vkGetRenderingAreaGranularityKHR");
  PFN_vkGetDeviceImageSubresourceLayoutKHR vkGetDeviceImageSubresourceLayoutKHR =
      entry("vkGetDeviceImageSubresourceLayoutKHR");
  PFN_vkGetImageSubresourceLayout2KHR vkGetImageSubresourceLayout2KHR = entry("vkGetImageSubresourceLayout2KHR");
  PFN_vkCmdBindDescriptorSets2KHR vkCmdBindDescriptorSets2KHR = entry("vkCmdBindDescriptorSets2KHR");
  PFN_vkCmdPushConstants2KHR vkCmdPushConstants2KHR = entry("vkCmdPushConstants2KHR");
  PFN_vkCmdPushDescriptorSet2KHR vkCmdPushDescriptorSet2KHR = entry("vkCmdPushDescriptorSet2KHR");
  PFN_vkCmdPushDescriptorSetWithTemplate2KHR vkCmdPushDescriptorSetWithTemplate2KHR =
      entry("vkCmdPushDescriptorSetWithTemplate2KHR");
  // Combines maintenance 6 with descriptor buffers, so it takes both to be available.
  PFN_vkCmdSetDescriptorBufferOffsets2EXT vkCmdSetDescriptorBufferOffsets2EXT =
      entry("vkCmdSetDescriptorBufferOffsets2EXT");
  PFN_vkCmdBindDescriptorBufferEmbeddedSamplers2EXT vkCmdBindDescriptorBufferEmbeddedSamplers2EXT =
      entry("vkCmdBindDescriptorBufferEmbeddedSamplers2EXT");

  // Present wait.
  PFN_vkWaitForPresentKHR vkWaitForPresentKHR = entry("vkWaitForPresentKHR");
  // Comes from a different extension than the call above, so each pointer has to be tested
  // separately.
  PFN_vkWaitForPresent2KHR vkWaitForPresent2KHR = entry("vkWaitForPresent2KHR");

  // Private functions of Wine's Vulkan implementation; null on any other.
  PFN_wine_vkAcquireKeyedMutex wine_vkAcquireKeyedMutex = entry("wine_vkAcquireKeyedMutex");
  // Hands the memory on under the given key, for the next acquire that waits on that key. The
  // timeout of the acquire is in milliseconds, unlike vkWaitForFences: 16 ms is 16 there and
  // 16000000 for a fence.
  PFN_wine_vkReleaseKeyedMutex wine_vkReleaseKeyedMutex = entry("wine_vkReleaseKeyedMutex");

  // Device fault.
  PFN_vkGetDeviceFaultReportsKHR vkGetDeviceFaultReportsKHR = entry("vkGetDeviceFaultReportsKHR");
  PFN_vkGetDeviceFaultDebugInfoKHR vkGetDeviceFaultDebugInfoKHR = entry("vkGetDeviceFaultDebugInfoKHR");

  // Crash markers.
  PFN_vkCmdWriteBufferMarkerAMD vkCmdWriteBufferMarkerAMD = entry("vkCmdWriteBufferMarkerAMD");
  // Takes the wider stage mask of the synchronization2 functions, where the form above takes a
  // single 1.0 stage bit.
  PFN_vkCmdWriteBufferMarker2AMD vkCmdWriteBufferMarker2AMD = entry("vkCmdWriteBufferMarker2AMD");
  PFN_vkCmdSetCheckpointNV vkCmdSetCheckpointNV = entry("vkCmdSetCheckpointNV");
  // Meant for after a device loss, to see which checkpoints the queue had reached.
  PFN_vkGetQueueCheckpointDataNV vkGetQueueCheckpointDataNV = entry("vkGetQueueCheckpointDataNV");
  PFN_vkGetQueueCheckpointData2NV vkGetQueueCheckpointData2NV = entry("vkGetQueueCheckpointData2NV");

  // Low latency.
  PFN_vkSetLatencySleepModeNV vkSetLatencySleepModeNV = entry("vkSetLatencySleepModeNV");
  // Does not block by itself: it arranges for a semaphore to be signalled, and the caller waits on
  // that semaphore to get the delay.
  PFN_vkLatencySleepNV vkLatencySleepNV = entry("vkLatencySleepNV");
  PFN_vkSetLatencyMarkerNV vkSetLatencyMarkerNV = entry("vkSetLatencyMarkerNV");
  PFN_vkGetLatencyTimingsNV vkGetLatencyTimingsNV = entry("vkGetLatencyTimingsNV");
  PFN_vkQueueNotifyOutOfBandNV vkQueueNotifyOutOfBandNV = entry("vkQueueNotifyOutOfBandNV");
};

}  // namespace vexa
