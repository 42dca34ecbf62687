#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include <vulkan/vulkan.h>

#include "backend/builtin/meta_copy_buffer_image_shaders.h"
#include "backend/builtin/meta_copy_image_shader.h"
#include "backend/builtin/meta_copy_input_attachment_shader.h"
#include "backend/builtin/meta_pipeline_table.h"
#include "util/thread.h"

namespace vexa {

class VexaDevice;
class VexaPipelineLayout;

// A draw-based copy pipeline; null when its key cannot be made.
struct VexaMetaCopyPipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
};

// A compute copy pipeline with the workgroup size that divides its dispatch.
struct VexaMetaCopyComputePipeline {
  const VexaPipelineLayout* layout = nullptr;
  VkPipeline pipeline = VK_NULL_HANDLE;
  uint32_t workgroupSize[3] = {1, 1, 1};
};

// The device's copy pipelines, made on first use under one lock and kept
// until the device goes. Layouts belong to the device's pipeline manager.
class VexaMetaCopyObjects {
public:
  explicit VexaMetaCopyObjects(VexaDevice* device);
  ~VexaMetaCopyObjects();

  VexaMetaCopyObjects(const VexaMetaCopyObjects&) = delete;
  VexaMetaCopyObjects& operator=(const VexaMetaCopyObjects&) = delete;

  // The one pipeline of every packed copy. Never throws: a failure is
  // logged once and answers a null pipeline from then on.
  VexaMetaCopyComputePipeline getPackedCopyPipeline();

  // Copies between buffers and images. Stencil is exported from the pixel
  // shader where the device can, else written bit by bit; tests turn export
  // off so both paths run on one device.
  bool canExportStencil() const;
  void ignoreStencilExportForTests() { m_ignoreStencilExport = true; }
  // Never throw: a key whose creation
  // failed is logged once and answers a null pipeline from then on.
  VexaMetaCopyPipeline getCopyBufferToImagePipeline(const VexaMetaCopyBufferToImageKey& key);
  VexaMetaCopyComputePipeline getCopyImageToBufferPipeline(const VexaMetaCopyImageToBufferKey& key);

  // The shared creation of the draw-based copies; throws VexaError when the
  // driver refuses, which the getters turn into a null pipeline.
  VkPipeline createGraphicsPipeline(const VexaPipelineLayout* layout, const std::vector<uint32_t>& vertexWords,
                                    const std::vector<uint32_t>& pixelWords, VkFormat format,
                                    VkImageAspectFlags aspects, uint32_t samples, bool stencilBitMode);

  // Image copies by drawing. Never throws: a key that cannot have a
  // pipeline is logged once and answers a null pipeline.
  VexaMetaCopyPipeline getCopyImagePipeline(const VexaMetaCopyImageKey& key);

  // Copies of a colour attachment of the running rendering into a storage
  // image: a pipeline that matches every attachment of the key and writes
  // none. Never throws, like the other getters.
  VexaMetaCopyPipeline getInputAttachmentCopyPipeline(const VexaMetaCopyInputAttachmentKey& key);

private:
  VexaMetaCopyPipeline createInputAttachmentCopyPipeline(const VexaMetaCopyInputAttachmentKey& key);
  VexaMetaCopyPipeline createCopyImagePipeline(const VexaMetaCopyImageKey& key);
  VexaMetaCopyComputePipeline createPackedCopyPipeline();
  VexaMetaCopyPipeline createCopyBufferToImagePipeline(const VexaMetaCopyBufferToImageKey& key);
  VexaMetaCopyComputePipeline createCopyImageToBufferPipeline(const VexaMetaCopyImageToBufferKey& key);

  VexaDevice* m_device;
  vexa::mutex m_mutex;
  // One pipeline serves every packed copy, so its key is a constant; the
  // table still gives it creation once and a remembered failure.
  VexaMetaPipelineTable<uint32_t, VexaMetaCopyComputePipeline> m_packedPipeline;
  VexaMetaPipelineTable<VexaMetaCopyBufferToImageKey, VexaMetaCopyPipeline> m_bufferToImagePipelines;
  VexaMetaPipelineTable<VexaMetaCopyImageToBufferKey, VexaMetaCopyComputePipeline> m_imageToBufferPipelines;
  std::atomic<bool> m_ignoreStencilExport = false;
  VexaMetaPipelineTable<VexaMetaCopyImageKey, VexaMetaCopyPipeline> m_imagePipelines;
  VexaMetaPipelineTable<VexaMetaCopyInputAttachmentKey, VexaMetaCopyPipeline> m_inputAttachmentPipelines;
};

}  // namespace vexa
