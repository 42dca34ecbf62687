/*
 * Picks queue families for graphics, transfer and sparse binding, then turns the choice into the
 * records device creation needs. The choice works on family indices into the given span, and a
 * role without a family carries VK_QUEUE_FAMILY_IGNORED, which the record list skips.
 */
#include "backend/device/device_queues.h"

#include <algorithm>

namespace vexa {

uint32_t findQueueFamily(std::span<const VexaQueueFamily> families, VkQueueFlags mask, VkQueueFlags flags) {
  for (uint32_t i = 0; i < families.size(); i++) {
    const VkQueueFamilyProperties& family = families[i].properties.queueFamilyProperties;
    // Bits in `mask` but not in `flags` must be clear, and bits outside `mask` are ignored. With
    // graphics, compute and transfer masked and only transfer wanted, a transfer and sparse family
    // matches, but a compute and transfer family does not.
    if ((family.queueFlags & mask) == flags && family.queueCount > 0)
      return i;
  }
  return VK_QUEUE_FAMILY_IGNORED;
}

VexaQueueChoice chooseQueues(std::span<const VexaQueueFamily> families) {
  constexpr VkQueueFlags graphicsCompute = VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT;

  VexaQueueChoice choice;
  choice.graphics.family = findQueueFamily(families, graphicsCompute, graphicsCompute);
  // Transfer and sparse stay ignored too. Going on would index the span with
  // VK_QUEUE_FAMILY_IGNORED below.
  if (choice.graphics.family == VK_QUEUE_FAMILY_IGNORED)
    return choice;

  choice.transfer.family = findQueueFamily(families, graphicsCompute | VK_QUEUE_TRANSFER_BIT, VK_QUEUE_TRANSFER_BIT);
  // The transfer bit is left out of this mask because Vulkan lets compute families do transfers
  // without reporting it.
  if (choice.transfer.family == VK_QUEUE_FAMILY_IGNORED)
    choice.transfer.family = findQueueFamily(families, graphicsCompute, VK_QUEUE_COMPUTE_BIT);
  if (choice.transfer.family == VK_QUEUE_FAMILY_IGNORED)
    choice.transfer.family = choice.graphics.family;

  const VkQueueFlags graphicsFlags = families[choice.graphics.family].properties.queueFamilyProperties.queueFlags;
  // May still find nothing, so sparse can be ignored even when graphics and transfer are set.
  choice.sparse.family = (graphicsFlags & VK_QUEUE_SPARSE_BINDING_BIT)
                             ? choice.graphics.family
                             : findQueueFamily(families, VK_QUEUE_SPARSE_BINDING_BIT, VK_QUEUE_SPARSE_BINDING_BIT);
  return choice;
}

std::vector<VkDeviceQueueCreateInfo> queueCreateList(const VexaQueueChoice& choice) {
  std::vector<VkDeviceQueueCreateInfo> list;
  auto request = [&list](const VexaQueueSelection& queue) {
    if (queue.family == VK_QUEUE_FAMILY_IGNORED)
      return;
    auto existing = std::find_if(list.begin(), list.end(), [&](const VkDeviceQueueCreateInfo& info) {
      return info.queueFamilyIndex == queue.family;
    });
    if (existing != list.end()) {
      // Vulkan wants each family listed once, so roles are merged. Indices 0 and 1 in one family
      // give a count of 2; two roles sharing index 0 share one queue.
      existing->queueCount = std::max(existing->queueCount, queue.index + 1);
      return;
    }
    VkDeviceQueueCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO;
    info.queueFamilyIndex = queue.family;
    info.queueCount = queue.index + 1;
    list.push_back(info);
  };
  request(choice.graphics);
  request(choice.transfer);
  request(choice.sparse);
  return list;
}

}  // namespace vexa
