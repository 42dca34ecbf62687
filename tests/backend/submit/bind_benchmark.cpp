// Cost of the two per-draw steps of the legacy binding model on lavapipe:
// asking the sampler pool for a sampler whose key it already holds (live,
// and cached with no reference), and binding four buffer descriptors with
// push data through a command list (a fresh set from the pool, the update
// template, the bind and the push).

#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "legacy_bind_layout.h"
#include "support/benchmark_timer.h"
#include "support/win32_env.h"

namespace {

using namespace vexa;

constexpr uint32_t Operations = 1 << 18;
// Binding costs a thousand times more on lavapipe under Wine.
constexpr uint32_t BindOperations = 1 << 14;
// A busy frame binds a few thousand times per command list.
constexpr uint32_t BindsPerList = 4096;
constexpr int Runs = 5;

template <typename Fn>
double bestNanosecondsPerOperation(Fn&& fn, uint32_t operations = Operations) {
  return test::bestNanosecondsPerOperation(operations, Runs, fn);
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

  // Two uniform and two storage buffers, 16 bytes of push data.
  const VexaPipelineLayout& layout = *test::computeBindLayout(
      *device, true,
      {VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER,
       VK_DESCRIPTOR_TYPE_STORAGE_BUFFER},
      16);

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
    for (uint32_t i = 0; i < BindOperations; i++) {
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
  }, BindOperations);
  list->finalizeSubmission();
  list->reset();

  // The set allocation alone, for scale.
  const double allocated = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < BindOperations; i++) {
      if (i % BindsPerList == 0)
        setPool->recyclePools(trackingId++);
      setPool->allocSetForLayout(trackingId, *layout.getSetLayout(0));
    }
  }, BindOperations);

  std::printf("createSampler, live key:      %7.1f ns\n", live);
  std::printf("createSampler, cached key:    %7.1f ns\n", cached);
  std::printf("bindResources, 4 descriptors: %7.1f ns\n", bound);
  std::printf("  of which allocSet about:    %7.1f ns\n", allocated);

  return 0;
}
