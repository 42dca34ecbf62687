#pragma once

#include <array>
#include <cstdint>

namespace vexa {

// Indices of the statistic counters; times are in microseconds. Counters
// marked "snapshot" stay 0 in command-list and device sets and are filled
// only when the device builds a snapshot.
enum class VexaStatCounter : uint32_t {
  DrawCalls = 0,
  MergedDraws = 1,              // n - 1 per request of n draws recorded as one multi-draw
  DispatchCalls = 2,
  RenderPasses = 3,
  PipelineBarriers = 4,
  GraphicsPipelines = 5,        // snapshot
  GraphicsLibraries = 6,        // snapshot
  ComputePipelines = 7,         // snapshot
  CompileJobsDone = 8,          // snapshot
  CompileJobsQueued = 9,        // snapshot
  QueueSubmissions = 10,
  QueuePresents = 11,
  GpuSyncCount = 12,
  GpuSyncMicroseconds = 13,
  GpuIdleMicroseconds = 14,     // snapshot
  CsSyncCount = 15,
  CsSyncMicroseconds = 16,
  CsIdleMicroseconds = 17,
  CsChunks = 18,
  DescriptorPools = 19,         // alive; goes down when a pool set is destroyed
  DescriptorSets = 20,
  DescriptorHeaps = 21,
  DescriptorHeapBytes = 22,
  DescriptorHeapBytesUsed = 23,
  DescriptorCopyMicroseconds = 24,
};

// The 25 unsigned 64-bit counters behind the HUD's performance figures.
// No lock of its own: command lists touch theirs from one thread, the
// device guards its set with its statistics lock. Arithmetic wraps modulo
// 2^64, so a counter that went down shows as a wrapped difference.
class VexaStatCounterSet {
public:
  static constexpr uint32_t CounterCount = 25;

  VexaStatCounterSet() = default;

  uint64_t get(VexaStatCounter counter) const { return m_counters[index(counter)]; }
  void set(VexaStatCounter counter, uint64_t value) { m_counters[index(counter)] = value; }
  void add(VexaStatCounter counter, uint64_t value) { m_counters[index(counter)] += value; }
  void subtract(VexaStatCounter counter, uint64_t value) { m_counters[index(counter)] -= value; }

  void reset();

  // Adds other into this set, counter by counter.
  void merge(const VexaStatCounterSet& other);

  // a - b, counter by counter.
  static VexaStatCounterSet diff(const VexaStatCounterSet& a, const VexaStatCounterSet& b);

private:
  static uint32_t index(VexaStatCounter counter) { return uint32_t(counter); }

  std::array<uint64_t, CounterCount> m_counters = { };
};

static_assert(uint32_t(VexaStatCounter::DescriptorCopyMicroseconds) + 1 == VexaStatCounterSet::CounterCount);

}  // namespace vexa
