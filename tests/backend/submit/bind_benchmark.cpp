// Cost of the two per-draw steps of the legacy binding model on lavapipe:
// asking the sampler pool for a sampler whose key it already holds (live,
// and cached with no reference), and binding four buffer descriptors with
// push data through a command list (a fresh set from the pool, the update
// template, the bind and the push).

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "support/win32_env.h"

namespace {

using namespace vexa;

constexpr uint32_t Operations = 1 << 18;
// A busy frame binds a few thousand times per command list.
constexpr uint32_t BindsPerList = 4096;
constexpr int Runs = 5;

template <typename Fn>
double bestNanosecondsPerOperation(Fn&& fn) {
  double best = 1e30;
  for (int run = 0; run < Runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / Operations);
  }
  return best;
}

struct BindLayout {
  VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
  VkDescriptorUpdateTemplate updateTemplate = VK_NULL_HANDLE;
  VkPipelineLayout pipelineLayout = VK_NULL_HANDLE;
};

// Two uniform and two storage buffers for the compute stage, 16 bytes of
// push data, after the global sampler set.
BindLayout createLayout(VexaDevice& device) {
  const VexaDeviceFunctions& vk = *device.vkd();
  BindLayout layout;
  VkDescriptorSetLayoutBinding bindings[4] = {};
  VkDescriptorUpdateTemplateEntry entries[4] = {};
  for (uint32_t i = 0; i < 4; i++) {
    const VkDescriptorType type = i < 2 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    bindings[i] = {i, type, 1, VK_SHADER_STAGE_COMPUTE_BIT, nullptr};
    entries[i] = {i, 0, 1, type, 24 * i, 24};
  }
  VkDescriptorSetLayoutCreateInfo setInfo = {};
  setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
  setInfo.bindingCount = 4;
  setInfo.pBindings = bindings;
  vk.vkCreateDescriptorSetLayout(vk.device(), &setInfo, nullptr, &layout.setLayout);

  VkDescriptorUpdateTemplateCreateInfo templateInfo = {};
  templateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_UPDATE_TEMPLATE_CREATE_INFO;
  templateInfo.descriptorUpdateEntryCount = 4;
  templateInfo.pDescriptorUpdateEntries = entries;
  templateInfo.templateType = VK_DESCRIPTOR_UPDATE_TEMPLATE_TYPE_DESCRIPTOR_SET;
  templateInfo.descriptorSetLayout = layout.setLayout;
  vk.vkCreateDescriptorUpdateTemplate(vk.device(), &templateInfo, nullptr, &layout.updateTemplate);

  const VkDescriptorSetLayout setLayouts[2] = {device.objects().samplerPool.getSamplerSetInfo().layout,
                                               layout.setLayout};
  const VkPushConstantRange push = {VK_SHADER_STAGE_COMPUTE_BIT, 0, 16};
  VkPipelineLayoutCreateInfo layoutInfo = {};
  layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
  layoutInfo.setLayoutCount = 2;
  layoutInfo.pSetLayouts = setLayouts;
  layoutInfo.pushConstantRangeCount = 1;
  layoutInfo.pPushConstantRanges = &push;
  vk.vkCreatePipelineLayout(vk.device(), &layoutInfo, nullptr, &layout.pipelineLayout);
  return layout;
}

}  // namespace

int main() {
  test::ScopedEnv config("VEXA_CONFIG", "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False");
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());

  VexaSamplerKey liveKey = VexaSamplerKey::defaultKey();
  liveKey.set<VexaSamplerKey::MaxAnisotropy>(0, 16);
  Rc<VexaSampler> held = device->createSampler(liveKey);
  const double live = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++)
      Rc<VexaSampler> sampler = device->createSampler(liveKey);
  });

  VexaSamplerKey cachedKey = liveKey;
  cachedKey.set<VexaSamplerKey::MaxAnisotropy>(0, 8);
  device->createSampler(cachedKey);
  const double cached = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++)
      Rc<VexaSampler> sampler = device->createSampler(cachedKey);
  });

  const BindLayout vkLayout = createLayout(*device);
  const VexaDescriptorSetLayout setLayout(vkLayout.setLayout, 4, vkLayout.updateTemplate);
  VexaPipelineLayoutBindingInfo binding;
  binding.flags = VexaPipelineLayoutUsesSamplerSet;
  binding.stageMask = VK_SHADER_STAGE_COMPUTE_BIT;
  binding.setLayouts[0] = &setLayout;
  binding.pushDataStages = VK_SHADER_STAGE_COMPUTE_BIT;
  binding.pushDataSize = 16;
  const VexaPipelineLayout layout(vkLayout.pipelineLayout, binding);

  VexaBufferCreateInfo bufferInfo;
  bufferInfo.size = 4096;
  bufferInfo.usage = VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT | VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  Rc<VexaBuffer> buffer = device->createBuffer(bufferInfo, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaDescriptorInfo descriptors[4];
  for (uint32_t i = 0; i < 4; i++) {
    descriptors[i].descriptorType = i < 2 ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    descriptors[i].buffer = buffer->handle();
    descriptors[i].offset = buffer->bufferOffset() + 1024 * i;
    descriptors[i].range = 1024;
  }
  const uint32_t pushData[4] = {1, 2, 3, 4};

  Rc<VexaDescriptorSetPool> setPool = new VexaDescriptorSetPool(device->vkd(), device->statistics());
  Rc<VexaCommandList> list = device->createCommandList();
  uint64_t trackingId = 0;
  const double bound = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++) {
      // The list's work is taken as done at once: no submission, only the
      // recycling of its pools and buffers.
      if (i % BindsPerList == 0) {
        if (trackingId) {
          list->finalizeSubmission();
          list->reset();
        }
        list->beginRecording(++trackingId);
        list->setDescriptorPool(setPool);
      }
      list->bindResources(VexaCmdBuffer::Graphics, &layout, 4, descriptors, sizeof(pushData), pushData);
    }
  });
  list->finalizeSubmission();
  list->reset();

  std::printf("createSampler, live key:      %7.1f ns\n", live);
  std::printf("createSampler, cached key:    %7.1f ns\n", cached);
  std::printf("bindResources, 4 descriptors: %7.1f ns\n", bound);

  const VexaDeviceFunctions& vk = *device->vkd();
  vk.vkDestroyPipelineLayout(vk.device(), vkLayout.pipelineLayout, nullptr);
  vk.vkDestroyDescriptorUpdateTemplate(vk.device(), vkLayout.updateTemplate, nullptr);
  vk.vkDestroyDescriptorSetLayout(vk.device(), vkLayout.setLayout, nullptr);
  return 0;
}
