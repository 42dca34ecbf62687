#include "backend/memory/descriptor_size_source.h"

#include "backend/device/device.h"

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

VexaBindingModel bindingModelOf(const VexaDeviceFeatures& enabled) {
  if (enabled.extDescriptorHeap.descriptorHeap)
    return VexaBindingModel::DescriptorHeap;
  if (enabled.extDescriptorBuffer.descriptorBuffer)
    return VexaBindingModel::DescriptorBuffer;
  return VexaBindingModel::Legacy;
}

VexaDescriptorSizeSource VexaDescriptorSizeSource::fromDevice(const VexaDevice& device) {
  return fromParts(device.bindingModel(), device.vkd(), device.adapter()->handle(), device.properties());
}

VexaDescriptorSizeSource VexaDescriptorSizeSource::fromSetup(const VexaDeviceSetup& setup) {
  const VexaDeviceCapabilities& caps = *setup.capabilities;
  return fromParts(bindingModelOf(caps.featuresEnabled()), setup.vkd, setup.adapter->handle(), caps.properties());
}

}  // namespace vexa
