/*
 * Brings a recording context to its initial state from what the device supports. The device's
 * features, debug flags and limits become feature bits first, and the binding model then adds its
 * own bit and decides between descriptor memory and a pool of descriptor sets. The steps after
 * that build the render-target info, the barrier's destination stages and the fence, and the
 * feature bits decide whether capture frames are read.
 */
#include "backend/context/context.h"

#include "backend/device/debug_flags.h"

namespace vexa {

namespace {

VexaContextFeatures contextFeatures(const VexaDevice& device) {
  VexaContextFeatures features;
  if (device.mustTrackPipelineLifetime())
    features.set(VexaContextFeature::TrackPipelineLifetime);
  if (device.features().extExtendedDynamicState3.extendedDynamicState3RasterizationSamples)
    features.set(VexaContextFeature::DynamicRasterizationSamples);
  // The entry point is null when the instance lacks the debug-utils extension, so the flag alone
  // does not enable labels.
  if (hasDebugFlag(device.debugFlags(), VexaDebugFlag::Capture) &&
      device.instance()->vki()->vkCmdBeginDebugUtilsLabelEXT)
    features.set(VexaContextFeature::DebugLabels);
  // The limit must exceed 255: a device reporting 256 gets the bit, one reporting 255 does not.
  if (device.features().extMultiDraw.multiDraw && device.properties().extMultiDraw.maxMultiDrawCount > 255)
    features.set(VexaContextFeature::MultiDraw);
  return features;
}

VexaBarrierBatch batchFor(VexaCmdBuffer kind) {
  return VexaBarrierBatch(kind, false);
}

}  // namespace

VexaContext::VexaContext(const Rc<VexaDevice>& device)
    : m_device(device),
      m_objects(&device->objects()),
      m_barrierBatches{batchFor(VexaCmdBuffer::Graphics), batchFor(VexaCmdBuffer::Init),
                       batchFor(VexaCmdBuffer::InitBarriers), batchFor(VexaCmdBuffer::Upload),
                       batchFor(VexaCmdBuffer::UploadBarriers)},
      m_queries(std::make_unique<VexaContextQueryManager>(device->objects().queryPool)),
      m_resolves(std::make_unique<VexaContextResolveTracker>(device)) {
  // This assignment replaces the whole set, so it has to precede the binding-model bits set below.
  m_features = contextFeatures(*device);
  if (device->bindingModel() == VexaBindingModel::DescriptorHeap)
    m_features.set(VexaContextFeature::DescriptorHeapModel);
  else if (device->bindingModel() == VexaBindingModel::DescriptorBuffer)
    m_features.set(VexaContextFeature::DescriptorBufferModel);
  if (device->bindingModel() != VexaBindingModel::Legacy) {
    createDescriptorStorage();
  } else {
    m_descriptorSetPool = new VexaDescriptorSetPool(device->vkd(), device->statistics());
    if (device->options().enableDescriptorUpdateTemplates)
      m_features.set(VexaContextFeature::LegacySetsOption);
  }

  m_renderTargetInfo = std::make_unique<VexaRenderTargetInfo>(m_renderTargets, device->getMaxFramebufferSize());

  m_pendingRenderPassBarrier.dstStages = device->getShaderPipelineStages() |
                                         VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT |
                                         VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT |
                                         VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
  // Vulkan allows this stage in a barrier only with the transformFeedback feature enabled.
  if (device->features().extTransformFeedback.transformFeedback)
    m_pendingRenderPassBarrier.dstStages |= VK_PIPELINE_STAGE_TRANSFORM_FEEDBACK_BIT_EXT;

  m_fence = device->createFence(VexaFenceCreateInfo());

  // Reads the DebugLabels bit, so m_features must be filled by now; without it the range stays 0,
  // 0.
  if (hasDebugLabels())
    m_captureFrames = readCaptureFrames();
}

VexaContext::~VexaContext() = default;

}  // namespace vexa
