/*
 * Creates and hands out the compute pipelines that fill mip levels, one per format over a shared
 * layout. Support answers and pipelines sit in two unlocked tables, so both public calls take the
 * same mutex. getPipeline does not consult the support check itself.
 */
#include "backend/builtin/meta_mip_generator.h"

#include <mutex>

#include "backend/device/device.h"
#include "meta_mip_gen_comp.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

namespace {

const VexaPipelineLayout* createMipGenLayout(VexaDevice& device) {
  // Set 0 is the device's sampler heap; the source level and the twelve
  // destination levels form set 1.
  constexpr uint32_t Stage = uint32_t(VK_SHADER_STAGE_COMPUTE_BIT) << 8;
  // Each word packs the descriptor type in the low byte, the stage from bit 8 and the count from
  // bit 16. The source is 0x12002, the twelve storage images 0xC2003.
  const uint32_t bindings[2] = {
      uint32_t(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) | Stage | (1u << 16),
      uint32_t(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) | Stage | ((VexaMetaMipGenerator::DescriptorCount - 1) << 16),
  };
  return device.createBuiltInPipelineLayout(1, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(VexaMipGenPushData), 2,
                                            bindings);
}

VexaMetaMipGenDeviceInfo describeDevice(VexaDevice& device) {
  VexaMetaMipGenDeviceInfo info;
  info.hints = device.hints();
  info.features = &device.features();
  info.properties = &device.properties();
  // The device holds its adapter for as long as the generator lives.
  const VexaAdapter* adapter = device.adapter().ptr();
  info.optimalFeatures = [adapter](VkFormat format) { return adapter->getFormatFeatures(format).optimal; };
  return info;
}

}  // namespace

VexaMetaMipGenerator::VexaMetaMipGenerator(VexaDevice* device)
    : m_device(device),
      m_layout(createMipGenLayout(*device)),
      m_support(describeDevice(*device)),
      m_pipelines("VexaMetaMipGenerator", Logger::err) {}

// A format whose creation failed holds a null handle, which vkDestroyPipeline ignores. The layout
// is left to its owner.
VexaMetaMipGenerator::~VexaMetaMipGenerator() {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  m_pipelines.forEach([&](const VexaMetaMipGenPipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
}

bool VexaMetaMipGenerator::checkFormatSupport(VkFormat format) {
  std::lock_guard lock(m_mutex);
  return m_support.check(format);
}

VexaMetaMipGenPipeline VexaMetaMipGenerator::getPipeline(VkFormat format) {
  std::lock_guard lock(m_mutex);
  return m_pipelines.get(
      uint32_t(format), [&](uint32_t) { return createPipeline(format); },
      [&](uint32_t) { return str::format("the mip-generation pipeline for ", format); });
}

VexaMetaMipGenPipeline VexaMetaMipGenerator::createPipeline(VkFormat format) {
  const uint32_t data[2] = {uint32_t(format), getMetaMipGenFormatDwords(format)};
  // Each entry is constant ID, byte offset and size: constant 0 takes the format, constant 1 its
  // words per pixel. For VK_FORMAT_R16G16B16A16_SFLOAT the data is {97, 2}. These arrays are
  // locals, so the pipeline must be created before this method returns.
  const VkSpecializationMapEntry entries[2] = {{0, 0, 4}, {1, 4, 4}};
  VkSpecializationInfo specialization = {};
  specialization.mapEntryCount = 2;
  specialization.pMapEntries = entries;
  specialization.dataSize = sizeof(data);
  specialization.pData = data;

  VexaBuiltInShaderCode code;
  code.size = uint32_t(sizeof(meta_mip_gen_comp));
  code.code = meta_mip_gen_comp;
  code.specialization = &specialization;
  // The reductions walk the subgroup lane by lane: every subgroup must be whole.
  return {m_layout, m_device->createBuiltInComputePipeline(
                        m_layout, code, VK_PIPELINE_SHADER_STAGE_CREATE_REQUIRE_FULL_SUBGROUPS_BIT)};
}

}  // namespace vexa
