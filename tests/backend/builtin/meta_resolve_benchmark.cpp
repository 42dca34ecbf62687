// The cost a resolve key pays on first use, for the largest depth-stencil
// keys the device offers (2D arrays of D32_SFLOAT_S8_UINT at the highest
// depth sample count): shader generation (both stages) against the whole
// first getPipeline, whose remainder is vkCreateGraphicsPipelines. Each key
// is asked for once, as the cache would.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_resolve_objects.h"
#include "backend/device/device.h"
#include "backend/device/instance.h"

namespace {

double getMedianMs(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  using namespace vexa;
  using Clock = std::chrono::steady_clock;
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());
  const VkPhysicalDeviceLimits& limits = device->properties().core.properties.limits;
  const VkSampleCountFlags counts = limits.framebufferDepthSampleCounts & limits.sampledImageDepthSampleCounts &
                                    limits.framebufferStencilSampleCounts & limits.sampledImageStencilSampleCounts;
  uint32_t samples = 1;
  for (uint32_t bit = 2; bit <= VK_SAMPLE_COUNT_64_BIT; bit <<= 1) {
    if (counts & bit)
      samples = bit;
  }

  test::RecordingShaderSink sink;
  std::vector<double> generationMs;
  std::vector<double> creationMs;
  const uint32_t modes[] = {VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_AVERAGE_BIT, VK_RESOLVE_MODE_MIN_BIT,
                            VK_RESOLVE_MODE_MAX_BIT};
  const uint32_t stencilModes[] = {VK_RESOLVE_MODE_SAMPLE_ZERO_BIT, VK_RESOLVE_MODE_MIN_BIT, VK_RESOLVE_MODE_MAX_BIT};
  for (uint32_t mode : modes) {
    for (uint32_t stencilMode : stencilModes) {
      const VexaMetaResolvePipelineKey key = {VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_FORMAT_D32_SFLOAT_S8_UINT, samples,
                                              mode, stencilMode, 0};
      const auto start = Clock::now();
      createResolveVertexShader(key, sink);
      createResolvePixelShader(key, sink);
      const auto generated = Clock::now();
      if (!device->getMetaResolveObjects().getPipeline(key).pipeline) {
        std::printf("no pipeline for x%u, mode %u, stencil mode %u\n", samples, mode, stencilMode);
        return 1;
      }
      const auto created = Clock::now();
      const double generation = std::chrono::duration<double, std::milli>(generated - start).count();
      generationMs.push_back(generation);
      creationMs.push_back(std::chrono::duration<double, std::milli>(created - generated).count() - generation);
    }
  }

  double generationSum = 0;
  double creationSum = 0;
  for (size_t i = 0; i < generationMs.size(); i++) {
    generationSum += generationMs[i];
    creationSum += creationMs[i];
  }
  const size_t keys = generationMs.size();
  std::printf("%zu resolve keys (2d_array d32_sfloat_s8_uint x%u), first use     mean      median\n", keys, samples);
  std::printf("generation:                %8.3f  %8.3f ms per key\n", generationSum / keys, getMedianMs(generationMs));
  std::printf("vkCreateGraphicsPipelines: %8.3f  %8.3f ms per key\n", creationSum / keys, getMedianMs(creationMs));
  return 0;
}
