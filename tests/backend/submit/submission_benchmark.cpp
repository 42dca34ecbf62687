// Round trips of an empty command list through the device on lavapipe:
// record, submit, let "vexa-submit" and "vexa-queue" carry it, wait for
// its CPU fence, reuse the recycled list. Prints round trips per second.

#include <chrono>
#include <cstdio>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "util/signal.h"

int main() {
  using Clock = std::chrono::steady_clock;
  vexa::Rc<vexa::VexaInstance> instance = new vexa::VexaInstance(0);
  vexa::Rc<vexa::VexaDevice> device = new vexa::VexaDevice(instance->getAdapter(0)->createDeviceSetup());

  constexpr int RoundTrips = 20000;
  for (int run = 0; run < 3; run++) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < RoundTrips; i++) {
      vexa::Rc<sync::Fence> done = new sync::Fence();
      vexa::Rc<vexa::VexaCommandList> list = device->createCommandList();
      list->beginRecording(uint64_t(run) * RoundTrips + i + 1);
      list->queueSignal(done, 1);
      list->finalizeSubmission();
      device->submitCommandList(list, nullptr, 0, nullptr);
      done->wait(1);
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%d empty-list round trips: %.0f per second\n", RoundTrips, RoundTrips / seconds);
  }
  device->waitForIdle();
  return 0;
}
