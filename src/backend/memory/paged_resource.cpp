#include "backend/memory/paged_resource.h"

#include "backend/memory/memory_allocator.h"
#include "util/format.h"

namespace vexa {

namespace {

// Never reused in the process, so caches keyed by cookie never hit a
// resource that merely reuses an address. The first cookie is 1.
std::atomic<uint64_t> nextCookie = 0;

// Vertex to fragment shader stages (pipeline-stage bits 0x8-0x80) map to
// shader-stage bits 0x1-0x10, the compute stage (0x800) to 0x20.
VkShaderStageFlags shaderStagesOf(VkPipelineStageFlags stages) {
  // The stage bits vertex to fragment and compute, each moved onto its
  // shader stage bit; the two wide stages stand for every stage they span.
  VkShaderStageFlags shaderStages = ((stages >> 3) & 0x1f) | ((stages >> 6) & 0x20);
  if (stages & VK_PIPELINE_STAGE_ALL_GRAPHICS_BIT)
    shaderStages |= 0x1f;
  if (stages & VK_PIPELINE_STAGE_ALL_COMMANDS_BIT)
    shaderStages |= 0x3f;
  return shaderStages;
}

}  // namespace

VexaPagedResource::VexaPagedResource(VexaMemoryAllocator& allocator, Rc<VexaDeviceFunctions> vkd,
                                     VkMemoryPropertyFlags memoryFlags, VkPipelineStageFlags stages)
    : m_allocator(&allocator),
      m_cookie(++nextCookie),
      m_vkd(std::move(vkd)),
      m_memoryFlags(memoryFlags),
      m_shaderStages(shaderStagesOf(stages)) {
  m_allocator->registerResource(m_cookie, this);
}

VexaPagedResource::~VexaPagedResource() {
  unregister();
}

void VexaPagedResource::unregister() noexcept {
  if (std::exchange(m_registered, false))
    m_allocator->unregisterResource(m_cookie);
}

void VexaPagedResource::releaseTrackedUse(VexaAccess access) noexcept {
  if (access != VexaAccess::Relocate) {
    int32_t state = m_relocationState.load(std::memory_order_acquire);
    // A failed exchange leaves in `state` what changed it meanwhile.
    if (state == RelocationCandidate)
      m_relocationState.compare_exchange_strong(state, Settled);
    if (state == WantsRelocation)
      m_allocator->requestRelocation(this);
  }
  if (release(access) == 0)
    delete this;
}

void VexaPagedResource::updateRelocationState(const VexaResourceAllocation* storage) noexcept {
  if (m_memoryFlags & VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT)
    return;
  const auto* type = storage ? storage->memoryType() : nullptr;
  const bool settled = type && (m_memoryFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT) &&
                       (type->propertyFlags & VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  m_relocationState.exchange(settled ? Settled : WantsRelocation);
}

std::string VexaPagedResource::formatDebugName(const char* name, const char* fallback) const {
  return str::format(name && *name ? name : fallback, " (", m_cookie, ")");
}

void VexaPagedResource::nameObject(VkObjectType type, uint64_t handle, const char* name) const {
  VkDebugUtilsObjectNameInfoEXT info = {};
  info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT;
  info.objectType = type;
  info.objectHandle = handle;
  info.pObjectName = name;
  m_vkd->vkSetDebugUtilsObjectNameEXT(m_vkd->device(), &info);
}

}  // namespace vexa
