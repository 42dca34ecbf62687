// Cost of finding a known pipeline state on the draw path: the lock-free
// instance trie of a graphics pipeline object against a mutex around a
// std::unordered_map, at several instance counts. Prints nanoseconds per
// lookup, best of five runs.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "backend/pipelines/graphics_state.h"
#include "backend/pipelines/instance_trie.h"

namespace {

using namespace vexa;

// 4,194,304 lookups a run, enough to make the cost of reading the clock vanish in the average.
constexpr uint32_t Lookups = 1u << 22;
constexpr int Runs = 5;

struct Instance {
  uint64_t handle;
};

struct StateHash {
  size_t operator()(const VexaGraphicsPipelineStateInfo& state) const { return state.hash(); }
};

struct StateEqual {
  bool operator()(const VexaGraphicsPipelineStateInfo& a, const VexaGraphicsPipelineStateInfo& b) const {
    return a.eq(b);
  }
};

// Distinct states: the low 16 bits of the index go to the sample mask and the rest to a constant,
// so index 65537 gives 1 and 1.
std::vector<VexaGraphicsPipelineStateInfo> makeStates(uint32_t count) {
  std::vector<VexaGraphicsPipelineStateInfo> states(count);
  for (uint32_t i = 0; i < count; i++) {
    states[i].ia = *VexaInputAssemblyState::pack(VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST, false, 0);
    states[i].sampleMask = uint16_t(i);
    states[i].specConstants[0] = i >> 16;
  }
  return states;
}

template <typename Find>
double nanosecondsPerLookup(const std::vector<VexaGraphicsPipelineStateInfo>& states, Find find) {
  double best = 1e30;
  for (int run = 0; run < Runs; run++) {
    // Adding up the handles keeps the compiler from dropping the lookups. Handles start at 1, so a
    // sum of 0 means that nothing was found.
    uint64_t sum = 0;
    const auto start = std::chrono::steady_clock::now();
    // The product wraps at 32 bits and scatters the indices, so successive lookups do not walk the
    // states in order.
    for (uint32_t i = 0; i < Lookups; i++)
      sum += find(states[(i * 2654435761u) % states.size()]);
    const auto end = std::chrono::steady_clock::now();
    if (sum == 0)
      std::printf("(no hits)\n");
    // Other load on the machine can only add time, so the fastest run is the closest to the true
    // cost.
    best = std::min(best, std::chrono::duration<double, std::nano>(end - start).count() / Lookups);
  }
  return best;
}

}  // namespace

int main() {
  std::printf("instances   trie ns/lookup   mutex+unordered_map ns/lookup\n");
  // Up to three states fill at most three root slots, which the trie scans without hashing; four
  // can take it past that point.
  for (uint32_t count : {1u, 3u, 4u, 100u, 10000u}) {
    const std::vector<VexaGraphicsPipelineStateInfo> states = makeStates(count);

    VexaInstanceTrie<VexaGraphicsPipelineStateInfo, Instance> trie;
    std::unordered_map<VexaGraphicsPipelineStateInfo, Instance, StateHash, StateEqual> map;
    // Only this thread takes the mutex, so the map's figure holds the cost of locking but no
    // waiting.
    std::mutex lock;
    for (uint32_t i = 0; i < count; i++) {
      trie.insert(states[i], Instance{i + 1u});
      map.emplace(states[i], Instance{i + 1u});
    }

    // Every state was inserted above, so neither lookup checks for a miss.
    const double trieTime = nanosecondsPerLookup(states, [&](const VexaGraphicsPipelineStateInfo& state) {
      return trie.find(state)->handle;
    });
    const double mapTime = nanosecondsPerLookup(states, [&](const VexaGraphicsPipelineStateInfo& state) {
      std::lock_guard guard(lock);
      return map.find(state)->second.handle;
    });
    std::printf("%9u   %14.1f   %29.1f\n", count, trieTime, mapTime);
  }
  return 0;
}
