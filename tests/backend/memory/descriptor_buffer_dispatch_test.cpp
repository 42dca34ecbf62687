// The descriptor memory of the buffer model read by the GPU: a set whose
// source comes from a view map's cached descriptor and whose target the
// copy worker writes, assembled by the set's copy plan in a resource heap
// range, bound as a descriptor buffer for a compute dispatch on lavapipe.

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "backend/memory/buffer_view_map.h"
#include "backend/memory/descriptor_copy_worker.h"
#include "backend/memory/descriptor_size_source.h"
#include "backend/memory/resource_descriptor_heap.h"
#include "descriptor_copy_comp.h"
#include "descriptor_fixture.h"

namespace vexa {
namespace {

// The dispatch runs Count / 64 = 4 groups. The division truncates, so Count has to stay a multiple
// of 64 or the last elements get no group.
constexpr uint32_t Count = 256;

class DescriptorBufferDispatchTest : public test::DescriptorFixture {
protected:
  // The handles start as VK_NULL_HANDLE, which the vkDestroy calls ignore, so a skipped or
  // half-built test tears down the same way. The base teardown goes last because these calls still
  // need the device.
  void TearDown() override {
    const VexaDeviceFunctions& vk = *device().vkd();
    vk.vkDestroyPipeline(device().handle(), m_pipeline, nullptr);
    vk.vkDestroyPipelineLayout(device().handle(), m_layout, nullptr);
    vk.vkDestroyDescriptorSetLayout(device().handle(), m_setLayout, nullptr);
    // Destroying the pool also frees the command buffer that dispatch() allocated from it. The
    // queue has to be idle by then, which the wait at the end of dispatch() takes care of.
    vk.vkDestroyCommandPool(device().handle(), m_pool, nullptr);
    DescriptorFixture::TearDown();
  }

