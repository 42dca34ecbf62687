// GPU time of one 2048 x 2048 RGBA8 mip chain of 12 levels: the compute
// generator's one dispatch against one transfer blit per level, measured
// with timestamp queries around VexaContext::generateMipmaps on lavapipe.
// Lavapipe lacks the compute hint and subgroup uniform control flow: its
// device here gets both the way the tests give them.

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "backend/context/context.h"
#include "backend/device/instance.h"
#include "support/subgroup_uniform_control_flow.h"
#include "support/win32_env.h"

namespace {

using namespace vexa;

// 2048 is 2 to the 11th, so eleven halvings reach 1x1 and the full chain has twelve levels.
constexpr uint32_t Size = 2048;
constexpr uint32_t Levels = 12;
// The fastest run is reported, since disturbance from the rest of the system only ever adds time.
constexpr int Runs = 7;

// The flag says whether the generator supports the format on that device. If it is false, the time
// belongs to the fallback and must not be printed as a compute result.
struct Measurement {
  bool compute = false;
  double bestMs = 0;
};

// Waits for the submission to go through, then for the fence to reach the value just below the
// context's current sequence. After that the GPU is done with the list, so the caller may read the
// queries and reset them in the next run.
void submitAndWait(VexaContext& context, VexaDevice& device) {
  VexaSubmitStatus status;
  status.result = VK_NOT_READY;
  context.flushCommandList(nullptr, &status);
  device.waitForSubmission(&status);
  context.fence()->wait(context.sequence() - 1);
}

// Builds an instance and device of its own for each call, because the hints are part of the device
// setup and cannot be switched on a living device.
Measurement measure(uint32_t hints) {
  Rc<VexaInstance> instance = new VexaInstance(0);
  VexaDeviceSetup setup = instance->getAdapter(0)->createDeviceSetup();
  setup.testHints = hints;
  if (hints & VexaHintComputeMipGeneration)
    test::grantSubgroupUniformControlFlow(setup);
  Rc<VexaDevice> device = new VexaDevice(std::move(setup));
  const VexaDeviceFunctions& vk = *device->vkd();

  VexaImageCreateInfo info;
  info.format = VK_FORMAT_R8G8B8A8_UNORM;
  info.extent = {Size, Size, 1};
  info.mipLevels = Levels;
  info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT |
               VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  info.access = VK_ACCESS_SHADER_READ_BIT;
  info.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  Rc<VexaImage> image = device->createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = VK_IMAGE_USAGE_SAMPLED_BIT;
  key.format = info.format;
  key.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipCount = Levels;
  key.layerCount = 1;
  Rc<VexaImageView> view = image->getOrCreateView(key);

  VkQueryPoolCreateInfo poolInfo = {};
  poolInfo.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
  poolInfo.queryType = VK_QUERY_TYPE_TIMESTAMP;
  poolInfo.queryCount = 2;
  VkQueryPool pool = VK_NULL_HANDLE;
  vk.vkCreateQueryPool(vk.device(), &poolInfo, nullptr, &pool);

  Rc<VexaContext> context = new VexaContext(device);
  context->beginRecording(device->createCommandList());
  context->initImage(*image, VK_IMAGE_LAYOUT_UNDEFINED);

  Measurement result;
  // Larger than a real run could take, so the first run replaces it.
  result.bestMs = 1e30;
  for (int run = 0; run < Runs; run++) {
    // Fetched anew in each run, since the previous buffer went off with its submission.
    const VkCommandBuffer cmd = context->commandList()->getCmdBuffer(VexaCmdBuffer::Graphics);
    // A timestamp query has to be reset before it is written again, and the same two serve all
    // runs.
    vk.vkCmdResetQueryPool(cmd, pool, 0, 2);
    vk.vkCmdWriteTimestamp2(cmd, VK_PIPELINE_STAGE_2_NONE, pool, 0);
    context->generateMipmaps(view, VK_FILTER_LINEAR);
    // The generation may have recorded into a new buffer of the same list.
    vk.vkCmdWriteTimestamp2(context->commandList()->getCmdBuffer(VexaCmdBuffer::Graphics),
                            VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, pool, 1);
    submitAndWait(*context, *device);
    uint64_t stamps[2] = {};
    vk.vkGetQueryPoolResults(vk.device(), pool, 0, 2, sizeof(stamps), stamps, sizeof(uint64_t),
                             VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WAIT_BIT);
    // Ticks times nanoseconds per tick, divided by a million, gives milliseconds: 3,000,000 ticks
    // at a period of 1 are 3 ms.
    const double ms = double(stamps[1] - stamps[0]) * device->properties().core.properties.limits.timestampPeriod /
                      1e6;
    result.bestMs = std::min(result.bestMs, ms);
  }
  result.compute = device->getMetaMipGenerator().checkFormatSupport(VK_FORMAT_R8G8B8A8_UNORM);
  // Each run waited for its own submission, so no pending work still uses the pool.
  vk.vkDestroyQueryPool(vk.device(), pool, nullptr);
  context = nullptr;
  device->waitForIdle();
  return result;
}

}  // namespace

int main() {
  // Set before the first instance is created and kept until main ends, so both measurements run
  // under the same configuration.
  test::ScopedEnv config("VEXA_CONFIG", "vexa.enableDescriptorHeap=False;vexa.enableDescriptorBuffer=False");
  const Measurement compute = measure(VexaHintComputeMipGeneration);
  const Measurement blits = measure(0);
  std::printf("%u x %u RGBA8, %u levels, best of %d runs, GPU time by timestamps\n", Size, Size, Levels, Runs);
  if (compute.compute)
    std::printf("compute generator, one dispatch: %8.3f ms\n", compute.bestMs);
  else
    std::printf("compute generator: not supported on this device (took the fallback: %.3f ms)\n", compute.bestMs);
  std::printf("transfer blit per level:         %8.3f ms\n", blits.bestMs);
  // A ratio above 1 means the compute generator was faster: 6 ms of blits against 2 ms of compute
  // prints 3.00.
  if (compute.compute)
    std::printf("ratio blits / compute:           %8.2f\n", blits.bestMs / compute.bestMs);
  return 0;
}
