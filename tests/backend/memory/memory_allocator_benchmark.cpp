// Allocates and releases 100,000 small pieces of memory on lavapipe, the
// way buffers and uploads come and go each frame: device-local ranges of
// the allocator and host-visible buffers that are ranges of a global
// buffer. Prints nanoseconds per allocate/release pair and how many
// vkAllocateMemory calls the run made. Run by hand, not a test:
// tools/wine-test build/win64/tests/backend/memory/memory_allocator_benchmark.exe

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/device/instance.h"
#include "backend/memory/memory_allocator.h"
#include "support/device_function_spy.h"
#include "util/config.h"
#include "util/sleep.h"

namespace {

using namespace vexa;
using F = VexaDeviceFunctions;
using test::DeviceFunctionSpy;

constexpr uint32_t PairCount = 100000;
// Allocations kept alive at once, so pool blocks and pages are reused the
// way a frame's worth of resources reuses them.
constexpr uint32_t LiveCount = 64;
constexpr int Runs = 5;

double nanosecondsPerPair(perf_clock::time_point start) {
  return std::chrono::duration<double, std::nano>(perf_clock::now() - start).count() / PairCount;
}

template <typename Allocate>
double run(Allocate allocate) {
  std::vector<Rc<VexaResourceAllocation>> live(LiveCount);
  const perf_clock::time_point start = perf_clock::now();
  for (uint32_t i = 0; i < PairCount; i++) {
    // Releases the allocation made LiveCount pairs ago.
    live[i % LiveCount] = allocate(i);
  }
  live.clear();
  return nanosecondsPerPair(start);
}

template <typename Allocate>
void report(const char* name, DeviceFunctionSpy& spy, Allocate allocate) {
  std::vector<double> results;
  const uint32_t callsBefore = spy.calls<&F::vkAllocateMemory>();
  for (int r = 0; r < Runs; r++)
    results.push_back(run(allocate));
  std::sort(results.begin(), results.end());
  std::printf("%-34s median %7.1f ns per pair, best %7.1f; vkAllocateMemory calls: %u over %d runs\n", name,
              results[Runs / 2], results[0], spy.calls<&F::vkAllocateMemory>() - callsBefore, Runs);
}

}  // namespace

int main() {
  Rc<VexaInstance> instance = new VexaInstance(0);
  VexaDeviceSetup setup = instance->getAdapter(0)->createDeviceSetup();
  DeviceFunctionSpy spy(setup.vkd);
  VexaMemoryDeviceInfo info = VexaMemoryDeviceInfo::fromSetup(setup, VexaOptions(Config()), 0, 0);
  info.vkd = spy.functions();
  {
    VexaMemoryAllocator allocator(info);

    VkMemoryRequirements requirements = {};
    requirements.alignment = 256;
    requirements.memoryTypeBits = ~0u;
    VexaAllocationInfo deviceLocal;
    deviceLocal.properties = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
    deviceLocal.resourceCookie = 1;
    report("device-local ranges (256 B-16 KiB)", spy, [&](uint32_t i) {
      requirements.size = 256u << (i % 7);
      return allocator.allocateMemory(requirements, deviceLocal);
    });

    VkBufferCreateInfo buffer = {};
    buffer.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    buffer.size = 100;
    buffer.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    VexaAllocationInfo mapped;
    mapped.properties = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    report("host-visible 100 B buffers", spy, [&](uint32_t) { return allocator.createBufferResource(buffer, mapped); });
  }
  return 0;
}
