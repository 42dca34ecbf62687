// Binding in the descriptor-buffer and descriptor-heap models: a set's
// bytes are assembled by its layout's copy plan in the current resource
// descriptor range and located by an offset, given as a descriptor buffer
// offset or pushed as a heap index.

#include <algorithm>

#include "backend/device/device.h"
#include "backend/submit/command_list.h"
#include "backend/submit/command_list_bind_legacy.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "util/small_vector.h"

namespace vexa {

namespace {

// Stands in for a descriptor of a type no model writes.
const VexaDescriptor ZeroRecord = {};

// Types whose descriptor is written during the bind from an address and a range, unlike view
// types, which bring a finished one.
bool isBufferType(VkDescriptorType type) {
  return type == VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER || type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
}

bool isViewType(VkDescriptorType type) {
  switch (type) {
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
      return true;
    default:
      return false;
  }
}

// The scratch records of the buffer descriptors of one set.
struct BufferRecords {
  // Sized once before use, because the bind keeps pointers to the elements and growth would leave
  // them dangling.
  small_vector<VexaDescriptor, 8> records;
  // Maps record k to its place in the caller's array. For an image, a buffer, a null buffer and a
  // buffer this holds 1 and 3, and records has two elements.
  small_vector<uint32_t, 8> indices;
};

}  // namespace

// Returns false, with nothing recorded, when a secondary would need a range from a buffer its
// primary has not bound. Otherwise it pushes data, gathers one source record per descriptor,
// assembles them at the range's fill level and records where the set lies.
bool VexaCommandList::bindResourcesInMemory(VkCommandBuffer cmd, const VexaPipelineLayout& layout,
                                            uint32_t descriptorCount, const VexaDescriptorInfo* descriptors,
                                            uint32_t pushDataSize, const void* pushData) {
  const bool heapModel = m_device->bindingModel() == VexaBindingModel::DescriptorHeap;
  if (heapModel)
    commitDescriptorHeaps();

  const VexaDescriptorSetLayout* setLayout = layout.getSetLayout(0);
  const bool hasSet = descriptorCount && setLayout && setLayout->getBindingCount();
  const VkDeviceSize setSize = hasSet ? setLayout->getMemorySize() : 0;
  // The room check comes first, so a binding that cannot proceed inside a
  // secondary leaves that secondary untouched.
  if (hasSet) {
    if (!m_descriptorHeap)
      throw VexaError("VexaCommandList: Binding resources needs a resource descriptor heap");
    // A set may end exactly at the end of the range: with 960 of 1024 bytes taken, 64 more fit,
    // while 128 would reach 1088 and need another range.
    if (!m_descriptorRange || m_descriptorRange->allocated + setSize > m_descriptorRange->size()) {
      if (!nextResourceDescriptorRange())
        return false;
    }
  }

  const VexaDeviceFunctions& vk = *m_vkd;
  const uint32_t layoutPushSize = layout.getPushDataSize();
  if (heapModel && pushDataSize && layoutPushSize) {
    // Never past the caller's data, nor over the set index behind it.
    VkPushDataInfoEXT push = {};
    push.sType = VK_STRUCTURE_TYPE_PUSH_DATA_INFO_EXT;
    push.offset = 0;
    // With a layout size of 32, a caller's 48 bytes are cut to 32. Fewer bytes are pushed as they
    // are, without the zero fill of pushResourceData.
    push.data = {pushData, std::min(pushDataSize, layoutPushSize)};
    vk.vkCmdPushDataEXT(cmd, &push);
  }

  if (hasSet) {
    const VexaDescriptorSizeInfo& sizes = m_device->objects().descriptorSizes;
    small_vector<const VexaDescriptor*, 8> records;
    records.resize(descriptorCount);
    BufferRecords buffers;
    // The condition must match the one in the loop below. Counting fewer buffers than the loop
    // accepts would index past the end of records.
    buffers.records.resize(std::count_if(descriptors, descriptors + descriptorCount, [](const VexaDescriptorInfo& d) {
      return isBufferType(d.descriptorType) && d.gpuAddress && d.range;
    }));

    for (uint32_t i = 0; i < descriptorCount; i++) {
      const VexaDescriptorInfo& info = descriptors[i];
      const VkDescriptorType type = info.descriptorType;
      if (isViewType(type)) {
        records[i] = info.descriptor ? info.descriptor : &sizes.nullDescriptor(type);
      } else if (isBufferType(type)) {
        // Without an address or a range only the null descriptor is valid.
        if (!info.gpuAddress || !info.range) {
          records[i] = &sizes.nullDescriptor(type);
          continue;
        }
        // The index is taken before the push_back below, which keeps records and indices in step.
        VexaDescriptor& record = buffers.records[buffers.indices.size()];
        buffers.indices.push_back(i);
        records[i] = &record;
        // The buffer model writes the descriptor at once. The heap model only reserves the record
        // here and fills it in the batch after the loop, before assemble reads it.
        if (!heapModel) {
          const VkDescriptorAddressInfoEXT address = {VK_STRUCTURE_TYPE_DESCRIPTOR_ADDRESS_INFO_EXT, nullptr,
                                                      info.gpuAddress, info.range, VK_FORMAT_UNDEFINED};
          VkDescriptorGetInfoEXT get = {};
          get.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_GET_INFO_EXT;
          get.type = type;
          // The address members of this union share one pointer type, so this one serves storage
          // buffers too.
          get.data.pUniformBuffer = &address;
          vk.vkGetDescriptorEXT(vk.device(), &get, sizes.size(type), record.raw.data());
        }
      } else {
        Logger::err(str::format("Unhandled descriptor type ", uint32_t(type)));
        records[i] = &ZeroRecord;
      }
    }

    if (heapModel && !buffers.indices.empty()) {
      // Every buffer descriptor of the set in one driver call.
      const size_t count = buffers.indices.size();
      small_vector<VkDeviceAddressRangeEXT, 8> ranges;
      small_vector<VkResourceDescriptorInfoEXT, 8> infos;
      small_vector<VkHostAddressRangeEXT, 8> destinations;
      // Sized before the loop because each info points at its range. infos and destinations may
      // grow, as their data pointers are taken only after the loop.
      ranges.resize(count);
      for (size_t k = 0; k < count; k++) {
        const VexaDescriptorInfo& info = descriptors[buffers.indices[k]];
        ranges[k] = {info.gpuAddress, info.range};
        VkResourceDescriptorInfoEXT& write = infos.emplace_back();
        write.sType = VK_STRUCTURE_TYPE_RESOURCE_DESCRIPTOR_INFO_EXT;
        write.type = info.descriptorType;
        write.data.pAddressRange = &ranges[k];
        destinations.push_back({buffers.records[k].raw.data(), buffers.records[k].raw.size()});
      }
      const VkResult result = vk.vkWriteResourceDescriptorsEXT(vk.device(), uint32_t(count), infos.data(),
                                                               destinations.data());
      // Logged once per command list, so a failure that repeats on each bind does not flood the
      // log.
      if (result != VK_SUCCESS && !m_descriptorWriteFailureLogged) {
        Logger::err(str::format("Failed to write buffer descriptors: ", result));
        m_descriptorWriteFailureLogged = true;
      }
    }

    // setOffset counts from the start of the range and addresses host memory; bufferOffset counts
    // from the start of the bound buffer and is what the GPU is given. Advancing the fill level
    // keeps the next set off these bytes.
    const VkDeviceSize setOffset = m_descriptorRange->allocated;
    m_descriptorRange->allocated += setSize;
    setLayout->getCopyPlan().assemble(m_descriptorRange->hostPointer() + setOffset, records.data());
    const VkDeviceSize bufferOffset = m_descriptorRange->bufferOffset() + setOffset;

    if (heapModel) {
      const uint32_t shift = layout.getHeapIndexShift();
      // The shader side gets an index in units of 1 << shift. With the range at 4096, the set at
      // 256 in it and a shift of 5, 4352 becomes 136. Shifting a 64-bit value by 64 or more is
      // undefined, so such shifts give 0.
      const uint32_t index = shift < 64 ? uint32_t(bufferOffset >> shift) : 0u;
      VkPushDataInfoEXT push = {};
      push.sType = VK_STRUCTURE_TYPE_PUSH_DATA_INFO_EXT;
      // The index sits directly behind the layout's own push data.
      push.offset = layoutPushSize;
      push.data = {&index, sizeof(index)};
      vk.vkCmdPushDataEXT(cmd, &push);
    } else {
      const bool withSamplers = layout.usesSamplerSet();
      // These are the positions used in bindDescriptorBuffers. With samplers, set 0 is the sampler
      // buffer at offset 0 and set 1 the resource buffer at bufferOffset; without them, set 0 is
      // the resource buffer.
      const uint32_t indices[2] = {0, 1};
      const VkDeviceSize offsets[2] = {0, bufferOffset};
      VkSetDescriptorBufferOffsetsInfoEXT set = {};
      set.sType = VK_STRUCTURE_TYPE_SET_DESCRIPTOR_BUFFER_OFFSETS_INFO_EXT;
      set.stageFlags = layout.getStageMask();
      set.layout = layout.getPipelineLayout();
      set.firstSet = 0;
      set.setCount = withSamplers ? 2 : 1;
      set.pBufferIndices = withSamplers ? indices : indices + 1;
      set.pOffsets = withSamplers ? offsets : offsets + 1;
      vk.vkCmdSetDescriptorBufferOffsets2EXT(cmd, &set);
    }
  }

  // The heap model pushed its data before the set was written.
  if (!heapModel)
    pushResourceData(vk, cmd, layout, pushDataSize, pushData);
  return true;
}

}  // namespace vexa
