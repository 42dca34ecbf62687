/*
 * Proves that a known state is found while another thread is stuck inside a pipeline compile. A
 * hook on the driver call keeps the compile open, the main thread looks up all known states, and
 * only then lets the compile go. A lookup that needed the pipeline's lock would therefore hang
 * rather than report a failure.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "pipeline_device_fixture.h"
#include "support/allocation_counter.h"

namespace vexa {
namespace {

using F = VexaDeviceFunctions;
using InstanceLookupTest = test::PipelineDeviceTest;

TEST_F(InstanceLookupTest, KnownStatesNeedNeitherLockNorAllocation) {
  VexaGraphicsPipeline* pipeline = manager().createGraphicsPipeline(shaders());

  // A single sample ignores the mask: every state shares one compile.
  std::vector<VexaGraphicsPipelineStateInfo> states;
  // The states pile up from round to round, so each round adds only what is needed to reach its
  // count.
  for (uint32_t count : {1u, 3u, 4u, 1000u}) {
    while (states.size() < count) {
      VexaGraphicsPipelineStateInfo state = triangleState();
      state.sampleMask = uint16_t(states.size());
      states.push_back(state);
      ASSERT_NE(VkPipeline(VK_NULL_HANDLE), pipeline->getPipelineHandle(state).handle);
    }

    // Another thread holds the pipeline's lock while it compiles a new state.
    std::atomic<bool> compiling = false;
    std::atomic<bool> release = false;
    spy().onCall<&F::vkCreateGraphicsPipelines>([&](auto...) {
      compiling = true;
      while (!release)
        std::this_thread::yield();
    });
    std::thread blocker([&] {
      VexaGraphicsPipelineStateInfo state = triangleState();
      // The write mask is 1, 3, 4 and then 1000 & 0xf = 8: a different one each round, so the
      // state is new and really reaches the driver.
      state.blendModes[0] = *VexaBlendMode::pack(true, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD,
                                                 VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_ONE, VK_BLEND_OP_ADD,
                                                 count & 0xf);
      pipeline->getPipelineHandle(state);
    });
    // Lookups that began before the compile had started would prove nothing.
    while (!compiling)
      std::this_thread::yield();

    t_allocations = 0;
    // Counting is on for the lookups alone; the thread and the expectations around them may
    // allocate.
    t_countAllocations = true;
    uint32_t found = 0;
    for (const VexaGraphicsPipelineStateInfo& state : states)
      found += pipeline->getPipelineHandle(state).handle != VK_NULL_HANDLE;
    t_countAllocations = false;
    release = true;
    blocker.join();
    // The hook refers to flags that die with this round, so it has to be replaced before they go.
    spy().onCall<&F::vkCreateGraphicsPipelines>([](auto...) {});

    EXPECT_EQ(count, found);
    EXPECT_EQ(0u, t_allocations) << count;
  }
}

}  // namespace
}  // namespace vexa
