/*
 * Decides whether the compute mip generator can run for a format on a device. A query goes through
 * the device hint and the format table first, then features and limits, and asks for the format's
 * tiling features last. The class keeps each answer in a map, so repeated checks of a format cost
 * one lookup.
 */
#include "backend/builtin/meta_mip_gen_support.h"

#include "backend/memory/format_info.h"

namespace vexa {

namespace {

// A format absent from this table, such as an sRGB, integer or depth one, is refused before any
// device property is read.
constexpr VkFormat MipGenFormats[] = {
    VK_FORMAT_R8_UNORM,
    VK_FORMAT_R8_SNORM,
    VK_FORMAT_R8G8_UNORM,
    VK_FORMAT_R8G8_SNORM,
    VK_FORMAT_R16_SFLOAT,
    VK_FORMAT_R16G16_SFLOAT,
    VK_FORMAT_R8G8B8A8_UNORM,
    VK_FORMAT_B8G8R8A8_UNORM,
    VK_FORMAT_A8B8G8R8_UNORM_PACK32,
    VK_FORMAT_R8G8B8A8_SNORM,
    VK_FORMAT_B8G8R8A8_SNORM,
    VK_FORMAT_A8B8G8R8_SNORM_PACK32,
    VK_FORMAT_A2R10G10B10_UNORM_PACK32,
    VK_FORMAT_A2B10G10R10_UNORM_PACK32,
    VK_FORMAT_A2R10G10B10_SNORM_PACK32,
    VK_FORMAT_A2B10G10R10_SNORM_PACK32,
    VK_FORMAT_B10G11R11_UFLOAT_PACK32,
    VK_FORMAT_R16G16B16A16_SFLOAT,
    VK_FORMAT_R16_UNORM,
    VK_FORMAT_R16_SNORM,
    VK_FORMAT_R32_SFLOAT,
    VK_FORMAT_R16G16_UNORM,
    VK_FORMAT_R16G16_SNORM,
    VK_FORMAT_R32G32_SFLOAT,
    VK_FORMAT_R16G16B16A16_UNORM,
    VK_FORMAT_R16G16B16A16_SNORM,
};

// What the shader's module declares and its algorithm assumes: 512
// invocations in whole subgroups, a 63 x 63 tile of packed pixels and two
// counters in workgroup memory.
constexpr uint32_t WorkgroupSize = 512;
// One 32-bit word for each tile pixel, 15876 bytes. A format of two words needs 31752 bytes, and
// with the counters 31760.
constexpr uint32_t TileBytesPerDword = 63 * 63 * 4;
constexpr uint32_t CounterBytes = 8;

bool hasShaderFeatures(const VexaDeviceFeatures& f) {
  return f.vk12.shaderFloat16 && f.vk12.shaderInt8 && f.core.features.shaderInt16 &&
         f.khrShaderSubgroupUniformControlFlow.shaderSubgroupUniformControlFlow && f.vk12.bufferDeviceAddress &&
         f.vk12.vulkanMemoryModel && f.vk13.computeFullSubgroups;
}

bool hasShaderProperties(const VexaDeviceProperties& p, uint32_t dwords) {
  constexpr VkSubgroupFeatureFlags Operations =
      VK_SUBGROUP_FEATURE_BASIC_BIT | VK_SUBGROUP_FEATURE_BALLOT_BIT | VK_SUBGROUP_FEATURE_SHUFFLE_BIT;
  const VkPhysicalDeviceLimits& limits = p.core.properties.limits;
  return (p.vk11.subgroupSupportedStages & VK_SHADER_STAGE_COMPUTE_BIT) &&
         (p.vk11.subgroupSupportedOperations & Operations) == Operations &&
         limits.maxComputeWorkGroupInvocations >= WorkgroupSize && limits.maxComputeWorkGroupSize[0] >= WorkgroupSize &&
         limits.maxComputeSharedMemorySize >= TileBytesPerDword * dwords + CounterBytes;
}

}  // namespace

bool isMetaMipGenFormat(VkFormat format) {
  for (VkFormat supported : MipGenFormats) {
    if (supported == format)
      return true;
  }
  return false;
}

// The shift rounds down, so an element of 1 or 2 bytes gives 0 and is raised to one word, while 8
// bytes give 2. An unknown format also counts as one word.
uint32_t getMetaMipGenFormatDwords(VkFormat format) {
  const VexaFormatInfo* info = findFormatInfo(format);
  const uint32_t dwords = info ? uint32_t(info->elementSize >> 2) : 0;
  return dwords ? dwords : 1;
}

bool queryMetaMipGenSupport(const VexaMetaMipGenDeviceInfo& device, VkFormat format) {
  if (!device.hints.has(VexaHintComputeMipGeneration) || !isMetaMipGenFormat(format))
    return false;
  // The two pointers are dereferenced only here, after the hint and the format have passed, and
  // must not be null by then.
  if (!hasShaderFeatures(*device.features) ||
      !hasShaderProperties(*device.properties, getMetaMipGenFormatDwords(format)))
    return false;
  constexpr VkFormatFeatureFlags2 Needed =
      VK_FORMAT_FEATURE_2_STORAGE_IMAGE_BIT | VK_FORMAT_FEATURE_2_SAMPLED_IMAGE_FILTER_LINEAR_BIT |
      VK_FORMAT_FEATURE_2_STORAGE_READ_WITHOUT_FORMAT_BIT | VK_FORMAT_FEATURE_2_STORAGE_WRITE_WITHOUT_FORMAT_BIT;
  return (device.optimalFeatures(format) & Needed) == Needed;
}

bool VexaMetaMipGenSupport::check(VkFormat format) {
  // The entry starts as false and is overwritten only when it is new, so a false answer is
  // remembered just like a true one.
  auto [entry, inserted] = m_answers.try_emplace(uint32_t(format), false);
  if (inserted)
    entry->second = queryMetaMipGenSupport(m_device, format);
  return entry->second;
}

}  // namespace vexa
