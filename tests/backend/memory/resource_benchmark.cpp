// Cost of the two per-draw operations of this layer on lavapipe: tracking
// a GPU use of a buffer (one entry appended to a command list's tracked
// object list) and taking a vertex slice from the staging buffer, beside a
// plain std::vector push of a two-word record for scale.

#include <cstdint>
#include <cstdio>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/instance.h"
#include "backend/memory/buffer.h"
#include "backend/memory/staging_buffer.h"
#include "backend/memory/tracked_object_list.h"
#include "support/benchmark_timer.h"

namespace {

using namespace vexa;

constexpr uint32_t Operations = 1 << 20;
// A busy command list tracks a few thousand uses before it is submitted.
constexpr uint32_t UsesPerList = 4096;
constexpr int Runs = 5;

template <typename Fn>
double bestNanosecondsPerOperation(Fn&& fn) {
  return test::bestNanosecondsPerOperation(Operations, Runs, fn);
}

}  // namespace

int main() {
  Rc<VexaInstance> instance = new VexaInstance(0);
  Rc<VexaDevice> device = instance->getAdapter(0)->createDevice();

  std::vector<Rc<VexaBuffer>> buffers;
  VexaBufferCreateInfo info;
  info.size = 4096;
  info.usage = VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  for (uint32_t i = 0; i < 64; i++)
    buffers.push_back(device->createBuffer(info, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT));

  VexaTrackedObjectList list;
  uint64_t trackingId = 1;
  const double tracked = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++) {
      // A new list per batch, so every call appends an entry.
      if (i % UsesPerList == 0) {
        list.clear();
        trackingId++;
      }
      const VexaAccess access = i & 1 ? VexaAccess::Write : VexaAccess::Read;
      buffers[i % buffers.size()]->trackUse(list, trackingId, trackingId, access);
      if (i % buffers.size() == buffers.size() - 1)
        trackingId++;
    }
    list.clear();
  });

  struct Record {
    void* object;
    uintptr_t word;
  };
  std::vector<Record> records;
  const double pushed = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++) {
      if (i % UsesPerList == 0)
        records.clear();
      records.push_back({buffers[i % buffers.size()].ptr(), i & 1});
    }
    records.clear();
  });

  VexaStagingBuffer<VexaDevice> staging(device, 4 << 20);
  const double sliced = bestNanosecondsPerOperation([&] {
    for (uint32_t i = 0; i < Operations; i++) {
      // A few triangles of Glide vertices per draw.
      VexaBufferSlice slice = staging.alloc(3 * 60);
      static_cast<void>(slice);
    }
  });

  std::printf("tracked use:            %6.1f ns\n", tracked);
  std::printf("staging alloc (180 B):  %6.1f ns\n", sliced);
  std::printf("std::vector push:       %6.1f ns\n", pushed);
  return 0;
}
