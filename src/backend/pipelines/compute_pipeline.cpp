/*
 * Supplies the Vulkan pipeline for one compute shader. A request first tries the pipeline of the
 * shader's library, then looks for one compiled for the exact state, and only then compiles under
 * the lock. Failures are logged with the state and come back as a null handle rather than as an
 * exception.
 */
#include "backend/pipelines/compute_pipeline.h"

#include <exception>
#include <iomanip>
#include <mutex>
#include <sstream>
#include <utility>

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_create_flags.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/pipelines/pipeline_state_parts.h"
#include "backend/shaders/shader_pipeline_library.h"
#include "backend/shaders/shader_stage_info.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "vulkan/vulkan_print.h"

namespace vexa {

// The shader parameter is moved from, so later initializers read m_shader. That works because
// m_shader is declared before m_bindings and m_debugName.
VexaComputePipeline::VexaComputePipeline(VexaDevice* device, VexaPipelineManager* manager, Rc<VexaShader> shader,
                                         VexaShaderPipelineLibrary* library)
    : m_device(device),
      m_library(library),
      m_shader(std::move(shader)),
      m_bindings(*manager, m_shader->getLayout()),
      m_debugName("[" + m_shader->debugName().substr(0, 10) + "]") {}

VexaComputePipeline::~VexaComputePipeline() {
  // A fetched handle counts as one use of the library even when it was null, and that use is given
  // back here. The library handle itself is not destroyed; only the pipelines in m_instances are.
  if (m_libraryHandleFetched.load())
    m_library->releasePipelineHandle();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  m_instances.forEach([&](VkPipeline pipeline) { vk.vkDestroyPipeline(vk.device(), pipeline, nullptr); });
}

VkPipeline VexaComputePipeline::getPipelineHandle(const VexaComputePipelineStateInfo& state) {
  if (const VkPipeline library = getLibraryHandle())
    return library;

  if (const VkPipeline* found = m_instances.find(state))
    return *found;

  // The first search ran without the lock, so another thread may have inserted the state since.
  // The lock is held through the compile, so new states of this shader are compiled one at a time.
  std::lock_guard lock(m_lock);
  if (const VkPipeline* found = m_instances.find(state))
    return *found;
  // A failed state keeps its null handle, so it is compiled and logged once.
  return *m_instances.insert(state, createPipeline(state));
}

VkPipeline VexaComputePipeline::getLibraryHandle() {
  // Asked once, under the lock, so that one use is counted however many
  // threads dispatch at first.
  if (!m_libraryHandleFetched.load(std::memory_order_acquire)) {
    std::lock_guard lock(m_lock);
    if (!m_libraryHandleFetched.load(std::memory_order_relaxed)) {
      m_libraryHandle = m_library->acquirePipelineHandle().pipeline;
      // The release store comes after the write of m_libraryHandle and pairs with the acquire load
      // above, so a thread that sees the flag also sees the handle.
      m_libraryHandleFetched.store(true, std::memory_order_release);
    }
  }
  return m_libraryHandle;
}

VkPipeline VexaComputePipeline::createPipeline(const VexaComputePipelineStateInfo& state) const {
  const Rc<VexaDeviceFunctions> vk = m_device->vkd();
  const VexaPipelineLayout* layout = m_bindings.getPipelineLayout(VexaLayoutKind::Complete);

  // The stage info keeps being used up to the create call, so specConstants is declared outside
  // the try block and outlives it.
  VexaGraphicsPipelineSpecConstantState specConstants;
  specConstants.fromMask(m_shader->metadata().specIdMask, state.specConstants);

  VkResult result = VK_ERROR_UNKNOWN;
  VkPipeline pipeline = VK_NULL_HANDLE;
  try {
    VexaShaderStageInfo stages(m_device->bindingModel() == VexaBindingModel::DescriptorHeap, layout);
    stages.addStage(VK_SHADER_STAGE_COMPUTE_BIT,
                    m_shader->getCode(&m_bindings.getBindingMap(VexaLayoutKind::Complete), nullptr),
                    &specConstants.scInfo);

    VkPipelineCreateFlags2CreateInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_CREATE_FLAGS_2_CREATE_INFO;
    flagsInfo.flags = bindingModelPipelineFlags(m_device->bindingModel());

    VkComputePipelineCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    // The flags structure is chained only when the binding model asks for a flag.
    info.pNext = flagsInfo.flags ? &flagsInfo : nullptr;
    info.stage = stages.getStageInfos()[0];
    info.layout = layout->getPipelineLayout();
    info.basePipelineIndex = -1;
    result = vk->vkCreateComputePipelines(vk->device(), VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    if (result == VK_SUCCESS)
      return pipeline;
    Logger::err(str::format("VexaComputePipeline: Failed to compile pipeline: ", result));
  } catch (const VexaError& error) {
    Logger::err(str::format("VexaComputePipeline: Failed to compile pipeline: ", error.message()));
  } catch (const std::exception& error) {
    Logger::err(str::format("VexaComputePipeline: Failed to compile pipeline: ", error.what()));
  }
  logPipelineState(LogLevel::Error, state);
  return VK_NULL_HANDLE;
}

void VexaComputePipeline::logPipelineState(LogLevel level, const VexaComputePipelineStateInfo& state) const {
  std::ostringstream text;
  text << "  cs  : " << m_shader->debugName();
  bool header = false;
  for (uint32_t i = 0; i < VexaComputePipelineStateInfo::SpecConstantCount; i++) {
    if (!state.specConstants[i])
      continue;
    if (!std::exchange(header, true))
      text << "\nSpecialization constants:";
    // Constant 10 with value 0x1f prints as "10: 0x0000001f". The switch back to decimal keeps the
    // next index from printing in hex, and the width applies to one value only.
    text << "\n  " << i << ": 0x" << std::hex << std::setw(8) << std::setfill('0') << state.specConstants[i]
         << std::dec;
  }
  Logger::log(level, text.str());
}

}  // namespace vexa
