/*
 * Constructs, chains and copies the property block, using the property offsets and types in the
 * device-extension table. Construction gives a zeroed block with its structure types set, and
 * chaining links in only what the present extensions offer. Nothing here queries the driver, so
 * the values stay zero until the chained block is filled. Copies are made bytewise and then
 * relinked.
 */
#include "backend/device/device_properties.h"

#include <cstring>
#include <vector>

#include "backend/device/device_extensions.h"
#include "backend/device/structure_chain.h"

namespace vexa {

namespace {

// Offsets of every structure of the block that may be chained.
const std::vector<size_t>& propertyStructureOffsets() {
  // Computed on the first copy and reused afterwards. The core structure is not at offset zero,
  // because the driver version precedes it in the block.
  static const std::vector<size_t> offsets = [] {
    std::vector<size_t> result = {offsetof(VexaDeviceProperties, core), offsetof(VexaDeviceProperties, vk11),
                                  offsetof(VexaDeviceProperties, vk12), offsetof(VexaDeviceProperties, vk13)};
    for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
      // Extensions without a properties structure have no member in this block, so their rows must
      // not contribute an offset.
      if (row.hasProperties())
        result.push_back(row.propertyOffset);
    }
    return result;
  }();
  return offsets;
}

std::byte* memberAt(VexaDeviceProperties& properties, size_t offset) {
  return reinterpret_cast<std::byte*>(&properties) + offset;
}

}  // namespace

VexaDeviceProperties::VexaDeviceProperties() {
  // Clears the driver version along with the structures, and must run before the types are set.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  core.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2;
  vk11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_PROPERTIES;
  vk12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES;
  vk13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_PROPERTIES;
  for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
    if (row.hasProperties())
      reinterpret_cast<VkBaseOutStructure*>(memberAt(*this, row.propertyOffset))->sType = row.propertyType;
  }
}

// Needs no zeroing first: the assignment overwrites every byte, types and driver version included.
VexaDeviceProperties::VexaDeviceProperties(const VexaDeviceProperties& other) {
  *this = other;
}

VexaDeviceProperties& VexaDeviceProperties::operator=(const VexaDeviceProperties& other) {
  if (this != &other) {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
    // Without this the copy's chain would still lead into `other` and dangle once that block is
    // destroyed.
    relinkStructures(this, &other, sizeof(*this), propertyStructureOffsets());
  }
  return *this;
}

void buildPropertyChain(VexaDeviceProperties& properties, const VexaDeviceExtensions& extensions) {
  // Each structure goes in front of the previous ones, so the last present row with properties
  // ends up directly behind core.
  void* head = nullptr;
  prependStructure(head, &properties.vk11);
  prependStructure(head, &properties.vk12);
  prependStructure(head, &properties.vk13);
  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    const VexaDeviceExtensionInfo& info = VexaDeviceExtensionTable[row];
    // Both tests are needed: a present extension may have no properties, and unlike the feature
    // block there is no flag to set instead.
    if (extensions.present(row) && info.hasProperties())
      prependStructure(head, memberAt(properties, info.propertyOffset));
  }
  properties.core.pNext = head;
}

}  // namespace vexa
