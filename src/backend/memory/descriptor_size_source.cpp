#include "backend/memory/descriptor_size_source.h"

#include <algorithm>

#include "backend/device/device.h"
#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/resource_descriptor_heap.h"

namespace vexa {

namespace {

VexaDescriptorSizeSource fromParts(VexaBindingModel model, const Rc<VexaDeviceFunctions>& vkd,
                                   VkPhysicalDevice physicalDevice, const VexaDeviceProperties& properties) {
  VexaDescriptorSizeSource source;
  source.model = model;
  source.vkd = vkd;
  source.physicalDevice = physicalDevice;
  source.descriptorBuffer = properties.extDescriptorBuffer;
  source.descriptorBuffer.pNext = nullptr;
  source.descriptorHeap = properties.extDescriptorHeap;
  source.descriptorHeap.pNext = nullptr;
  return source;
}

}  // namespace

VexaDescriptorSizeSource VexaDescriptorSizeSource::fromDevice(const VexaDevice& device) {
  return fromParts(device.bindingModel(), device.vkd(), device.adapter()->handle(), device.properties());
}

VexaResourceHeapInfo resourceHeapInfo(const VexaDescriptorSizeSource& source, const VexaDescriptorSizeInfo& sizes) {
  VexaResourceHeapInfo info;
  info.heapModel = source.model == VexaBindingModel::DescriptorHeap;
  info.setAlignment = sizes.setAlignment();
  if (info.heapModel) {
    info.reservedSize = source.descriptorHeap.minResourceHeapReservedRange;
    info.maxSize = source.descriptorHeap.maxResourceHeapSize - std::min(info.reservedSize,
                                                                        source.descriptorHeap.maxResourceHeapSize);
  } else {
    info.maxSize = source.descriptorBuffer.maxResourceDescriptorBufferRange;
  }
  return info;
}

}  // namespace vexa
