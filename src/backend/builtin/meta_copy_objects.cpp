/*
 * Creates the Vulkan pipelines of the copy shaders on demand and keeps them in one table per kind
 * of copy. A getter takes the mutex and asks its table for the key, handing over one callback that
 * creates the pipeline and one that names it. Creation goes from pipeline layout to generated
 * shader words to pipeline, and throws VexaError when a generator returns no words. The destructor
 * destroys what the tables hold.
 */
#include "backend/builtin/meta_copy_objects.h"

#include <mutex>

#include "backend/builtin/builtin_system_sink.h"
#include "backend/builtin/meta_copy_graphics_state.h"
#include "backend/builtin/meta_copy_packed_shader.h"
#include "backend/device/device.h"

namespace vexa {

namespace {

constexpr uint32_t PackedCopyKey = 0;

// Packs one binding into a word: descriptor type in the low 8 bits, shader stage from bit 8, and
// bit 16 set. A storage texel buffer (5) for compute (0x20) gives 0x12005. Only descriptor types
// below 256 fit, as a larger value would run into the stage bits.
uint32_t computeBinding(VkDescriptorType type) {
  return uint32_t(type) | (uint32_t(VK_SHADER_STAGE_COMPUTE_BIT) << 8) | (1u << 16);
}

// A copy's compute pipeline from its generated words; no words means the
// generation failed, which the getters turn into a null pipeline.
VexaMetaCopyComputePipeline createComputeCopyPipeline(VexaDevice& device, const VexaPipelineLayout* layout,
                                                      const std::vector<uint32_t>& words) {
  if (words.empty())
    throw VexaError("Shader generation failed");
  VexaBuiltInShaderCode code;
  // The size is in bytes, so 10 words give 40. The code struct only points at the words, so the
  // vector has to live until the pipeline is created.
  code.size = uint32_t(words.size() * sizeof(uint32_t));
  code.code = words.data();
  // workgroupSize stays {1, 1, 1} here; the callers fill in the size their shader was generated
  // with.
  VexaMetaCopyComputePipeline result;
  result.layout = layout;
  result.pipeline = device.createBuiltInComputePipeline(layout, code, 0);
  return result;
}

}  // namespace

// Creates no pipeline yet, only the empty tables, so nothing is compiled for a kind of copy that
// is not used.
VexaMetaCopyObjects::VexaMetaCopyObjects(VexaDevice* device)
    : m_device(device),
      m_packedPipeline("VexaMetaCopyObjects", &Logger::err),
      m_bufferToImagePipelines("VexaMetaCopyObjects", &Logger::err),
      m_imageToBufferPipelines("VexaMetaCopyObjects", &Logger::err),
      m_imagePipelines("VexaMetaCopyObjects", &Logger::err),
      m_inputAttachmentPipelines("VexaMetaCopyObjects", &Logger::err) {}

// Takes no lock, so no getter may still be running. As for any Vulkan pipeline, the GPU must have
// finished all work that uses these, and the device must still exist.
VexaMetaCopyObjects::~VexaMetaCopyObjects() {
  // Layouts stay: the pipeline manager owns them.
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  // vkDestroyPipeline ignores VK_NULL_HANDLE, so an entry with a null pipeline needs no check here
  // or in the loops below.
  m_packedPipeline.forEach([&](const VexaMetaCopyComputePipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
  m_bufferToImagePipelines.forEach([&](const VexaMetaCopyPipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
  m_imageToBufferPipelines.forEach([&](const VexaMetaCopyComputePipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
  m_imagePipelines.forEach([&](const VexaMetaCopyPipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
  m_inputAttachmentPipelines.forEach([&](const VexaMetaCopyPipeline& entry) {
    vk->vkDestroyPipeline(vk->device(), entry.pipeline, nullptr);
  });
}

// The lock is held during creation too, so a second thread asking for the pipeline waits instead
// of compiling it again. The creation methods call no getter, so the mutex is not taken twice by
// one thread. The same holds for the other getters.
VexaMetaCopyComputePipeline VexaMetaCopyObjects::getPackedCopyPipeline() {
  std::lock_guard lock(m_mutex);
  return m_packedPipeline.get(
      PackedCopyKey, [this](uint32_t) { return createPackedCopyPipeline(); },
      [](uint32_t) { return VexaMetaPackedCopyShaderName; });
}

VexaMetaCopyComputePipeline VexaMetaCopyObjects::createPackedCopyPipeline() {
  // The array index is the binding number: 0 is the destination, 1 the source, as
  // generatePackedCopyShader declares them.
  const uint32_t bindings[] = {computeBinding(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER),
                               computeBinding(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER)};
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_COMPUTE_BIT, VexaMetaPackedCopyPushDataSize, 2, bindings);
  VexaMetaCopyComputePipeline result =
      createComputeCopyPipeline(*m_device, layout, generatePackedCopyShader(0, getBuiltInShaderSystemSink()));
  // Only x changes, as the shader runs in groups of 64x1x1. A row of 130 elements therefore takes
  // 3 groups, while y and z are dispatched one group per row and slice.
  result.workgroupSize[0] = VexaMetaPackedCopyWorkgroupSize;
  return result;
}

// --- Copies between buffers and images.

bool VexaMetaCopyObjects::canExportStencil() const {
  // Needs no lock, since the test switch is atomic. The getters do not ask this: whether a
  // pipeline writes stencil bit by bit follows from stencilBitMode in its key, so flipping the
  // switch leaves existing pipelines as they are.
  return m_device->features().extShaderStencilExport && !m_ignoreStencilExport;
}

VexaMetaCopyPipeline VexaMetaCopyObjects::getCopyBufferToImagePipeline(const VexaMetaCopyBufferToImageKey& key) {
  std::lock_guard lock(m_mutex);
  return m_bufferToImagePipelines.get(
      key, [this](const VexaMetaCopyBufferToImageKey& k) { return createCopyBufferToImagePipeline(k); },
      [](const VexaMetaCopyBufferToImageKey& k) { return getCopyBufferToImageShaderName(k, nullptr); });
}

VexaMetaCopyComputePipeline VexaMetaCopyObjects::getCopyImageToBufferPipeline(const VexaMetaCopyImageToBufferKey& key) {
  std::lock_guard lock(m_mutex);
  return m_imageToBufferPipelines.get(
      key, [this](const VexaMetaCopyImageToBufferKey& k) { return createCopyImageToBufferPipeline(k); },
      [](const VexaMetaCopyImageToBufferKey& k) { return getCopyImageToBufferShaderName(k, nullptr); });
}

// Draws with a single uniform texel buffer at binding 0, read by the fragment stage, and push data
// visible to both stages. A throw after the layout is made leaks nothing, because the layout is
// not owned here.
VexaMetaCopyPipeline VexaMetaCopyObjects::createCopyBufferToImagePipeline(const VexaMetaCopyBufferToImageKey& key) {
  const uint32_t binding = uint32_t(VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER) |
                           (uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT) << 8) | (1u << 16);
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(VexaMetaCopyBufferToImagePushData), 1,
      &binding);
  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  const std::vector<uint32_t> vertexWords = createCopyBufferToImageVertexShader(key, 0, sink);
  const std::vector<uint32_t> pixelWords = createCopyBufferToImagePixelShader(key, 0, sink);
  // Both stages are checked before the driver sees either, so a pipeline is never requested with
  // half its shaders.
  if (vertexWords.empty() || pixelWords.empty())
    throw VexaError("Shader generation failed");
  VexaMetaCopyPipeline result;
  result.layout = layout;
  result.pipeline = createGraphicsPipeline(layout, vertexWords, pixelWords, key.renderTargetFormat, key.aspectMask,
                                           key.sampleCount, key.stencilBitMode != 0);
  return result;
}

VexaMetaCopyComputePipeline VexaMetaCopyObjects::createCopyImageToBufferPipeline(
    const VexaMetaCopyImageToBufferKey& key) {
  // Binding 1 changes its type with key.depthWords: a uniform texel buffer if set, else a sampled
  // image. The caller has to write the matching descriptor type for the same key. Bindings 0 and 2
  // are the same for every key.
  const uint32_t bindings[] = {computeBinding(VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER),
                               computeBinding(key.depthWords ? VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER
                                                             : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE),
                               computeBinding(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE)};
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_COMPUTE_BIT, sizeof(VexaMetaCopyImageToBufferPushData), 3, bindings);
  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  VexaMetaCopyComputePipeline result =
      createComputeCopyPipeline(*m_device, layout, createCopyImageToBufferShader(key, 0, sink));
  // Filled in from the same key as the shader, because the dispatch is divided by this size: a
  // differing value would leave elements uncopied or run surplus groups.
  getCopyImageToBufferWorkgroupSize(key, sink, result.workgroupSize);
  return result;
}

// --- End of the copies between buffers and images.

VexaMetaCopyPipeline VexaMetaCopyObjects::getCopyImagePipeline(const VexaMetaCopyImageKey& key) {
  std::lock_guard lock(m_mutex);
  return m_imagePipelines.get(
      key, [this](const VexaMetaCopyImageKey& k) { return createCopyImagePipeline(k); },
      [](const VexaMetaCopyImageKey& k) { return getCopyImageShaderName(k, "ps"); });
}

// The layout does not depend on the key, so both bindings are part of it whichever aspects are
// copied.
VexaMetaCopyPipeline VexaMetaCopyObjects::createCopyImagePipeline(const VexaMetaCopyImageKey& key) {
  // Binding 0 the source, binding 1 its stencil, both sampled images.
  const uint32_t binding = uint32_t(VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE) |
                           (uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT) << 8) | (1u << 16);
  const uint32_t bindings[] = {binding, binding};
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(VexaMetaCopyImagePushData), 2, bindings);
  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  const std::vector<uint32_t> vs = createCopyImageVertexShader(key, 0, sink);
  const std::vector<uint32_t> ps = createCopyImagePixelShader(key, 0, sink);
  if (vs.empty() || ps.empty())
    throw VexaError("Shader generation failed");
  return {layout, createGraphicsPipeline(layout, vs, ps, key.format, key.aspectMask, key.sampleCount,
                                         key.stencilBitMode != 0)};
}

// The key holds all nine attachment formats, so the same attachment read in a pass with other
// formats gets a pipeline of its own.
VexaMetaCopyPipeline VexaMetaCopyObjects::getInputAttachmentCopyPipeline(const VexaMetaCopyInputAttachmentKey& key) {
  std::lock_guard lock(m_mutex);
  return m_inputAttachmentPipelines.get(
      key, [this](const VexaMetaCopyInputAttachmentKey& k) { return createInputAttachmentCopyPipeline(k); },
      [](const VexaMetaCopyInputAttachmentKey& k) { return getInputAttachmentCopyShaderName(k, "ps"); });
}

// Fills the pipeline state itself instead of calling createGraphicsPipeline, which takes a single
// target format, whereas this pipeline has to list every attachment format of the pass it is drawn
// in.
VexaMetaCopyPipeline VexaMetaCopyObjects::createInputAttachmentCopyPipeline(
    const VexaMetaCopyInputAttachmentKey& key) {
  // Shifts bind tighter than the bitwise or, so this is 0x11000. With an input attachment (10) it
  // becomes 0x1100A, with a storage image (3) 0x11003.
  const uint32_t stage = uint32_t(VK_SHADER_STAGE_FRAGMENT_BIT) << 8 | 1u << 16;
  const uint32_t bindings[] = {uint32_t(VK_DESCRIPTOR_TYPE_INPUT_ATTACHMENT) | stage,
                               uint32_t(VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) | stage};
  // The vertex stage is included because it reads srcLayer for arrayed views; the pixel stage
  // reads the offsets.
  const VexaPipelineLayout* layout = m_device->createBuiltInPipelineLayout(
      0, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, sizeof(VexaMetaCopyInputAttachmentPushData), 2,
      bindings);
  VexaBuiltInShaderSink& sink = getBuiltInShaderSystemSink();
  const std::vector<uint32_t> vs = createInputAttachmentCopyVertexShader(key, sink);
  const std::vector<uint32_t> ps = createInputAttachmentCopyPixelShader(key, sink);
  if (vs.empty() || ps.empty())
    throw VexaError("Shader generation failed");

  // Matches every attachment of the pass and changes none: tests off,
  // write masks 0.
  VkPipelineDepthStencilStateCreateInfo depthStencil = {};
  depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
  const VkPipelineColorBlendAttachmentState blend[8] = {};
  // The state points into vs, ps, depthStencil and blend, so these locals must outlive the create
  // call below.
  VexaBuiltInGraphicsPipelineState state;
  state.vertexShader = {uint32_t(vs.size() * sizeof(uint32_t)), vs.data()};
  state.fragmentShader = {uint32_t(ps.size() * sizeof(uint32_t)), ps.data()};
  // Copied by slot, gaps included: an unused slot stays VK_FORMAT_UNDEFINED, so that the formats
  // line up with those of the running rendering.
  for (uint32_t i = 0; i < 8; i++)
    state.colorFormats[i] = key.attachmentFormats[i];
  state.depthStencilFormat = key.attachmentFormats[8];
  state.depthStencil = &depthStencil;
  state.blendAttachments = blend;
  return {layout, m_device->createBuiltInGraphicsPipeline(layout, state)};
}

// Takes no lock and records nothing, so a pipeline obtained by calling this directly belongs to
// the caller; the destructor destroys only those in the tables.
VkPipeline VexaMetaCopyObjects::createGraphicsPipeline(const VexaPipelineLayout* layout,
                                                       const std::vector<uint32_t>& vertexWords,
                                                       const std::vector<uint32_t>& pixelWords, VkFormat format,
                                                       VkImageAspectFlags aspects, uint32_t samples,
                                                       bool stencilBitMode) {
  const VexaMetaCopyGraphicsState state(vertexWords, pixelWords, format, aspects, samples, stencilBitMode);
  return m_device->createBuiltInGraphicsPipeline(layout, state.state);
}

}  // namespace vexa
