#include "backend/memory/descriptor_size_info.h"

#include "util/format.h"

namespace vexa {

VexaDescriptorSizeInfo::VexaDescriptorSizeInfo(uint64_t setAlignment, const SizeTable& sizes)
    : m_setAlignment(setAlignment), m_sizes(sizes) {}

uint16_t VexaDescriptorSizeInfo::size(VkDescriptorType type) const {
  return uint32_t(type) < TypeCount ? m_sizes[type].size : 0;
}

uint16_t VexaDescriptorSizeInfo::alignment(VkDescriptorType type) const {
  return uint32_t(type) < TypeCount ? m_sizes[type].alignment : 0;
}

std::string VexaDescriptorSizeInfo::logText() const {
  return str::format("Descriptor sizes (set alignment: ", m_setAlignment, ")",
                     "\n  Sampler              : ", size(VK_DESCRIPTOR_TYPE_SAMPLER),
                     "\n  Uniform buffer       : ", size(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER),
                     "\n  Storage buffer       : ", size(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER),
                     "\n  Uniform texel buffer : ", size(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER),
                     "\n  Storage texel buffer : ", size(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER),
                     "\n  Sampled image        : ", size(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE),
                     "\n  Storage image        : ", size(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE),
                     "\n  Input attachment     : ", size(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT));
}

}  // namespace vexa
