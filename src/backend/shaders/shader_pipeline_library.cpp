/*
 * Builds one Vulkan pipeline for a shader set and shares it among its users. acquirePipelineHandle
 * and compilePipeline both go through compileLocked, which prepares the bindings, checks that the
 * set suits a library and calls buildLibraryPipeline. That gathers the stages from module
 * identifiers or SPIR-V and creates the pipeline by stage kind. m_lock guards the handle, the use
 * count and the compile state; m_identifierLock guards the identifiers and is taken inside it.
 * With lifetime tracking, acquire and release calls must balance.
 */
#include "backend/shaders/shader_pipeline_library.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <exception>
#include <mutex>

#include "backend/device/device.h"
#include "backend/pipelines/pipeline_layout.h"
#include "backend/pipelines/pipeline_manager.h"
#include "backend/shaders/dummy_fragment_shader.h"
#include "backend/shaders/shader_stage_info.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

namespace {

constexpr uint32_t PreRasterStages = VexaStageTessControl | VexaStageTessEval | VexaStageGeometry;

}  // namespace

VexaShaderPipelineLibrary::VexaShaderPipelineLibrary(VexaDevice* device, VexaPipelineManager* manager,
                                                     const VexaShaderPipelineLibraryKey& key)
    : m_device(device), m_manager(manager), m_shaders(key) {
  for (VkShaderModuleIdentifierEXT& identifier : m_moduleIdentifiers) {
    // A zero identifierSize means that no identifier is known yet, which buildLibraryPipeline
    // tests. Vulkan needs the sType set before it writes to the structure.
    identifier = {};
    identifier.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_IDENTIFIER_EXT;
  }
}

VexaShaderPipelineLibrary::~VexaShaderPipelineLibrary() {
  if (m_hasPipeline && m_handle.pipeline) {
    const VexaDeviceFunctions& vk = *m_device->vkd();
    vk.vkDestroyPipeline(vk.device(), m_handle.pipeline, nullptr);
  }
}

VexaLibraryPipelineHandle VexaShaderPipelineLibrary::acquirePipelineHandle() {
  std::lock_guard lock(m_lock);
  // Counted even when the result turns out null, so the caller releases in either case.
  if (m_device->mustTrackPipelineLifetime())
    m_useCount++;
  // A null result is kept too: an unusable set is not tried on every draw.
  if (!m_hasPipeline) {
    m_handle = compileLocked();
    m_hasPipeline = true;
  }
  return m_handle;
}

void VexaShaderPipelineLibrary::releasePipelineHandle() {
  // Without tracking nothing was counted, and the pipeline lives until the destructor.
  if (!m_device->mustTrackPipelineLifetime())
    return;
  std::lock_guard lock(m_lock);
  // A wrapped count would keep the pipeline for good, or destroy it under
  // a user that still links with it.
  if (!m_useCount) {
    Logger::err("VexaShaderPipelineLibrary: Release without a matching acquire");
    assert(!"release without a matching acquire");
    return;
  }
  if (--m_useCount == 0)
    destroyPipelineLocked();
}

void VexaShaderPipelineLibrary::compilePipeline() {
  std::lock_guard lock(m_lock);
  // An acquire may have come first; its result stands, null or not.
  if (m_compileAttempted)
    return;
  const VexaLibraryPipelineHandle result = compileLocked();
  // A failure here leaves m_hasPipeline false, so the first acquire tries once more.
  if (!result.pipeline)
    return;
  // Under lifetime tracking nobody holds the pipeline yet; the compile
  // leaves the driver's caches and the module identifiers behind.
  if (m_device->mustTrackPipelineLifetime()) {
    const VexaDeviceFunctions& vk = *m_device->vkd();
    vk.vkDestroyPipeline(vk.device(), result.pipeline, nullptr);
    return;
  }
  m_handle = result;
  m_hasPipeline = true;
}

void VexaShaderPipelineLibrary::destroyPipelineLocked() {
  if (m_hasPipeline && m_handle.pipeline) {
    const VexaDeviceFunctions& vk = *m_device->vkd();
    vk.vkDestroyPipeline(vk.device(), m_handle.pipeline, nullptr);
  }
  m_handle = {};
  // Makes the next acquire compile again. m_compileAttempted, the bindings and the identifiers
  // stay, so that rebuild can try the identifiers first.
  m_hasPipeline = false;
}

