#include "backend/builtin/meta_copy_objects.h"

#include <mutex>

#include "backend/builtin/builtin_system_sink.h"
#include "backend/builtin/meta_copy_graphics_state.h"
#include "backend/builtin/meta_copy_packed_shader.h"
#include "backend/device/device.h"

namespace vexa {

namespace {

constexpr uint32_t PackedCopyKey = 0;

uint32_t computeBinding(VkDescriptorType type) {
  return uint32_t(type) | (uint32_t(VK_SHADER_STAGE_COMPUTE_BIT) << 8) | (1u << 16);
}

}  // namespace

VexaMetaCopyObjects::VexaMetaCopyObjects(VexaDevice* device)
    : m_device(device), m_packedPipeline("VexaMetaCopyObjects", &Logger::err) {}

VexaMetaCopyObjects::~VexaMetaCopyObjects() {
  // Layouts stay: the pipeline manager owns them.
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  m_packedPipeline.forEach([&](const VexaMetaCopyComputePipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
}

VexaMetaCopyComputePipeline VexaMetaCopyObjects::getPackedCopyPipeline() {
  std::lock_guard lock(m_mutex);
  return m_packedPipeline.get(
      PackedCopyKey, [this](uint32_t) { return createPackedCopyPipeline(); },
      [](uint32_t) { return VexaMetaPackedCopyShaderName; });
}

VexaMetaCopyComputePipeline VexaMetaCopyObjects::createPackedCopyPipeline() {
  const uint32_t bindings[] = {computeBinding(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER),
                               computeBinding(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER)};
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_COMPUTE_BIT, VexaMetaPackedCopyPushDataSize, 2, bindings);
  const std::vector<uint32_t> words = generatePackedCopyShader(0, getBuiltInShaderSystemSink());
  if (words.empty())
    throw VexaError("Shader generation failed");

  VexaBuiltInShaderCode code;
  code.size = uint32_t(words.size() * sizeof(uint32_t));
  code.code = words.data();
  VexaMetaCopyComputePipeline result;
  result.layout = layout;
  result.pipeline = m_device->createBuiltInComputePipeline(layout, code);
  result.workgroupSize[0] = VexaMetaPackedCopyWorkgroupSize;
  return result;
}

VkPipeline VexaMetaCopyObjects::createGraphicsPipeline(const VexaPipelineLayout* layout,
                                                       const std::vector<uint32_t>& vertexWords,
                                                       const std::vector<uint32_t>& pixelWords, VkFormat format,
                                                       VkImageAspectFlags aspects, uint32_t samples,
                                                       bool stencilBitMode) {
  const VexaMetaCopyGraphicsState state(vertexWords, pixelWords, format, aspects, samples, stencilBitMode);
  return m_device->createBuiltInGraphicsPipeline(layout, state.state);
}

}  // namespace vexa
