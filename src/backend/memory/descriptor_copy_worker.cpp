/*
 * Builds descriptor sets in mapped memory on a separate thread, from batches that a producer
 * fills. nextBatch raises m_submitted, run() works through the batches in order and raises
 * m_processed, and the two counters tell which ring slot may be refilled. For each entry, buffer
 * descriptors are first written to scratch records, the batch's slots are pointed at them, and the
 * entry's copy plan then gathers cached and scratch records into the set.
 */
#include "backend/memory/descriptor_copy_worker.h"

#include <algorithm>
#include <cstring>

#include "backend/device/device.h"
#include "backend/memory/descriptor_raw_writes.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"
#include "util/worker_task.h"

namespace vexa {

// The result keeps a pointer to the device's size table and a callback that refers to the device,
// so the device must outlive the worker using it.
VexaDescriptorWorkerInfo VexaDescriptorWorkerInfo::fromDevice(VexaDevice& device) {
  const VkPhysicalDeviceProperties& core = device.properties().core.properties;
  VexaDescriptorWorkerInfo info;
  info.model = device.bindingModel();
  info.vkd = device.vkd();
  info.sizes = &device.objects().descriptorSizes;
  info.debugFlags = device.debugFlags();
  info.driverId = device.properties().vk12.driverID;
  info.vendorId = core.vendorID;
  info.deviceId = core.deviceID;
  info.addCounters = [&device](const VexaStatCounterSet& counters) { device.mergeStatCounters(counters); };
  return info;
}

// Relies on the declaration order of the members: m_writer reads m_info, and m_batches refers into
// m_ring. The thread starts in the body, once everything run() touches exists.
VexaDescriptorCopyWorker::VexaDescriptorCopyWorker(VexaDescriptorWorkerInfo info)
    : m_info(std::move(info)),
      m_writer(chooseWriter(m_info)),
      m_ring(std::make_unique<std::array<VexaDescriptorCopyBatch, RingSize>>()),
      m_batches(*m_ring),
      m_scratch(std::make_unique<std::array<VexaDescriptor, VexaDescriptorCopyBatch::MaxEntryBuffers>>()) {
  if (m_info.model != VexaBindingModel::Legacy)
    m_thread = thread([this] { run(); });
}

VexaDescriptorCopyWorker::~VexaDescriptorCopyWorker() {
  if (!m_thread.joinable())
    return;
  // Drain before signalling Stop: run() tests for Stop before it touches any batch, so an early
  // signal would leave handed-over batches unprocessed.
  m_processed->wait(m_submitted->value());
  m_submitted->signal(Stop);
  m_thread.join();
}

VexaDescriptorWriter VexaDescriptorCopyWorker::chooseWriter(const VexaDescriptorWorkerInfo& info) {
  const VexaDescriptorSizeInfo* sizes = info.sizes;
  // The hand-composed writer emits exactly four 32-bit words, hence the demand for 16-byte uniform
  // and storage buffer descriptors. Any debug flag also rules it out.
  if (info.model != VexaBindingModel::Legacy && !info.debugFlags && info.driverId == VK_DRIVER_ID_MESA_RADV &&
      info.vendorId == 0x1002 && sizes->size(VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER) == 16 &&
      sizes->size(VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) == 16 &&
      (info.deviceId == 0x163f || info.deviceId == 0x1435)) {
    Logger::info("Steam Deck detected, using custom buffer descriptors!");
    return VexaDescriptorWriter::HandheldRaw;
  }
  switch (info.model) {
    case VexaBindingModel::DescriptorHeap:
      return VexaDescriptorWriter::DescriptorHeap;
    case VexaBindingModel::DescriptorBuffer:
      return VexaDescriptorWriter::DescriptorBuffer;
    case VexaBindingModel::Legacy:
      break;
  }
  return VexaDescriptorWriter::None;
}

VexaDescriptorCopyBatch& VexaDescriptorCopyWorker::nextBatch() {
  // An empty batch is not counted, so repeated calls without new entries return the same slot and
  // leave m_submitted alone.
  if (!m_batches[m_currentIndex].entryCount)
    return m_batches[m_currentIndex];
  const uint64_t handedOver = m_submitted->value() + 1;
  m_submitted->signal(handedOver);
  // Batch n sits in slot (n - 1) mod 4: the next slot last held batch n - 3.
  if (handedOver >= RingSize)
    m_processed->wait(handedOver - (RingSize - 1));
  m_currentIndex = handedOver % RingSize;
  return m_batches[m_currentIndex];
}

void VexaDescriptorCopyWorker::run() {
  env::setThreadName("vexa-descriptor");
  uint64_t done = 0;
  for (;;) {
    // Stop is the largest 64-bit value, so signalling it also ends this wait.
    m_submitted->wait(done + 1);
    // One wake-up may cover several batches; the time added to the counters below is for the whole
    // group.
    const uint64_t target = m_submitted->value();
    if (target == Stop)
      return;
    const perf_clock::time_point start = m_info.clock();
    while (done < target) {
      // Batch done + 1 sits in slot done % 4, matching the order in which nextBatch hands slots
      // out.
      VexaDescriptorCopyBatch& batch = m_batches[done % RingSize];
      // A batch that fails leaves its sets unwritten, not the game waiting.
      if (!runWorkerTask("vexa-descriptor: Descriptor copy batch", [&] { processBatch(batch); }))
        clearBatch(batch);
      // Signal only after the batch is cleared: from here on the producer may refill the slot, and
      // a later clear would wipe its new entries. Failed batches are counted too, or waiters would
      // never wake.
      m_processed->signal(++done);
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::microseconds>(m_info.clock() - start);
    VexaStatCounterSet counters;
    counters.add(VexaStatCounter::DescriptorCopyMicroseconds, uint64_t(elapsed.count()));
    if (m_info.addCounters)
      m_info.addCounters(counters);
  }
}

void VexaDescriptorCopyWorker::processBatch(VexaDescriptorCopyBatch& batch) {
  VexaDescriptor* scratch = m_scratch->data();
  uint32_t firstSlot = 0;
  uint32_t firstBuffer = 0;
  // Entries are packed back to back, so running sums find their parts: if the first entry has 5
  // descriptors, the second starts at slot 5. An entry's bufferCount must not exceed
  // MaxEntryBuffers, the number of scratch records.
  for (uint32_t e = 0; e < batch.entryCount; e++) {
    const VexaDescriptorCopyEntry& entry = batch.entries[e];
    const VexaDescriptorBufferRequest* requests = &batch.buffers[firstBuffer];
    writeBufferDescriptors(requests, entry.bufferCount, scratch);
    for (uint32_t j = 0; j < entry.bufferCount; j++)
      batch.descriptors[firstSlot + requests[j].slot] = &scratch[j];
    // Must finish before the next entry, which reuses the same scratch records from index 0.
    entry.plan->assemble(entry.destination, &batch.descriptors[firstSlot]);
    firstSlot += entry.descriptorCount;
    firstBuffer += entry.bufferCount;
  }
  // Comes before run() signals m_processed, so whoever waits on that fence finds the streamed
  // bytes ordered ahead of it.
  finishDescriptorStores();

  clearBatch(batch);
}

void VexaDescriptorCopyWorker::clearBatch(VexaDescriptorCopyBatch& batch) {
  // Only the used parts were ever written, so this leaves the batch as new.
  std::fill_n(batch.descriptors.begin(), batch.descriptorCount, nullptr);
  std::fill_n(batch.buffers.begin(), batch.bufferCount, VexaDescriptorBufferRequest());
  std::fill_n(batch.entries.begin(), batch.entryCount, VexaDescriptorCopyEntry());
  // The counts are reset last because the fills above use them as lengths. A zero entryCount is
  // also what marks the batch as empty for nextBatch.
  batch.descriptorCount = 0;
  batch.bufferCount = 0;
  batch.entryCount = 0;
}

void VexaDescriptorCopyWorker::writeBufferDescriptors(const VexaDescriptorBufferRequest* requests, uint32_t count,
                                                      VexaDescriptor* records) {
  switch (m_writer) {
    case VexaDescriptorWriter::DescriptorBuffer:
      for (uint32_t j = 0; j < count; j++) {
        const VkDescriptorType type = VkDescriptorType(requests[j].type);
        getBufferDescriptor(*m_info.vkd, type, requests[j].address, requests[j].range, VK_FORMAT_UNDEFINED,
                            m_info.sizes->size(type), records[j].raw.data());
      }
      break;
    case VexaDescriptorWriter::DescriptorHeap:
      writeHeapDescriptors(requests, count, records);
      break;
    case VexaDescriptorWriter::HandheldRaw:
      for (uint32_t j = 0; j < count; j++) {
        uint32_t words[4] = {};
        // A zero range leaves all four words zero, which is the null descriptor.
        if (requests[j].range) {
          words[0] = uint32_t(requests[j].address);
          // Keeps address bits 32 to 47: address 0x123456789000 gives 0x56789000 in the first word
          // and 0x1234 here.
          words[1] = uint32_t(requests[j].address >> 32) & 0xffff;
          words[2] = requests[j].range;
          words[3] = 0x31016fac;
        }
        std::memcpy(records[j].raw.data(), words, sizeof(words));
      }
      break;
    case VexaDescriptorWriter::None:
      break;
  }
}

void VexaDescriptorCopyWorker::writeHeapDescriptors(const VexaDescriptorBufferRequest* requests, uint32_t count,
                                                    VexaDescriptor* records) {
  const VexaDeviceFunctions& vk = *m_info.vkd;
  // Splits the requests to fit the fixed arrays: 70 requests go out as calls of 32, 32 and 6.
  for (uint32_t first = 0; first < count; first += HeapWriteGroup) {
    const uint32_t n = std::min(count - first, HeapWriteGroup);
    VkDeviceAddressRangeEXT ranges[HeapWriteGroup];
    VkResourceDescriptorInfoEXT infos[HeapWriteGroup];
    VkHostAddressRangeEXT destinations[HeapWriteGroup];
    for (uint32_t i = 0; i < n; i++) {
      const VexaDescriptorBufferRequest& request = requests[first + i];
      ranges[i] = {request.address, request.range};
      infos[i] = bufferResourceInfo(VkDescriptorType(request.type), ranges[i]);
      destinations[i] = {records[first + i].raw.data(), records[first + i].raw.size()};
    }
    // A failure does not throw, so the remaining groups and the rest of the batch still go ahead.
    const VkResult result = vk.vkWriteResourceDescriptorsEXT(vk.device(), n, infos, destinations);
    // Sets built from stale bytes would fail on the GPU far from here: say
    // so, once, as a driver that refuses is likely to keep refusing.
    if (result != VK_SUCCESS && !m_writeFailureLogged) {
      Logger::err(str::format("Failed to write buffer descriptors: ", result));
      m_writeFailureLogged = true;
    }
  }
}

}  // namespace vexa
