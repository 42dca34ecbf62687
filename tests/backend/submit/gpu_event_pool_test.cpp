/*
 * Follows Vulkan events from the pool through a client event and back. A client event holds a
 * pooled event until it sees the signal or is given another one, and a command list holds it while
 * the GPU may still set it. The event returns to the pool when the last of these references goes,
 * and allocEvent resets it before handing it out again. The tests tell recycled events from new
 * ones by their handles and by the number of create and destroy calls.
 */
#include "backend/submit/gpu_event_pool.h"

#include <gtest/gtest.h>

#include "backend/submit/event.h"
#include "submit_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

class GpuEventTest : public LavapipeSubmitTest {
protected:
  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    // The wraps are in place before a test allocates its first event, so the call counts cover the
    // whole test.
    spy().wrap<&F::vkCreateEvent>();
    spy().wrap<&F::vkDestroyEvent>();
    spy().wrap<&F::vkResetEvent>();
  }

  VexaGpuEventPool& pool() { return device().objects().eventPool; }

  VkResult driverStatus(VkEvent event) { return vkd().vkGetEventStatus(vkd().device(), event); }

  // Records a set of the event as the context's signal does, and waits
  // until the list completed and let go of what it tracked.
  void setOnGpu(VexaGpuEvent* event) {
    Rc<sync::Fence> done = new sync::Fence();
    Rc<VexaCommandList> list = device().createCommandList();
    list->beginRecording(++m_trackingId);
    const VkMemoryBarrier2 barrier = memoryBarrier(VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, VK_ACCESS_2_MEMORY_WRITE_BIT,
                                                   VK_PIPELINE_STAGE_2_ALL_COMMANDS_BIT, 0);
    VkDependencyInfo dependency = {};
    dependency.sType = VK_STRUCTURE_TYPE_DEPENDENCY_INFO;
    dependency.memoryBarrierCount = 1;
    dependency.pMemoryBarriers = &barrier;
    vkd().vkCmdSetEvent2(list->getCmdBuffer(VexaCmdBuffer::Graphics), event->handle(), &dependency);
    // The list takes its own reference, so a test may drop its pointer once this helper returns
    // without the event vanishing under the GPU.
    list->trackObject(event);
    list->queueSignal(done, 1);
    list->finalizeSubmission();
    ASSERT_EQ(VK_SUCCESS, submit(list));
    done->wait(1);
  }
};

TEST_F(GpuEventTest, ClientEventGoesFromInvalidToPendingToSignaledAndRecyclesItsEventReset) {
  Rc<VexaEvent> client = device().createGpuEvent();
  EXPECT_EQ(VexaEventStatus::Invalid, client->test());

  Rc<VexaGpuEvent> gpuEvent = pool().allocEvent();
  const VkEvent handle = gpuEvent->handle();
  client->assignGpuEvent(gpuEvent);
  EXPECT_EQ(VexaEventStatus::Pending, client->test());
  setOnGpu(gpuEvent.ptr());
  // The list has already let go, so the client now holds the only reference.
  gpuEvent = nullptr;

  EXPECT_EQ(VexaEventStatus::Signaled, client->test());
  // The first call saw the signal and released the event, so the second must answer from what the
  // client remembered. Asking the event again could report somebody else's use of it.
  EXPECT_EQ(VexaEventStatus::Signaled, client->test());
  // Both users let go: the set event is back in the pool and comes out
  // reset, so its next client does not see the old signal.
  Rc<VexaGpuEvent> recycled = pool().allocEvent();
  EXPECT_EQ(handle, recycled->handle());
  EXPECT_EQ(VK_EVENT_RESET, driverStatus(handle));
  Rc<VexaEvent> next = device().createGpuEvent();
  next->assignGpuEvent(recycled);
  EXPECT_EQ(VexaEventStatus::Pending, next->test());
  // One creation for both allocations confirms that the equal handles mean reuse.
  EXPECT_EQ(1u, spy().calls<&F::vkCreateEvent>());
}

TEST_F(GpuEventTest, AttachingAnotherEventMakesTheClientPendingAndReturnsTheFirst) {
  Rc<VexaEvent> client = device().createGpuEvent();
  Rc<VexaGpuEvent> first = pool().allocEvent();
  const VkEvent firstHandle = first->handle();
  client->assignGpuEvent(first);
  setOnGpu(first.ptr());
  first = nullptr;
  // Seeing the signal lets go of the event: it is the next one handed out.
  ASSERT_EQ(VexaEventStatus::Signaled, client->test());
  Rc<VexaGpuEvent> second = pool().allocEvent();
  EXPECT_EQ(firstHandle, second->handle());
  client->assignGpuEvent(second);
  EXPECT_EQ(VexaEventStatus::Pending, client->test());

  // The client and `second` still hold the first event, so the pool is empty and has to create
  // another.
  Rc<VexaGpuEvent> third = pool().allocEvent();
  EXPECT_NE(firstHandle, third->handle());
  // Leaves the client as the only holder, so that assigning `third` below is what sends the first
  // event back.
  second = nullptr;
  client->assignGpuEvent(third);
  EXPECT_EQ(VexaEventStatus::Pending, client->test());
  // The replaced event went back; the pool is a stack.
  EXPECT_EQ(firstHandle, pool().allocEvent()->handle());
  EXPECT_EQ(2u, spy().calls<&F::vkCreateEvent>());
}

TEST_F(GpuEventTest, EventTheDriverFailsToResetIsDestroyedInsteadOfHandedOut) {
  Rc<VexaGpuEvent> event = pool().allocEvent();
  setOnGpu(event.ptr());
  event = nullptr;

  // Armed after the event went back to the pool, and still hit by the next allocation: the reset
  // happens on the way out, not on return.
  spy().fail<&F::vkResetEvent>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  event = pool().allocEvent();
  // The counts decide here, not the handles, because a driver may give a new event the value of
  // one it has just destroyed.
  EXPECT_EQ(1u, spy().calls<&F::vkDestroyEvent>());
  EXPECT_EQ(2u, spy().calls<&F::vkCreateEvent>());
  EXPECT_EQ(VK_EVENT_RESET, driverStatus(event->handle()));
}

TEST_F(GpuEventTest, FailedCreationThrowsAndLeavesThePoolAsItWas) {
  Rc<VexaGpuEvent> kept = pool().allocEvent();
  const VkEvent handle = kept->handle();
  kept = nullptr;
  spy().fail<&F::vkCreateEvent>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  // Takes the pooled event without calling vkCreateEvent, so the failure armed above is left for
  // the next allocation.
  Rc<VexaGpuEvent> busy = pool().allocEvent();
  try {
    pool().allocEvent();
    FAIL() << "no error";
  } catch (const VexaError& e) {
    EXPECT_EQ("Failed to create event: VK_ERROR_OUT_OF_HOST_MEMORY", e.message());
  }
  // The failed allocation must not have left an entry behind, so the event returned last is again
  // the one on top.
  busy = nullptr;
  EXPECT_EQ(handle, pool().allocEvent()->handle());
}

}  // namespace
}  // namespace vexa
