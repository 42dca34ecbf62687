#pragma once

#include "backend/device/device_features.h"

namespace vexa {

// How shaders reach descriptors, fixed when the device is made.
enum class VexaBindingModel {
  Legacy,
  DescriptorBuffer,
  DescriptorHeap,
};

// The first of descriptor heaps and descriptor buffers that is enabled,
// else descriptor sets.
inline VexaBindingModel selectBindingModel(const VexaDeviceFeatures& enabled) {
  if (enabled.extDescriptorHeap.descriptorHeap)
    return VexaBindingModel::DescriptorHeap;
  if (enabled.extDescriptorBuffer.descriptorBuffer)
    return VexaBindingModel::DescriptorBuffer;
  return VexaBindingModel::Legacy;
}

}  // namespace vexa
