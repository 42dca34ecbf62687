/*
 * Creates the compute pipelines for clears on first request and hands them out by value. A request
 * takes the mutex and asks the table, which is given createPipeline to build an entry and
 * getMetaClearShaderName to name its key. Building runs from workgroup size to layout, shader
 * words and pipeline, and a step that cannot go on throws.
 */
#include "backend/builtin/meta_clear_objects.h"

#include <mutex>

#include "backend/builtin/builtin_system_sink.h"
#include "backend/device/device.h"

namespace vexa {

VexaMetaClearObjects::VexaMetaClearObjects(VexaDevice* device)
    : m_device(device), m_pipelines("VexaMetaClearObjects", &Logger::err) {}

VexaMetaClearObjects::~VexaMetaClearObjects() {
  // Layouts stay: the pipeline manager owns them.
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  // Vulkan ignores a null handle here, so an entry without a pipeline needs no test.
  m_pipelines.forEach([&](const VexaMetaClearPipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
}

VexaMetaClearPipeline VexaMetaClearObjects::getClearPipeline(const VexaMetaClearPipelineKey& key) {
  // Held while a pipeline is built too, so threads asking for one key cannot build it twice.
  std::lock_guard lock(m_mutex);
  return m_pipelines.get(
      key, [this](const VexaMetaClearPipelineKey& k) { return createPipeline(k); },
      [](const VexaMetaClearPipelineKey& k) { return getMetaClearShaderName(k); });
}

VexaMetaClearPipeline VexaMetaClearObjects::createPipeline(const VexaMetaClearPipelineKey& key) {
  const std::optional<VexaMetaClearWorkgroupSize> size = getMetaClearWorkgroupSize(key.viewType);
  if (!size)
    throw VexaError(str::format("Unhandled view type: ", VkImageViewType(key.viewType)));

  const bool buffer = key.viewType == VexaMetaClearBufferViewType;
  // Type in the low bits, stage from bit 8, a one at bit 16: 0x12003 for an image, 0x12005 for a
  // buffer.
  const uint32_t binding = uint32_t(buffer ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                           : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) |
                           (uint32_t(VK_SHADER_STAGE_COMPUTE_BIT) << 8) | (1u << 16);
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_COMPUTE_BIT, VexaMetaClearPushDataSize, 1, &binding);
  const std::vector<uint32_t> words = generateMetaClearShader(key, 0, getBuiltInShaderSystemSink());
  if (words.empty())
    throw VexaError("Shader generation failed");

  // Only points into words, which must outlive the pipeline's creation; the size is in bytes.
  VexaBuiltInShaderCode code;
  code.size = uint32_t(words.size() * sizeof(uint32_t));
  code.code = words.data();
  return {layout, m_device->createBuiltInComputePipeline(layout, code, 0), *size};
}

}  // namespace vexa