void VexaShaderPipelineLibrary::initBindings() {
  if (m_bindings)
    return;
  uint32_t stages = 0;
  for (const Rc<VexaShader>& shader : m_shaders.getShaders()) {
    shader->compile();
    stages |= shader->metadata().stage;
  }
  if (!stages)
    stages = VexaStageFragment;
  VexaBindingLayout layout(stages);
  for (const Rc<VexaShader>& shader : m_shaders.getShaders())
    layout.merge(shader->getLayout());
  // Set last: if a shader throws above, m_bindings stays empty and the next attempt starts over.
  m_bindings.emplace(*m_manager, layout);
}

VexaLibraryPipelineHandle VexaShaderPipelineLibrary::compileLocked() {
  const bool firstAttempt = !m_compileAttempted;
  m_compileAttempted = true;

  // Nothing a shader throws may leave the library half built or end the
  // worker that compiles it: the set simply has no library pipeline.
  try {
    // Counted once per library, even if the checks below reject the set.
    if (firstAttempt)
      m_manager->getShaderCounter(hasStage(VexaStageCompute)).fetch_add(1);
    // Without libraries on the device the set's layouts would go unused.
    if (!m_device->canUseGraphicsPipelineLibrary())
      return {};
    initBindings();
    // Reads the layout in m_bindings, so it cannot move above initBindings.
    if (!isLibraryCompatible())
      return {};
    if (m_shaders.getShaders().size() == 1)
      m_shaders.getShaders()[0]->clearLibraryCompile();

    // The first attempt has no identifiers, since the build from SPIR-V is what queries them. With
    // the flag set, Vulkan refuses the creation if it would have to compile, and the full build
    // below takes over.
    if (!firstAttempt && canUseModuleIdentifiers()) {
      const VexaLibraryPipelineHandle result =
          buildLibraryPipeline(VK_PIPELINE_CREATE_2_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT);
      if (result.pipeline)
        return result;
    }
    return buildLibraryPipeline(0);
  } catch (const VexaError& error) {
    Logger::err(str::format("VexaShaderPipelineLibrary: Failed to compile library: ", error.message()));
  } catch (const std::exception& error) {
    Logger::err(str::format("VexaShaderPipelineLibrary: Failed to compile library: ", error.what()));
  }
  return {};
}

// With the fail-on-compile flag the stages are described by stored identifiers, and a single
// missing one gives up with a null pipeline. Without it they carry SPIR-V, and identifiers not yet
// known are queried along the way for later rebuilds.
VexaLibraryPipelineHandle VexaShaderPipelineLibrary::buildLibraryPipeline(uint64_t flags) {
  VexaShaderStageInfo stages(m_device->bindingModel() == VexaBindingModel::DescriptorHeap,
                             m_bindings->getPipelineLayout(layoutKind()));
  const uint32_t mask = collectStages();
  {
    std::lock_guard lock(m_identifierLock);
    for (uint32_t bits = mask; bits; bits &= bits - 1u) {
      // Isolates the lowest set bit: a mask of 0x9 gives 0x1 first, then 0x8 once the loop has
      // cleared that bit.
      const uint32_t stage = bits & (~bits + 1u);
      VkShaderModuleIdentifierEXT& identifier = m_moduleIdentifiers[moduleIdentifierSlot(stage)];
      if (flags & VK_PIPELINE_CREATE_2_FAIL_ON_PIPELINE_COMPILE_REQUIRED_BIT) {
        if (!identifier.identifierSize)
          return {};
        stages.addStageIdentifier(VkShaderStageFlagBits(stage), identifier);
      } else {
        VexaSpirvCodeBuffer code = stageCode(stage);
        // Has to happen before the move below takes the code away.
        if (!identifier.identifierSize)
          queryModuleIdentifier(identifier, code);
        stages.addStage(VkShaderStageFlagBits(stage), std::move(code), nullptr);
      }
    }
  }

  VkPipeline pipeline = VK_NULL_HANDLE;
  // The vertex bit stands for the whole pre-rasterization group, because isLibraryCompatible
  // rejects tessellation or geometry without a vertex shader.
  if (mask & VexaStageVertex)
    pipeline = createPreRasterLibraryPipeline(stages, flags);
  else if (mask & VexaStageFragment)
    pipeline = createFragmentLibraryPipeline(stages, flags);
  else if (mask & VexaStageCompute)
    pipeline = createComputeLibraryPipeline(stages, flags);
  return {pipeline, flags};
}