  void createPipeline() {
    const VexaDeviceFunctions& vk = *device().vkd();
    VkDescriptorSetLayoutBinding bindings[2] = {};
    for (uint32_t i = 0; i < 2; i++)
      bindings[i] = {i, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    VkDescriptorSetLayoutCreateInfo setInfo = {};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // Needed for the size and offset queries in planEntries, and it has to match the descriptor
    // buffer flag of the pipeline: Vulkan does not allow mixing the two binding styles.
    setInfo.flags = VK_DESCRIPTOR_SET_LAYOUT_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
    setInfo.bindingCount = 2;
    setInfo.pBindings = bindings;
    ASSERT_EQ(VK_SUCCESS, vk.vkCreateDescriptorSetLayout(device().handle(), &setInfo, nullptr, &m_setLayout));

    VkPipelineLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &m_setLayout;
    ASSERT_EQ(VK_SUCCESS, vk.vkCreatePipelineLayout(device().handle(), &layoutInfo, nullptr, &m_layout));

    VkShaderModuleCreateInfo moduleInfo = {};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    moduleInfo.codeSize = sizeof(descriptor_copy_comp);
    moduleInfo.pCode = descriptor_copy_comp;
    VkComputePipelineCreateInfo pipelineInfo = {};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.flags = VK_PIPELINE_CREATE_DESCRIPTOR_BUFFER_BIT_EXT;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    // The SPIR-V is chained to the stage in place of a shader module object, so stage.module stays
    // null and there is no module to destroy. moduleInfo must outlive the vkCreateComputePipelines
    // call.
    pipelineInfo.stage.pNext = &moduleInfo;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.pName = "main";
    pipelineInfo.layout = m_layout;
    ASSERT_EQ(VK_SUCCESS,
              vk.vkCreateComputePipelines(device().handle(), VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &m_pipeline));
  }

  // The set layout's descriptors as the copy plan takes them.
  std::vector<VexaDescriptorPlanEntry> planEntries(VkDeviceSize& setSize) {
    const VexaDeviceFunctions& vk = *device().vkd();
    // Size and binding offsets are the driver's choice, so they are asked for and not computed
    // from the descriptor sizes.
    vk.vkGetDescriptorSetLayoutSizeEXT(device().handle(), m_setLayout, &setSize);
    std::vector<VexaDescriptorPlanEntry> entries;
    for (uint32_t binding = 0; binding < 2; binding++) {
      VkDeviceSize offset = 0;
      vk.vkGetDescriptorSetLayoutBindingOffsetEXT(device().handle(), m_setLayout, binding, &offset);
      // Entries go in by binding number, so an entry's index in the plan is its binding. The test
      // relies on this when it fills slot 0 and names index 1 for the buffer request.
      entries.push_back({VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, uint32_t(offset)});
    }
    return entries;
  }

  void dispatch(const VexaResourceDescriptorRange<VexaDevice>& range, VkDeviceSize setOffset) {
    const VexaDeviceFunctions& vk = *device().vkd();
    const VexaDeviceQueue& queue = device().queues().graphics;
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.queueFamilyIndex = queue.queueFamily;
    ASSERT_EQ(VK_SUCCESS, vk.vkCreateCommandPool(device().handle(), &poolInfo, nullptr, &m_pool));
    VkCommandBufferAllocateInfo allocInfo = {};
    allocInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocInfo.commandPool = m_pool;
    allocInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocInfo.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    ASSERT_EQ(VK_SUCCESS, vk.vkAllocateCommandBuffers(device().handle(), &allocInfo, &cmd));

    VkCommandBufferBeginInfo begin = {};
    begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vk.vkBeginCommandBuffer(cmd, &begin);
    VkDescriptorBufferBindingInfoEXT binding = {};
    binding.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_BUFFER_BINDING_INFO_EXT;
    // The address is that of the whole heap buffer, not of the range. The range's place in it
    // therefore has to be added to the set's offset below; with setOffset alone the shader would
    // read another range's memory whenever bufferOffset() is not 0.
    binding.address = range.bufferIdentity();
    binding.usage = VK_BUFFER_USAGE_RESOURCE_DESCRIPTOR_BUFFER_BIT_EXT;
    vk.vkCmdBindDescriptorBuffersEXT(cmd, 1, &binding);
    // Index into the buffers bound by the call above, where there is just one.
    const uint32_t bufferIndex = 0;
    const VkDeviceSize offset = range.bufferOffset() + setOffset;
    vk.vkCmdSetDescriptorBufferOffsetsEXT(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_layout, 0, 1, &bufferIndex, &offset);
    vk.vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, m_pipeline);
    vk.vkCmdDispatch(cmd, Count / 64, 1, 1);
    // Host-coherent memory saves the invalidate but not this barrier: the shader's writes still
    // have to be made available to the host before the mapping is read.
    VkMemoryBarrier barrier = {};
    barrier.sType = VK_STRUCTURE_TYPE_MEMORY_BARRIER;
    barrier.srcAccessMask = VK_ACCESS_SHADER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
    vk.vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COMPUTE_SHADER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 1, &barrier, 0,
                            nullptr, 0, nullptr);
    ASSERT_EQ(VK_SUCCESS, vk.vkEndCommandBuffer(cmd));

    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    ASSERT_EQ(VK_SUCCESS, vk.vkQueueSubmit(queue.queueHandle, 1, &submit, VK_NULL_HANDLE));
    // No fence is used. Once the queue is idle the caller may read the target, give the range back
    // and let TearDown destroy the pool.
    ASSERT_EQ(VK_SUCCESS, vk.vkQueueWaitIdle(queue.queueHandle));
  }

