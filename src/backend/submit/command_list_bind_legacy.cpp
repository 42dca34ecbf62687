/*
 * Binds resources through ordinary Vulkan descriptor sets and push constants. Each descriptor
 * becomes one fixed-size entry in a scratch array, which the set layout's update template copies
 * into a newly allocated set before that set is bound. Push data follows on its own path, so it is
 * recorded even when the layout has no bindings.
 */
#include "backend/submit/command_list_bind_legacy.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "util/format.h"
#include "util/log.h"
#include "util/small_vector.h"

namespace vexa {

namespace {

// One slot of an update template: a VkDescriptorImageInfo, a
// VkDescriptorBufferInfo or a VkBufferView, by the binding's type.
struct alignas(8) TemplateEntry {
  // Zero from the start, so an entry that fillEntry leaves alone reads as null handles.
  uint8_t bytes[24] = {};

  template <typename T>
  void store(const T& value) {
    static_assert(sizeof(T) <= sizeof(bytes));
    std::memcpy(bytes, &value, sizeof(T));
  }
};

// Entries lie back to back and entry i starts at byte 24 * i, so entry 3 is at 72. Another size
// would shift every entry after the first away from that layout.
static_assert(sizeof(TemplateEntry) == 24);

void fillEntry(TemplateEntry& entry, const VexaDescriptorInfo& info) {
  switch (info.descriptorType) {
    case VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE:
    case VK_DESCRIPTOR_TYPE_STORAGE_IMAGE:
    case VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT:
      if (info.descriptor)
        entry.store(info.descriptor->image);
      return;
    case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
      if (info.descriptor)
        entry.store(info.descriptor->bufferView);
      return;
    case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
    case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
      // A prepared descriptor wins over the plain buffer, offset and range in info.
      if (info.descriptor) {
        entry.store(info.descriptor->buffer);
      } else {
        // Without a buffer only the whole-size range is valid.
        entry.store(VkDescriptorBufferInfo{info.buffer, info.offset, info.buffer ? info.range : VK_WHOLE_SIZE});
      }
      return;
    default:
      Logger::err(str::format("Unhandled descriptor type ", uint32_t(info.descriptorType)));
      return;
  }
}

}  // namespace

void pushResourceData(const VexaDeviceFunctions& vk, VkCommandBuffer cmd, const VexaPipelineLayout& layout,
                      uint32_t pushDataSize, const void* pushData) {
  const uint32_t layoutPushSize = layout.getPushDataSize();
  // With no data from the caller nothing is pushed at all; the zero fill applies only to data that
  // is too short.
  if (!pushDataSize || !layoutPushSize)
    return;
  // The layout's whole range is pushed; what the caller did not give
  // reads as zero rather than as stack garbage or bytes past its data.
  assert(layoutPushSize <= VexaMaxPushDataSize);
  // Where asserts are compiled out this bound keeps the copy and the push inside block. For a
  // layout of 64 bytes, a caller's 16 bytes are followed by 48 zeros, and of a caller's 100 bytes
  // the first 64 are used.
  const uint32_t size = std::min(layoutPushSize, VexaMaxPushDataSize);
  uint8_t block[VexaMaxPushDataSize] = {};
  std::memcpy(block, pushData, std::min(pushDataSize, size));
  VkPushConstantsInfoKHR push = {};
  push.sType = VK_STRUCTURE_TYPE_PUSH_CONSTANTS_INFO_KHR;
  push.layout = layout.getPipelineLayout();
  push.stageFlags = layout.getPushDataStages();
  push.offset = layout.getPushDataOffset();
  push.size = size;
  push.pValues = block;
  vk.vkCmdPushConstants2KHR(cmd, &push);
}

void bindResourcesLegacy(const VexaLegacyBindTarget& target, const VexaPipelineLayout& layout,
                         uint32_t descriptorCount, const VexaDescriptorInfo* descriptors, uint32_t pushDataSize,
                         const void* pushData) {
  const VexaDeviceFunctions& vk = *target.vkd;
  const VexaDescriptorSetLayout* setLayout = layout.getSetLayout(0);

  if (descriptorCount && setLayout && setLayout->getBindingCount()) {
    // A set that recorded commands already use must not be rewritten under them, so each call
    // takes its own.
    const VkDescriptorSet set = target.setPool->allocSetForLayout(target.trackingId, *setLayout);

    small_vector<TemplateEntry, 16> entries;
    entries.resize(descriptorCount);
    for (uint32_t i = 0; i < descriptorCount; i++)
      fillEntry(entries[i], descriptors[i]);
    vk.vkUpdateDescriptorSetWithTemplate(vk.device(), set, setLayout->getUpdateTemplate(), entries.data());

    // The resource set's number depends on the layout. With samplers the sampler set is 0 and the
    // resource set 1; without them the array is entered at its second element and the resource set
    // becomes 0. Its layout is getSetLayout(0) in both cases.
    const VkDescriptorSet sets[2] = {target.samplerSet, set};
    const bool withSamplers = layout.usesSamplerSet();
    VkBindDescriptorSetsInfoKHR bind = {};
    bind.sType = VK_STRUCTURE_TYPE_BIND_DESCRIPTOR_SETS_INFO_KHR;
    bind.stageFlags = layout.getStageMask();
    bind.layout = layout.getPipelineLayout();
    bind.firstSet = 0;
    bind.descriptorSetCount = withSamplers ? 2 : 1;
    bind.pDescriptorSets = withSamplers ? sets : sets + 1;
    vk.vkCmdBindDescriptorSets2KHR(target.cmd, &bind);
  }

  pushResourceData(vk, target.cmd, layout, pushDataSize, pushData);
}

}  // namespace vexa