bool VexaShaderPipelineLibrary::isLibraryCompatible() const {
  // A set whose push data does not fit the shared independent-set scheme
  // has no layout to build a library with.
  if (!m_bindings->getPipelineLayout(layoutKind()))
    return false;
  if ((collectStages() & PreRasterStages) && !hasStage(VexaStageVertex))
    return false;

  // The last pre-rasterization stage must write the position. With vertex and geometry shaders
  // only geometry is held to that; for a fragment, compute or empty set the value is 0, which
  // matches no shader's stage.
  const uint32_t last = hasStage(VexaStageGeometry)    ? VexaStageGeometry
                        : hasStage(VexaStageTessEval) ? VexaStageTessEval
                        : hasStage(VexaStageVertex)   ? VexaStageVertex
                                                      : 0u;
  const VexaShaderMetadata* previous = nullptr;
  for (const Rc<VexaShader>& shader : m_shaders.getShaders()) {
    const VexaShaderMetadata& meta = shader->metadata();
    if (meta.stage == VexaStageTessControl && (meta.controlPointCount < 1u || meta.controlPointCount > 32u))
      return false;
    if (meta.flags.test(VexaShaderFlag::StreamOutput))
      return false;
    if (meta.stage == last && !meta.flags.test(VexaShaderFlag::WritesPosition))
      return false;
    // Library stages are added with null specialization info, so there is no way to supply such
    // constants here.
    if (meta.stage == VexaStageCompute && meta.specIdMask)
      return false;
    // Neighbours in the key are compared, so the key has to list its shaders in stage order.
    // Semantics count only if both sides carry SemanticIo.
    if (previous && !VexaShaderIo::checkCompatibility(meta.stage, meta.inputs, previous->stage, previous->outputs,
                                                      meta.flags.test(VexaShaderFlag::SemanticIo) &&
                                                          previous->flags.test(VexaShaderFlag::SemanticIo)))
      return false;
    previous = &meta;
  }
  return true;
}

bool VexaShaderPipelineLibrary::canUseModuleIdentifiers() const {
  const VexaDeviceFeatures& features = m_device->features();
  return features.vk13.pipelineCreationCacheControl && features.extShaderModuleIdentifier.shaderModuleIdentifier;
}

bool VexaShaderPipelineLibrary::hasStage(uint32_t stage) const { return shaderForStage(stage) != nullptr; }

uint32_t VexaShaderPipelineLibrary::collectStages() const {
  uint32_t stages = 0;
  for (const Rc<VexaShader>& shader : m_shaders.getShaders())
    stages |= shader->metadata().stage;
  // Keeps the mask nonzero for the empty set, so buildLibraryPipeline makes a fragment library
  // from the dummy shader.
  return stages ? stages : VexaStageFragment;
}

const VexaShader* VexaShaderPipelineLibrary::shaderForStage(uint32_t stage) const {
  for (const Rc<VexaShader>& shader : m_shaders.getShaders()) {
    if (shader->metadata().stage == stage)
      return shader.ptr();
  }
  return nullptr;
}

VexaLayoutKind VexaShaderPipelineLibrary::layoutKind() const {
  return hasStage(VexaStageCompute) ? VexaLayoutKind::Complete : VexaLayoutKind::Independent;
}

VexaSpirvCodeBuffer VexaShaderPipelineLibrary::stageCode(uint32_t stage) const {
  const VexaShader* shader = shaderForStage(stage);
  // Reached for the empty set, where collectStages reports a fragment stage that no shader backs.
  if (!shader)
    return VexaSpirvCodeBuffer(uint32_t(std::size(VexaDummyFragmentShader)), VexaDummyFragmentShader);
  const VexaLayoutKind kind = stage == VexaStageCompute ? VexaLayoutKind::Complete : VexaLayoutKind::Independent;
  return shader->getCode(&m_bindings->getBindingMap(kind), nullptr);
}

void VexaShaderPipelineLibrary::queryModuleIdentifier(VkShaderModuleIdentifierEXT& identifier,
                                                      const VexaSpirvCodeBuffer& code) const {
  // The identifier then keeps its zero size.
  if (!canUseModuleIdentifiers())
    return;
  VkShaderModuleCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
  info.codeSize = code.byteSize();
  info.pCode = code.data();
  const VexaDeviceFunctions& vk = *m_device->vkd();
  vk.vkGetShaderModuleCreateInfoIdentifierEXT(vk.device(), &info, &identifier);
}

// Turns a stage bit into an array index: geometry, 0x8, has three trailing zeros and takes slot 3,
// while compute, 0x20, takes slot 5, the last.
uint32_t VexaShaderPipelineLibrary::moduleIdentifierSlot(uint32_t stage) {
  assert(std::has_single_bit(stage) && stage <= VexaStageCompute);
  return uint32_t(std::countr_zero(stage));
}

}  // namespace vexa
