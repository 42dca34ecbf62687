// The cost a compute-clear key pays on first use: shader generation (IR,
// passes, SPIR-V) against vkCreateComputePipelines of the generated module,
// over distinct keys on lavapipe, each key generated and created
// once as the cache would. Goal: generation under 10 % of creation.
// The first key also pays the driver's and the process's one-time start-up,
// and a loaded machine stretches single keys, so medians are printed beside
// the means.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_clear_shader.h"
#include "backend/device/device.h"
#include "backend/device/instance.h"

namespace {

// Takes a copy, so sorting leaves the caller's values in key order. The list must not be empty.
// For an even count the upper of the two middle values is returned: of 30 values, the one at index
// 15.
double getMedian(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

// Measures 6 view types * 5 formats = 30 keys and prints the result. It returns 0 whatever the
// ratio, so the goal is for the reader to judge and not enforced here.
int main() {
  using namespace vexa;
  using Clock = std::chrono::steady_clock;
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());

  const uint32_t viewTypes[] = {VexaMetaClearBufferViewType, VK_IMAGE_VIEW_TYPE_1D, VK_IMAGE_VIEW_TYPE_1D_ARRAY,
                                VK_IMAGE_VIEW_TYPE_2D, VK_IMAGE_VIEW_TYPE_2D_ARRAY, VK_IMAGE_VIEW_TYPE_3D};
  const VkFormat formats[] = {VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R32_UINT, VK_FORMAT_R16G16_SFLOAT,
                              VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R8G8B8A8_SINT};
  test::RecordingShaderSink sink;
  std::vector<double> generationMs;
  std::vector<double> creationMs;
  std::vector<VkPipeline> pipelines;
  for (uint32_t viewType : viewTypes) {
    // One word packs the descriptor type in the low bits, the stage mask from bit 8 and a 1 from
    // bit 16. A storage image (3) for compute (0x20) gives 0x00012003, a storage texel buffer (5)
    // gives 0x00012005.
    const uint32_t binding = uint32_t(viewType == VexaMetaClearBufferViewType ? VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER
                                                                              : VK_DESCRIPTOR_TYPE_STORAGE_IMAGE) |
                             (uint32_t(VK_SHADER_STAGE_COMPUTE_BIT) << 8) | (1u << 16);
    // The layout depends on the view type but not on the format, so it is made once for five keys
    // and outside the timed spans.
    const VexaPipelineLayout* layout = device->createBuiltInPipelineLayout(0, VK_SHADER_STAGE_COMPUTE_BIT,
                                                                           VexaMetaClearPushDataSize, 1, &binding);
    for (VkFormat format : formats) {
      const auto start = Clock::now();
      const std::vector<uint32_t> words = generateMetaClearShader({viewType, uint32_t(format)}, 0, sink);
      // This one time point ends the generation span and starts the creation span, so nothing
      // between the two goes uncounted. Filling the code struct falls into creation, where its
      // cost is negligible.
      const auto generated = Clock::now();
      VexaBuiltInShaderCode code;
      code.size = uint32_t(words.size() * sizeof(uint32_t));
      // Only a pointer is stored, so words has to stay alive and unchanged until the pipeline has
      // been created.
      code.code = words.data();
      pipelines.push_back(device->createBuiltInComputePipeline(layout, code, 0));
      const auto created = Clock::now();
      generationMs.push_back(std::chrono::duration<double, std::milli>(generated - start).count());
      creationMs.push_back(std::chrono::duration<double, std::milli>(created - generated).count());
    }
  }
  // Destruction waits until all keys are done, which keeps its cost out of the timings.
  for (VkPipeline pipeline : pipelines)
    device->vkd()->vkDestroyPipeline(device->vkd()->device(), pipeline, nullptr);

  const size_t keys = generationMs.size();
  double generationSum = 0;
  double creationSum = 0;
  for (size_t i = 0; i < keys; i++) {
    generationSum += generationMs[i];
    creationSum += creationMs[i];
  }
  const double generationMedian = getMedian(generationMs);
  const double creationMedian = getMedian(creationMs);
  std::printf("%zu clear keys, first use of each     mean      median\n", keys);
  std::printf("generation:               %8.3f  %8.3f ms per key\n", generationSum / keys, generationMedian);
  std::printf("vkCreateComputePipelines: %8.3f  %8.3f ms per key\n", creationSum / keys, creationMedian);
  // The first column divides the sums, which equals the ratio of the means: 30 ms against 600 ms
  // prints 5.0 %. The second divides the two medians, which may belong to different keys; it isn't
  // the median of the per-key ratios.
  std::printf("generation / creation:    %8.1f  %8.1f %%\n", 100.0 * generationSum / creationSum,
              100.0 * generationMedian / creationMedian);
  return 0;
}
