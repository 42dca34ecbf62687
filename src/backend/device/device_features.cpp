/*
 * Constructs, chains and copies the feature block, driven by the device-extension table, whose
 * rows give each structure's offset and type. A block is constructed first, then chained for the
 * extensions that are present. A copy takes the raw bytes and then has its links repaired. Rows
 * without a features structure are bare flags, so they stay out of both the chain and the offset
 * list.
 */
#include "backend/device/device_features.h"

#include <cstring>
#include <vector>

#include "backend/device/device_extensions.h"
#include "backend/device/structure_chain.h"

namespace vexa {

namespace {

// Offsets of every structure of the block that may be chained.
const std::vector<size_t>& featureStructureOffsets() {
  // Built once, on first use, and then shared by every copy.
  static const std::vector<size_t> offsets = [] {
    std::vector<size_t> result = {offsetof(VexaDeviceFeatures, core), offsetof(VexaDeviceFeatures, vk11),
                                  offsetof(VexaDeviceFeatures, vk12), offsetof(VexaDeviceFeatures, vk13)};
    for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
      // A flag row has no sType or pNext header; listing it would let relinking treat a VkBool32
      // as a structure.
      if (row.hasFeatureStructure())
        result.push_back(row.featureOffset);
    }
    return result;
  }();
  return offsets;
}

std::byte* memberAt(VexaDeviceFeatures& features, size_t offset) {
  return reinterpret_cast<std::byte*>(&features) + offset;
}

}  // namespace

VexaDeviceFeatures::VexaDeviceFeatures() {
  // Has to come before the sType writes, which it would erase. It also leaves every pNext null
  // until a chain is built.
  std::memset(static_cast<void*>(this), 0, sizeof(*this));
  core.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2;
  vk11.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES;
  vk12.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_FEATURES;
  vk13.sType = VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES;
  for (const VexaDeviceExtensionInfo& row : VexaDeviceExtensionTable) {
    if (row.hasFeatureStructure())
      reinterpret_cast<VkBaseOutStructure*>(memberAt(*this, row.featureOffset))->sType = row.featureType;
  }
}

VexaDeviceFeatures::VexaDeviceFeatures(const VexaDeviceFeatures& other) {
  *this = other;
}

VexaDeviceFeatures& VexaDeviceFeatures::operator=(const VexaDeviceFeatures& other) {
  // memcpy must not be given overlapping ranges, so self-assignment is skipped.
  if (this != &other) {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&other), sizeof(*this));
    // Right after the memcpy the copied pNext values still point into `other`.
    relinkFeatureCopy(this, other, sizeof(*this));
  }
  return *this;
}

void buildFeatureChain(VexaDeviceFeatures& features, const VexaDeviceExtensions& extensions) {
  // Starts from null, so links from an earlier chaining are dropped. With two present structure
  // rows A and B, in table order, the result is core, B, A, 1.3, 1.2, 1.1.
  void* head = nullptr;
  prependStructure(head, &features.vk11);
  prependStructure(head, &features.vk12);
  prependStructure(head, &features.vk13);
  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    if (!extensions.present(row))
      continue;
    const VexaDeviceExtensionInfo& info = VexaDeviceExtensionTable[row];
    std::byte* member = memberAt(features, info.featureOffset);
    // Flags are only set here; those of absent extensions keep their value, which is zero in a
    // newly constructed block.
    if (info.hasFeatureStructure())
      prependStructure(head, member);
    else
      *reinterpret_cast<VkBool32*>(member) = VK_TRUE;
  }
  features.core.pNext = head;
}

void relinkFeatureCopy(void* copy, const VexaDeviceFeatures& source, size_t size) {
  relinkStructures(copy, &source, size, featureStructureOffsets());
}

}  // namespace vexa