  VkDescriptorSetLayout m_setLayout = VK_NULL_HANDLE;
  VkPipelineLayout m_layout = VK_NULL_HANDLE;
  VkPipeline m_pipeline = VK_NULL_HANDLE;
  VkCommandPool m_pool = VK_NULL_HANDLE;
};

TEST_F(DescriptorBufferDispatchTest, TheShaderReadsTheAssembledSet) {
  // Checked before any Vulkan object is made, since the layout and pipeline flags need the
  // descriptor buffer extension.
  if (device().bindingModel() != VexaBindingModel::DescriptorBuffer)
    GTEST_SKIP() << "the driver did not take the descriptor-buffer model";
  createPipeline();
  VkDeviceSize setSize = 0;
  const std::vector<VexaDescriptorPlanEntry> entries = planEntries(setSize);
  const VexaDescriptorCopyPlan plan(descriptorSizes(), uint32_t(setSize), 2, entries.data());

  const VkBufferUsageFlags usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT | VK_BUFFER_USAGE_SHADER_DEVICE_ADDRESS_BIT;
  const VkMemoryPropertyFlags hostMemory = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
  // 256 bytes longer than the data, 1280 in all, so the view can start past the front of the
  // buffer. A descriptor that lost its offset would read the wrong elements.
  Rc<VexaBuffer> source = makeBuffer(Count * 4 + 256, usage, hostMemory);
  Rc<VexaBuffer> target = makeBuffer(Count * 4, usage, hostMemory);
  uint32_t* input = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(source->mapAddress()) + 256);
  for (uint32_t i = 0; i < Count; i++)
    input[i] = i * 7;
  std::memset(target->mapAddress(), 0, Count * 4);

  // The source from its cached view, 256 bytes in.
  VexaBufferViewKey key;
  key.usage = VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  key.offset = 256;
  key.size = Count * 4;
  const VexaDescriptor* sourceView = source->storage()->getBufferView(key);

  Rc<VexaResourceDescriptorHeap<VexaDevice>> heap = new VexaResourceDescriptorHeap<VexaDevice>(
      deviceRef(), resourceHeapInfo(VexaDescriptorSizeSource::fromDevice(device()), descriptorSizes()));
  VexaResourceDescriptorRange<VexaDevice>* range = heap->acquireRange();
  // A second set, so the one read is not at the range's start.
  range->allocated += descriptorSizes().setAlignment();
  // One alignment unit past the range's previous fill level, because Vulkan takes set offsets only
  // in multiples of the descriptor buffer offset alignment.
  const VkDeviceSize setOffset = range->allocated;
  range->allocated += setSize;
  // Fills the set with a pattern that is neither zero nor a descriptor, so the result depends on
  // what the worker writes.
  std::memset(range->hostPointer() + setOffset, 0xff, setSize);

  {
    VexaDescriptorCopyWorker worker(VexaDescriptorWorkerInfo::fromDevice(device()));
    // Makes sure the driver's own descriptor path is tested and not another writer.
    ASSERT_EQ(VexaDescriptorWriter::DescriptorBuffer, worker.writer());
    VexaDescriptorCopyEntrySlots slots =
        worker.currentBatch().addEntry(plan, range->hostPointer() + setOffset, 2, 1);
    // The slot holds a pointer, not a copy, so the cached view has to live until the batch is
    // processed; source keeps it alive.
    slots.descriptors[0] = sourceView;
    // The third value, 1, is the plan index this request fills, which is binding 1, the target.
    slots.buffers[0] = {target->gpuAddress(), Count * 4, 1, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER};
    worker.nextBatch();
    // Assembly happens on the worker's thread. Without this wait the dispatch could read the 0xff
    // bytes or a half-written set.
    worker.processed()->wait(worker.submittedCount());
  }

  dispatch(*range, setOffset);
  const uint32_t* output = static_cast<const uint32_t*>(target->mapAddress());
  // Inputs are 7 * i and the expected result is three times that plus 1: element 2 holds 14 and
  // must give 43. Element 0 must give 1, so the zeroed target fails even there.
  for (uint32_t i = 0; i < Count; i++)
    ASSERT_EQ(i * 21 + 1, output[i]) << "element " << i;
  // Comes after dispatch() has waited for the queue, as the GPU reads the set from this range.
  range->releaseUse();
}

}  // namespace
}  // namespace vexa
