/*
 * Decides whether a state can be drawn through a linked pipeline, then links, shares, destroys and
 * relinks such pipelines. Only the vertex input and fragment output parts are built from the
 * state; the two shader libraries are taken as they are, so a state needing anything else of them
 * has to be refused beforehand. Links are kept in m_basePipelines per pair of fixed-function
 * libraries, so many states can share one. Neither creation nor destruction takes m_lock itself,
 * while relinking holds it across the whole step.
 */
#include <mutex>

#include "backend/device/device.h"
#include "backend/pipelines/graphics_pipeline.h"
#include "backend/pipelines/pipeline_create_flags.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/pipelines/pipeline_libraries.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/shaders/shader_pipeline_library.h"
#include "util/error.h"
#include "util/fnv_hash.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

// Base pipelines: a new state is drawn at once through a pipeline linked
// from four libraries built ahead, while its complete pipeline compiles in
// the background.

namespace vexa {

namespace {

bool isLineTopology(uint32_t topology) {
  return topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST || topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP ||
         topology == VK_PRIMITIVE_TOPOLOGY_LINE_LIST_WITH_ADJACENCY ||
         topology == VK_PRIMITIVE_TOPOLOGY_LINE_STRIP_WITH_ADJACENCY;
}

}  // namespace

// Folds only the low 32 bits of each address. Two pairs that collide cost an extra comparison and
// nothing more, since the map still compares the full pointers.
size_t VexaGraphicsPipeline::BaseLibrariesHash::operator()(const BaseLibraries& key) const {
  return fnvFold(fnvFold(FnvBasis, uint32_t(reinterpret_cast<uintptr_t>(key.first))),
                 uint32_t(reinterpret_cast<uintptr_t>(key.second)));
}

// The device test comes first, so the state is examined only where libraries can be used at all.
bool VexaGraphicsPipeline::shouldCreateBasePipeline(const VexaGraphicsPipelineStateInfo& state) const {
  return m_device->canUseGraphicsPipelineLibrary() && canCreateBasePipeline(state);
}

// Answers for the state as a whole: the first property that a linked pipeline could not honour
// ends the search with false. The attribute loop trusts attributeCount, so the state must already
// have passed the structural test.
bool VexaGraphicsPipeline::canCreateBasePipeline(const VexaGraphicsPipelineStateInfo& state) const {
  // Push data too large for the independent-set scheme leaves no layout
  // to link with (the fixed-function Glide shaders are such a set).
  if (!m_bindings.getPipelineLayout(VexaLayoutKind::Independent))
    return false;

  const VexaGraphicsShaders& s = m_shaders;
  // The last stage before rasterization decides what is rasterized: a geometry shader overrides
  // tessellation, which overrides the input assembly topology.
  uint32_t outputTopology = state.ia.primitiveTopology();
  if (s.gs)
    outputTopology = s.gs->metadata().outputPrimitive;
  else if (shaderHasFlag(s.tcs, VexaShaderFlag::PointMode))
    outputTopology = VexaNoneValue;
  else if (s.tes)
    outputTopology = s.tes->metadata().outputPrimitive;

  if (state.rs.polygonMode() != VK_POLYGON_MODE_FILL || state.rs.conservativeMode())
    return false;
  // A line mode matters only when lines reach the rasterizer, so a triangle state with one set
  // still qualifies.
  if (state.rs.lineMode() && isLineTopology(outputTopology))
    return false;
  // Disabled depth clipping is accepted only where it can be set as dynamic state.
  if (!state.rs.depthClipEnable() && !m_device->features().extExtendedDynamicState3.extendedDynamicState3DepthClipEnable)
    return false;

  // Each location the shader reads needs an attribute; surplus attributes do no harm. With inputs
  // 0b101 and attributes at locations 0 and 1 (0b011), the test leaves 0b100 and the state is
  // refused.
  uint32_t attributeLocations = 0;
  for (uint32_t i = 0; i < state.attributeCount; i++)
    attributeLocations |= 1u << state.attributes[i].location();
  if (m_vsInputMask & ~attributeLocations)
    return false;

  if (s.gs) {
    // What the geometry shader receives: points from point-mode tessellation, otherwise the
    // evaluation shader's output primitive, or the input assembly topology without tessellation.
    const uint32_t delivered = shaderHasFlag(s.tcs, VexaShaderFlag::PointMode) ? uint32_t(VK_PRIMITIVE_TOPOLOGY_POINT_LIST)
                               : s.tes ? s.tes->metadata().outputPrimitive
                                       : state.ia.primitiveTopology();
    const uint32_t g = s.gs->metadata().inputPrimitive;
    if (g != topologyClass(g, delivered))
      return false;
  }
  if (s.tcs && state.ia.patchVertexCount() != s.tcs->metadata().controlPointCount)
    return false;

  if (s.fs) {
    const VexaShaderMetadata& fs = s.fs->metadata();
    // The fragment shader is matched against the last stage before it that is present. Semantic
    // matching is asked for only when both sides carry the flag.
    const Rc<VexaShader>& producer = s.gs ? s.gs : s.tes ? s.tes : s.vs;
    const VexaShaderMetadata& out = producer->metadata();
    if (!VexaShaderIo::checkCompatibility(VexaStageFragment, fs.inputs, out.stage, out.outputs,
                                          fs.flags.test(VexaShaderFlag::SemanticIo) &&
                                              out.flags.test(VexaShaderFlag::SemanticIo)))
      return false;
    if (state.blendModes[0].blendEnable() && blendReadsSecondSource(state.blendModes[0]))
      return false;
    // Flat shading changes the result only for inputs in flatInputMask, so a shader without them
    // can still be linked.
    if (state.rs.flatShading() && fs.flatInputMask)
      return false;
    if (fs.flags.test(VexaShaderFlag::SampleShading)) {
      // With sample count and sample mask both dynamic, most multisample states remain possible.
      // Without them only a count of exactly 1 with a nonzero sample mask passes; a count of 0 is
      // refused there too.
      const auto& dynamic3 = m_device->features().extExtendedDynamicState3;
      const bool writesSampleMask = fs.flags.test(VexaShaderFlag::WritesSampleMask);
      if (dynamic3.extendedDynamicState3RasterizationSamples && dynamic3.extendedDynamicState3SampleMask) {
        if (!dynamic3.extendedDynamicState3AlphaToCoverageEnable && state.ms.alphaToCoverage() && !writesSampleMask)
          return false;
        if (state.ms.sampleCount() != 1u && state.rs.sampleCount() == 1u)
          return false;
      } else {
        if (state.ms.sampleCount() != 1u || !state.sampleMask)
          return false;
        if (state.ms.alphaToCoverage() && !writesSampleMask)
          return false;
      }
    }
  }

  for (uint32_t i = 0; i < VexaGraphicsPipelineStateInfo::MaxColorAttachments; i++) {
    // A swizzle counts only if the shader writes the attachment, the write mask is not empty and a
    // format is bound. Otherwise no output goes through it and it cannot rule the state out.
    if ((m_fsOutputMask & (1u << i)) && state.blendModes[i].writeMask() && state.rtFormats.colorCode(i) &&
        state.colorSwizzles[i].bits != VexaColorSwizzle::Identity)
      return false;
  }
  return true;
}

// Looks up the pair of libraries before linking, so states that get the same two back share one
// pipeline. The map is used without locking here, so the caller has to hold m_lock. A VexaError
// may come out of this, which relinkBasePipeline catches.
VkPipeline VexaGraphicsPipeline::createBasePipeline(const VexaGraphicsPipelineStateInfo& state) {
  const VexaGraphicsPipelineVertexInputState vertexInput(m_partDevice, state, m_shaders);
  const VexaGraphicsPipelineVertexInputLibrary* vertexInputLibrary = m_manager->createVertexInputLibrary(vertexInput);
  const VexaGraphicsPipelineFragmentOutputState fragmentOutput(m_partDevice, state, m_shaders);
  const VexaGraphicsPipelineFragmentOutputLibrary* fragmentOutputLibrary =
      m_manager->createFragmentOutputLibrary(fragmentOutput);

  const BaseLibraries key = {vertexInputLibrary, fragmentOutputLibrary};
  auto found = m_basePipelines.find(key);
  if (found != m_basePipelines.end())
    return found->second;
  // A failed link is kept as null: the pair is not linked again.
  const VkPipeline pipeline = linkBasePipeline(vertexInputLibrary, fragmentOutputLibrary);
  m_basePipelines.emplace(key, pipeline);
  return pipeline;
}

VkPipeline VexaGraphicsPipeline::linkBasePipeline(const VexaGraphicsPipelineVertexInputLibrary* vertexInput,
                                                  const VexaGraphicsPipelineFragmentOutputLibrary* fragmentOutput) {
  // Both uses stay counted by the entry the caller makes, linked or not.
  const VexaLibraryPipelineHandle vs = m_vsLibrary->acquirePipelineHandle();
  // Acquired even if the first handle is null: destroyBasePipelines gives back one use of both
  // libraries per entry, so returning between the two calls would unbalance the counts.
  const VexaLibraryPipelineHandle fs = m_fsLibrary->acquirePipelineHandle();
  if (!vs.pipeline || !fs.pipeline)
    return VK_NULL_HANDLE;

  // One library for each of the four parts Vulkan splits a graphics pipeline into. The array must
  // outlive the create call, which reads it through libraryInfo.
  const VkPipeline libraries[4] = {vertexInput->getHandle(), vs.pipeline, fs.pipeline, fragmentOutput->getHandle()};
  VkPipelineLibraryCreateInfoKHR libraryInfo = {};
  libraryInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LIBRARY_CREATE_INFO_KHR;
  libraryInfo.libraryCount = 4;
  libraryInfo.pLibraries = libraries;

  const VexaBindingModel model = m_device->bindingModel();
  VkPipelineCreateFlags2CreateInfo flagsInfo = {};
  flagsInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
  flagsInfo.pNext = &libraryInfo;
  flagsInfo.flags = vs.createFlags | fs.createFlags | bindingModelPipelineFlags(model);

  VkGraphicsPipelineCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
  // The flags structure is left out when it would be zero on the Legacy model. The library list is
  // reached either way, since flagsInfo chains to it.
  info.pNext = flagsInfo.flags || model != VexaBindingModel::Legacy ? static_cast<const void*>(&flagsInfo)
                                                                    : static_cast<const void*>(&libraryInfo);
  // Not tested for null: canCreateBasePipeline refuses a state when this layout is missing, so
  // that check has to come first.
  info.layout = m_bindings.getPipelineLayout(VexaLayoutKind::Independent)->getPipelineLayout();
  info.basePipelineIndex = -1;

  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  VkPipeline pipeline = VK_NULL_HANDLE;
  const VkResult result = vk->vkCreateGraphicsPipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
  // VK_PIPELINE_COMPILE_REQUIRED is a status and not an error in Vulkan, so it is not logged, but
  // the caller still gets null.
  if (result != VK_SUCCESS && result != VK_PIPELINE_COMPILE_REQUIRED)
    Logger::err(str::format("VexaGraphicsPipeline: Failed to create base pipeline: ", result));
  return result == VK_SUCCESS ? pipeline : VK_NULL_HANDLE;
}

// Gives back library uses for null entries as well, because a failed link counted them too.
// Clearing the map makes the next request link afresh instead of finding a destroyed handle. The
// handles copied into instances are not touched here, and no pending GPU work may still use the
// pipelines.
void VexaGraphicsPipeline::destroyBasePipelines() {
  const VexaDeviceFunctions& vk = *m_device->vkd();
  for (const auto& [libraries, pipeline] : m_basePipelines) {
    if (pipeline)
      vk.vkDestroyPipeline(vk.device(), pipeline, nullptr);
    m_vsLibrary->releasePipelineHandle();
    m_fsLibrary->releasePipelineHandle();
  }
  m_basePipelines.clear();
}

void VexaGraphicsPipeline::relinkBasePipeline(const VexaGraphicsPipelineStateInfo& state,
                                              VexaGraphicsPipelineInstance& instance) {
  std::lock_guard lock(m_lock);
  // Tested under the lock, because another thread may have relinked meanwhile. Once the optimized
  // pipeline exists, the base one is no longer needed.
  if (!instance.baseReleased.load() || instance.optimizedHandle.load())
    return;
  VkPipeline base = VK_NULL_HANDLE;
  // A failure leaves base null and still clears baseReleased below, so the draw path is not left
  // waiting on an exception and this instance is not relinked again by the test above.
  try {
    base = createBasePipeline(state);
  } catch (const VexaError& error) {
    Logger::err(str::format("VexaGraphicsPipeline: Failed to create base pipeline: ", error.message()));
  }
  // The handle is stored before the flag is cleared, so a thread that reads the flag as 0 without
  // the lock also sees the new handle.
  instance.baseHandle.store(base);
  instance.baseReleased.store(0);
}

}  // namespace vexa
