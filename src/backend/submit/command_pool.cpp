/*
 * Hands out begun Vulkan command buffers from one VkCommandPool and recycles them in bulk. Both
 * getters go through allocate, which walks a vector with a cursor and creates a buffer only when
 * the cursor reaches the end. Primary and secondary buffers have separate vectors and cursors but
 * share the pool, so one reset rewinds both. Vulkan requires that no buffer of the pool is still
 * executing at that point.
 */
#include "backend/submit/command_pool.h"

#include "backend/device/debug_flags.h"
#include "backend/device/device.h"
#include "util/error.h"

namespace vexa {

namespace {

struct KindLabel {
  const char* text;
  float color[4];
};

// Maps 8-bit channels to the 0 to 1 range that Vulkan labels use, with alpha fixed at 1. The float
// divisor matters: 220 / 255.0f is about 0.863, while integer division would give 0.
constexpr KindLabel label(const char* text, int r, int g, int b) {
  return {text, {r / 255.0f, g / 255.0f, b / 255.0f, 1.0f}};
}

// Indexed by VexaCmdBuffer.
constexpr KindLabel KindLabels[VexaCmdBufferCount] = {
    label("Graphics commands", 220, 192, 162),
    label("Init commands", 192, 220, 162),
    label("Init barriers", 208, 230, 184),
    label("Upload commands", 192, 162, 220),
    label("Upload barriers", 208, 184, 230),
};

}  // namespace

VexaCommandPool::VexaCommandPool(VexaDevice* device, uint32_t queueFamily) : m_device(device), m_vkd(device->vkd()) {
  // The flags stay 0, so buffers cannot be reset one by one; they become reusable only through a
  // reset of the whole pool.
  VkCommandPoolCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
  info.queueFamilyIndex = queueFamily;
  if (m_vkd->vkCreateCommandPool(m_vkd->device(), &info, nullptr, &m_commandPool) != VK_SUCCESS)
    throw VexaError("VexaCommandPool: Failed to create command pool");
}

VexaCommandPool::~VexaCommandPool() {
  // Destroying the pool also frees every buffer allocated from it, so the vectors need no cleanup
  // of their own.
  m_vkd->vkDestroyCommandPool(m_vkd->device(), m_commandPool, nullptr);
}

VkCommandBuffer VexaCommandPool::allocate(VkCommandBufferLevel level, std::vector<VkCommandBuffer>& buffers,
                                          uint32_t& next, const char* failure) {
  // next counts the buffers handed out since the last reset and never exceeds the vector's size.
  // With two buffers and next at 2, a third is created and returned from index 2, leaving next at
  // 3; after a reset, index 0 is served again. A failed allocation throws before either changes.
  if (next == buffers.size()) {
    VkCommandBufferAllocateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    info.commandPool = m_commandPool;
    info.level = level;
    info.commandBufferCount = 1;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    if (m_vkd->vkAllocateCommandBuffers(m_vkd->device(), &info, &buffer) != VK_SUCCESS)
      throw VexaError(failure);
    buffers.push_back(buffer);
  }
  return buffers[next++];
}

VkCommandBuffer VexaCommandPool::getCommandBuffer(VexaCmdBuffer kind) {
  VkCommandBuffer buffer = allocate(VK_COMMAND_BUFFER_LEVEL_PRIMARY, m_primaryBuffers, m_nextPrimary,
                                    "VexaCommandPool: Failed to allocate command buffer");
  VkCommandBufferBeginInfo begin = {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  if (m_vkd->vkBeginCommandBuffer(buffer, &begin) != VK_SUCCESS)
    throw VexaError("VexaCommandPool: Failed to begin command buffer");

  const VexaInstanceFunctions& vki = *m_vkd->instanceFunctions();
  // The entry point is null when the debug utilities extension is not enabled, so the flag alone
  // is not enough to make the call.
  if (hasDebugFlag(m_device->debugFlags(), VexaDebugFlag::Capture) && vki.vkCmdBeginDebugUtilsLabelEXT) {
    const KindLabel& kindLabel = KindLabels[uint32_t(kind)];
    VkDebugUtilsLabelEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_LABEL_EXT;
    info.pLabelName = kindLabel.text;
    for (uint32_t i = 0; i < 4; i++)
      info.color[i] = kindLabel.color[i];
    vki.vkCmdBeginDebugUtilsLabelEXT(buffer, &info);
  }
  return buffer;
}

VkCommandBuffer VexaCommandPool::getSecondaryCommandBuffer(const VkCommandBufferInheritanceInfo& inheritance) {
  VkCommandBuffer buffer = allocate(VK_COMMAND_BUFFER_LEVEL_SECONDARY, m_secondaryBuffers, m_nextSecondary,
                                    "VexaCommandPool: Failed to allocate secondary command buffer");
  VkCommandBufferBeginInfo begin = {};
  begin.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
  // The continue bit means the buffer runs entirely inside a render pass, whose state it takes
  // from the inheritance info.
  begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT | VK_COMMAND_BUFFER_USAGE_RENDER_PASS_CONTINUE_BIT;
  begin.pInheritanceInfo = &inheritance;
  if (m_vkd->vkBeginCommandBuffer(buffer, &begin) != VK_SUCCESS)
    throw VexaError("VexaCommandPool: Failed to begin secondary command buffer");
  return buffer;
}

void VexaCommandPool::reset() {
  if (!m_nextPrimary && !m_nextSecondary)
    return;
  // Resets all buffers to the initial state at once. The cursors are rewound only after success,
  // so a failure does not hand out buffers that are still recorded.
  if (m_vkd->vkResetCommandPool(m_vkd->device(), m_commandPool, 0) != VK_SUCCESS)
    throw VexaError("VexaCommandPool: Failed to reset command pool");
  m_nextPrimary = 0;
  m_nextSecondary = 0;
}

}  // namespace vexa
