#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>

#include <vulkan/vulkan.h>

#include "backend/device/builtin_pipelines.h"
#include "backend/memory/descriptor.h"
#include "backend/memory/descriptor_copy_plan.h"
#include "backend/memory/descriptor_size_info.h"
#include "backend/memory/stat_counters.h"
#include "util/rc.h"
#include "util/signal.h"
#include "util/sleep.h"
#include "util/thread.h"
#include "vulkan/vulkan_device_functions.h"

namespace vexa {

class VexaDevice;

// A buffer range whose descriptor the worker writes: `range` 0 asks for the
// null descriptor; `slot` counts from the entry's first descriptor slot.
struct VexaDescriptorBufferRequest {
  uint64_t address = 0;
  uint32_t range = 0;
  uint16_t slot = 0;
  uint16_t type = 0;
};

// One set to assemble: the set layout's copy plan, where the set goes in
// mapped descriptor memory, and how many slots and requests it uses.
struct VexaDescriptorCopyEntry {
  const VexaDescriptorCopyPlan* plan = nullptr;
  uint8_t* destination = nullptr;
  uint32_t descriptorCount = 0;
  uint32_t bufferCount = 0;
};

// Where the producer fills in an entry's descriptor slots and requests.
struct VexaDescriptorCopyEntrySlots {
  const VexaDescriptor** descriptors;
  VexaDescriptorBufferRequest* buffers;
};

// The sets of up to 256 draws, handed to the worker in one piece. Entries
// use consecutive slots and requests in entry order.
struct alignas(64) VexaDescriptorCopyBatch {
  static constexpr uint32_t MaxDescriptors = 4096;
  static constexpr uint32_t MaxBuffers = 4096;
  static constexpr uint32_t MaxEntries = 256;
  static constexpr uint32_t MaxEntryBuffers = 128;

  bool fits(uint32_t descriptors, uint32_t buffers) const {
    return entryCount < MaxEntries && descriptorCount + descriptors <= MaxDescriptors &&
           bufferCount + buffers <= MaxBuffers;
  }

  // Appends an entry; the caller checked fits() and fills the slots of
  // cached descriptors and every request.
  VexaDescriptorCopyEntrySlots addEntry(const VexaDescriptorCopyPlan& plan, uint8_t* destination,
                                        uint32_t descriptors, uint32_t buffers) {
    entries[entryCount++] = {&plan, destination, descriptors, buffers};
    VexaDescriptorCopyEntrySlots slots = {&this->descriptors[descriptorCount], &this->buffers[bufferCount]};
    descriptorCount += descriptors;
    bufferCount += buffers;
    return slots;
  }

  uint32_t descriptorCount = 0;
  uint32_t bufferCount = 0;
  uint32_t entryCount = 0;
  std::array<const VexaDescriptor*, MaxDescriptors> descriptors = {};
  std::array<VexaDescriptorBufferRequest, MaxBuffers> buffers = {};
  std::array<VexaDescriptorCopyEntry, MaxEntries> entries = {};
};

// How the worker writes buffer descriptors.
enum class VexaDescriptorWriter {
  None,
  DescriptorBuffer,
  DescriptorHeap,
  // Steam Deck: the descriptor's words composed by hand, no driver call.
  HandheldRaw,
};

// What the worker reads of its device.
struct VexaDescriptorWorkerInfo {
  static VexaDescriptorWorkerInfo fromDevice(VexaDevice& device);

  VexaBindingModel model = VexaBindingModel::Legacy;
  Rc<VexaDeviceFunctions> vkd;
  // Outlives the worker.
  const VexaDescriptorSizeInfo* sizes = nullptr;
  // The device's VexaDebugFlag mask.
  uint32_t debugFlags = 0;
  VkDriverId driverId = VkDriverId(0);
  uint32_t vendorId = 0;
  uint32_t deviceId = 0;
  // Adds to the device's counters under its statistics lock.
  std::function<void(const VexaStatCounterSet&)> addCounters;
  perf_clock::time_point (*clock)() = &perf_clock::now;
};

// Assembles descriptor sets on "vexa-descriptor", beside command
// recording: the producer fills batches in a ring of four and hands each
// over with nextBatch; a command list waits for `processed` to pass the
// batches of its flush before it is submitted. The thread runs in the
// buffer and heap models only.
class VexaDescriptorCopyWorker {
public:
  static constexpr uint32_t RingSize = 4;
  // The heap writer's requests per driver call.
  static constexpr uint32_t HeapWriteGroup = 32;

  explicit VexaDescriptorCopyWorker(VexaDescriptorWorkerInfo info);
  // Waits until every handed-over batch is processed; a batch still being
  // filled is dropped.
  ~VexaDescriptorCopyWorker();

  VexaDescriptorCopyWorker(const VexaDescriptorCopyWorker&) = delete;
  VexaDescriptorCopyWorker& operator=(const VexaDescriptorCopyWorker&) = delete;

  // Hands the current batch over unless it is empty and returns the batch
  // to fill next, waiting while the worker still owns that slot.
  VexaDescriptorCopyBatch& nextBatch();

  VexaDescriptorCopyBatch& currentBatch() { return m_batches[m_currentIndex]; }

  // The batches handed over so far, and the fence that counts those done.
  uint64_t submittedCount() const { return m_submitted->value(); }
  const Rc<sync::Fence>& processed() const { return m_processed; }

  VexaDescriptorWriter writer() const { return m_writer; }

  // Writes the descriptors of `count` requests into records[0, count).
  void writeBufferDescriptors(const VexaDescriptorBufferRequest* requests, uint32_t count, VexaDescriptor* records);

private:
  static constexpr uint64_t Stop = ~uint64_t(0);

  static VexaDescriptorWriter chooseWriter(const VexaDescriptorWorkerInfo& info);

  void run();
  void processBatch(VexaDescriptorCopyBatch& batch);
  static void clearBatch(VexaDescriptorCopyBatch& batch);
  void writeHeapDescriptors(const VexaDescriptorBufferRequest* requests, uint32_t count, VexaDescriptor* records);

  VexaDescriptorWorkerInfo m_info;
  Rc<sync::Fence> m_submitted = new sync::Fence(0);
  Rc<sync::Fence> m_processed = new sync::Fence(0);
  VexaDescriptorWriter m_writer;
  std::unique_ptr<std::array<VexaDescriptorCopyBatch, RingSize>> m_ring;
  std::array<VexaDescriptorCopyBatch, RingSize>& m_batches;
  uint32_t m_currentIndex = 0;
  std::unique_ptr<std::array<VexaDescriptor, VexaDescriptorCopyBatch::MaxEntryBuffers>> m_scratch;
  bool m_writeFailureLogged = false;
  thread m_thread;
};

}  // namespace vexa
