// What the HUD costs the command-stream thread: the time to record the
// swap-chain blitter's present of one 640x480 frame with VEXA_HUD=full
// against no HUD, on lavapipe. Submission and GPU time are not counted.

#include <chrono>
#include <cstdio>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/hud/hud.h"
#include "backend/memory/image_view.h"
#include "backend/present/swapchain_blitter.h"
#include "backend/submit/command_list.h"
#include "backend/submit/image_barrier.h"
#include "backend/submit/list_descriptor_memory.h"
#include "support/win32_env.h"
#include "util/signal.h"

namespace {

using namespace vexa;
using Clock = std::chrono::steady_clock;

// A mean over this many presents evens out the jitter of a single short recording.
constexpr uint32_t Frames = 300;
// Repeats whose best mean is kept, so a run slowed by other load on the machine drops out.
constexpr int Runs = 3;

// Makes a one-mip, one-layer 640x480 color image and returns a view of all of it. Callers hold
// just the view and reach the image through it.
Rc<VexaImageView> makeView(VexaDevice& device, VkImageUsageFlags usage, VkImageLayout layout, VkFormat format) {
  VexaImageCreateInfo info;
  info.format = format;
  info.extent = {640, 480, 1};
  info.usage = usage;
  info.stages = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT;
  info.access = VK_ACCESS_SHADER_READ_BIT;
  info.layout = layout;
  info.colorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  Rc<VexaImage> image = device.createImage(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
  VexaImageViewKey key;
  key.viewType = VK_IMAGE_VIEW_TYPE_2D;
  key.usage = usage;
  key.format = format;
  key.layout = layout;
  key.aspects = VK_IMAGE_ASPECT_COLOR_BIT;
  key.mipCount = 1;
  key.layerCount = 1;
  return image->getOrCreateView(key);
}

// Best run's mean recording time of one present, in microseconds.
double presentMicroseconds(const Rc<VexaDevice>& device, const char* hudConfig) {
  // Has to be in place before createHud, since this variable is the one thing that differs between
  // the two measurements.
  test::ScopedEnv env("VEXA_HUD", hudConfig);
  Rc<hud::Hud> hud = hud::Hud::createHud(device);
  Rc<VexaSwapchainBlitter> blitter = new VexaSwapchainBlitter(device, hud);
  Rc<VexaImageView> source = makeView(*device, VK_IMAGE_USAGE_SAMPLED_BIT, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL,
                                      VK_FORMAT_R8G8B8A8_UNORM);
  Rc<VexaImageView> target = makeView(*device, VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT,
                                      VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, VK_FORMAT_B8G8R8A8_UNORM);
  test::ListDescriptorMemory descriptorMemory;
  // Static, so the ids keep rising over both calls on the one device: the first call uses 1 to
  // 900, the second starts at 901.
  static uint64_t trackingId = 0;
  // The source's contents do not matter, only its layout.
  bool sourceReady = false;

  double best = 1e30;
  for (int run = 0; run < Runs; run++) {
    Clock::duration recording = {};
    for (uint32_t frame = 0; frame < Frames; frame++) {
      Rc<VexaCommandList> list = device->createCommandList();
      list->beginRecording(++trackingId);
      descriptorMemory.give(device, *list);
      if (!sourceReady) {
        // One transition out of the undefined layout is enough for all runs. It goes into the
        // first list, ahead of the timed part.
        sourceReady = true;
        VexaImage& image = *source->image();
        recordImageBarrier(*list, VexaCmdBuffer::Graphics,
                           imageBarrier(image.handle(), {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1},
                                        VK_PIPELINE_STAGE_2_NONE, VK_ACCESS_2_NONE, VK_IMAGE_LAYOUT_UNDEFINED,
                                        VK_PIPELINE_STAGE_2_FRAGMENT_SHADER_BIT, VK_ACCESS_2_SHADER_READ_BIT,
                                        image.info().layout));
      }
      // The clock brackets present alone, which leaves the barrier above and the submission below
      // out of the sum.
      const Clock::time_point start = Clock::now();
      blitter->present(*list, {}, *target, {}, *source, {});
      recording += Clock::now() - start;
      Rc<sync::Fence> done = new sync::Fence();
      list->queueSignal(done, 1);
      list->finalizeSubmission();
      device->submitCommandList(list, nullptr, 0, nullptr);
      // Each frame is finished before the next list is recorded, so a recording never competes
      // with lavapipe's work for an earlier frame.
      done->wait(1);
    }
    // The sum of a run divided by its frames: 6000 us over 300 frames gives 20 us.
    best = std::min(best, std::chrono::duration<double, std::micro>(recording).count() / Frames);
  }
  // The HUD, the blitter and the views are released on return, so the device must be done with
  // them.
  device->waitForIdle();
  return best;
}

}  // namespace

int main() {
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = new VexaDevice(instance->getAdapter(0)->createDeviceSetup());
  const double none = presentMicroseconds(device, nullptr);
  const double full = presentMicroseconds(device, "full");
  std::printf("present recording per frame: no HUD %.1f us, VEXA_HUD=full %.1f us\n", none, full);
  return 0;
}
