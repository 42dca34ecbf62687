// Cost of assembling descriptor sets through the copy worker: batches of
// 256 sets of 8 descriptors, filled by this thread and assembled on
// "vexa-descriptor", in ns per set from the first entry to the last
// processed batch; beside a plain memcpy of the same set bytes from
// contiguous memory for scale. No driver is involved: images come from
// cached records and buffers go through the handheld writer, which
// composes its words by hand.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "backend/memory/descriptor_copy_worker.h"

namespace {

using namespace vexa;

constexpr uint32_t SetsPerBatch = 256;
constexpr uint32_t DescriptorsPerSet = 8;
constexpr uint32_t Batches = 2000;
constexpr int Runs = 5;
constexpr uint32_t DescriptorSize = 32;
constexpr uint32_t SetSize = DescriptorsPerSet * DescriptorSize;

VexaDescriptorSizeInfo makeSizes() {
  VexaDescriptorSizeInfo::SizeTable table = {};
  table[VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE] = {DescriptorSize, 1};
  table[VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER] = {16, 1};
  table[VK_DESCRIPTOR_TYPE_STORAGE_BUFFER] = {16, 1};
  return VexaDescriptorSizeInfo(64, table);
}

double nsPerSet(std::chrono::steady_clock::duration elapsed) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()) / (Batches * SetsPerBatch);
}

// `buffers` of the eight descriptors are buffer requests, the rest images.
double runWorker(const VexaDescriptorSizeInfo& sizes, uint32_t buffers, uint8_t* memory) {
  std::vector<VexaDescriptorPlanEntry> layout;
  for (uint32_t i = 0; i < DescriptorsPerSet; i++) {
    const bool buffer = i >= DescriptorsPerSet - buffers;
    layout.push_back({buffer ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER : VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE,
                      i * DescriptorSize});
  }
  const VexaDescriptorCopyPlan plan(sizes, SetSize, DescriptorsPerSet, layout.data());
  std::vector<VexaDescriptor> images(DescriptorsPerSet);
  for (uint32_t i = 0; i < DescriptorsPerSet; i++)
    images[i].raw.fill(uint8_t(i + 1));

  VexaDescriptorWorkerInfo info;
  info.model = VexaBindingModel::DescriptorBuffer;
  info.sizes = &sizes;
  info.driverId = VK_DRIVER_ID_MESA_RADV;
  info.vendorId = 0x1002;
  info.deviceId = 0x163f;
  VexaDescriptorCopyWorker worker(info);

  const auto start = std::chrono::steady_clock::now();
  for (uint32_t b = 0; b < Batches; b++) {
    VexaDescriptorCopyBatch& batch = worker.currentBatch();
    for (uint32_t s = 0; s < SetsPerBatch; s++) {
      uint8_t* destination = memory + ((b % 4) * SetsPerBatch + s) * SetSize;
      VexaDescriptorCopyEntrySlots slots = batch.addEntry(plan, destination, DescriptorsPerSet, buffers);
      for (uint32_t i = 0; i < DescriptorsPerSet - buffers; i++)
        slots.descriptors[i] = &images[i];
      for (uint32_t i = 0; i < buffers; i++)
        slots.buffers[i] = {0x100000 + s * 256u, 256, uint16_t(DescriptorsPerSet - buffers + i),
                            VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER};
    }
    worker.nextBatch();
  }
  worker.processed()->wait(worker.submittedCount());
  return nsPerSet(std::chrono::steady_clock::now() - start);
}

double runMemcpy(uint8_t* memory) {
  std::vector<uint8_t> source(SetSize * SetsPerBatch, 7);
  const auto start = std::chrono::steady_clock::now();
  for (uint32_t b = 0; b < Batches; b++) {
    for (uint32_t s = 0; s < SetsPerBatch; s++)
      std::memcpy(memory + ((b % 4) * SetsPerBatch + s) * SetSize, source.data() + s * SetSize, SetSize);
  }
  return nsPerSet(std::chrono::steady_clock::now() - start);
}

}  // namespace

int main() {
  const VexaDescriptorSizeInfo sizes = makeSizes();
  std::unique_ptr<uint8_t[]> storage(new uint8_t[4 * SetsPerBatch * SetSize + 64]);
  uint8_t* memory = storage.get() + (64 - reinterpret_cast<uintptr_t>(storage.get()) % 64) % 64;
  for (int run = 0; run < Runs; run++) {
    std::printf("run %d: worker, 8 images: %.1f ns/set; worker, 6 images + 2 buffers: %.1f ns/set; memcpy: %.1f ns/set\n",
                run, runWorker(sizes, 0, memory), runWorker(sizes, 2, memory), runMemcpy(memory));
  }
  return 0;
}
