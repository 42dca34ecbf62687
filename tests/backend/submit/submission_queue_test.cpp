#include "backend/submit/submission_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "backend/submit/builtin_latency_tracker.h"
#include "backend/submit/reflex_latency_tracker.h"
#include "latency_fakes.h"
#include "submit_fixture.h"
#include "support/eventually.h"
#include "support/present_result_override.h"
#include "support/win32_env.h"
#include "support/win32_test_window.h"
#include "support/window_presenter.h"

namespace vexa {
namespace {

using test::FirstFrameId;
using test::FrameRenderer;
using test::LavapipeSubmitTest;

using test::DeviceLocal;
constexpr const char* DeviceLostLine = "VexaSubmissionQueue: Command submission failed: VK_ERROR_DEVICE_LOST";
constexpr const char* TimeoutLine = "VexaSubmissionQueue: Timeout occured, GPU likely hung.";

// GPU waits keep the driver's timeout unless a test makes a hang: lavapipe
// on a loaded machine may well take a fifth of a second for a real list.
class SubmissionQueueTest : public LavapipeSubmitTest {
protected:
  explicit SubmissionQueueTest(uint64_t gpuTimeoutNs = 0) : LavapipeSubmitTest(gpuTimeoutNs) {}

  void SetUp() override {
    LavapipeSubmitTest::SetUp();
    spy().wrap<&F::vkQueuePresentKHR>();
  }

  // A presenter of a real window whose frame signal starts just below the
  // first frame: it reaches a frame once that frame is presented (or its
  // present dropped) and its GPU work is done.
  Rc<Presenter> createPresenter(const Rc<sync::Signal>& signal) {
    return test::createWindowPresenter(deviceRef(), m_window, signal);
  }

  uint32_t presents() { return spy().calls<&F::vkQueuePresentKHR>(); }

  Rc<VexaBuffer> makeTransferBuffer() {
    return makeBuffer(256, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, DeviceLocal);
  }

  VkResult present(const Rc<Presenter>& presenter, uint64_t frameId) {
    VexaSubmitStatus status;
    status.result = VK_NOT_READY;
    device().presentImage(presenter, nullptr, frameId, 0, nullptr, &status);
    return device().waitForSubmission(&status);
  }

  // Holds "vexa-submit" on a list that waits for the gate returned, and
  // queues the clear of an image acquired from the presenter behind it.
  // Null when no image could be acquired.
  Rc<sync::Fence> clearBehindGate(const Rc<Presenter>& presenter, FrameRenderer& renderer) {
    PresenterSync sync;
    Rc<VexaImage> image;
    if (presenter->acquireNextImage(sync, image) != VK_SUCCESS)
      return nullptr;
    Rc<sync::Fence> gate = new sync::Fence();
    Rc<VexaCommandList> first = recordEmpty(nullptr);
    first->setSubmitWaitSignal(gate, 1);
    device().submitCommandList(first, nullptr, 0, nullptr);
    renderer.submitClear(sync, image->handle(), test::frameColor(FirstFrameId), FirstFrameId);
    return gate;
  }

  test::TestWindow m_window;
};

// The GPU waits for a fence value nobody signals: the queue calls it hung
// once, gives up on that list, and fails everything after it without
// touching Vulkan, while every waiter on those lists is still released.
// With hang diagnosis on, the hang is reported once; lavapipe has no
// markers to locate it. Without it the tracker holds no ring.
class HungGpuTest : public SubmissionQueueTest, public testing::WithParamInterface<bool> {
protected:
  // Waits give up after a fifth of a second, so the hang shows quickly.
  HungGpuTest() : SubmissionQueueTest(200'000'000) {}

  test::ScopedEnv m_debug{"VEXA_DEBUG", GetParam() ? "hang" : "validation"};
};

TEST_P(HungGpuTest, HungGpuReleasesEveryWaiterAndFailsLaterWork) {
  expectErrors(TimeoutLine);
  expectErrors("VEXA: Hang detected:");
  expectErrors("Cannot determine hang location.");
  expectErrors(DeviceLostLine);
  Rc<VexaFence> never = device().createFence(VexaFenceCreateInfo());
  Rc<VexaBuffer> a = makeTransferBuffer();
  Rc<VexaBuffer> b = makeTransferBuffer();

  Rc<sync::Fence> hungDone = new sync::Fence();
  Rc<VexaCommandList> hung = recordFillCopy(*a, *b, 1, hungDone);
  hung->waitFence(never, 1);
  ASSERT_EQ(VK_SUCCESS, submit(hung));
  hungDone->wait(1);
  device().waitForResource(*a, VexaAccess::Read);

  const uint32_t submitted = spy().calls<&F::vkQueueSubmit2>();
  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  for (uint32_t i = 0; i < 2; i++) {
    Rc<sync::Fence> done = new sync::Fence();
    ASSERT_EQ(VK_ERROR_DEVICE_LOST, submit(recordFillCopy(*b, *a, 2, done)));
    done->wait(1);
    device().waitForResource(*b, VexaAccess::Read);
  }
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, present(presenter, FirstFrameId));
  // Lavapipe still runs the hung list and would hold every device-wide wait.
  signalFromHost(never->handle(), 1);
  device().waitForIdle();

  EXPECT_EQ(submitted, spy().calls<&F::vkQueueSubmit2>());
  EXPECT_EQ(1u, m_log.count(TimeoutLine));
  EXPECT_EQ(3u, m_log.count(DeviceLostLine));
  // A dropped present never reaches the driver and still ends its frame.
  EXPECT_EQ(0u, presents());
  EXPECT_EQ(FirstFrameId, frames->value());

  if (GetParam()) {
    EXPECT_EQ(1u, m_log.count("VEXA: Hang detected:"));
    EXPECT_EQ(1u, m_log.count("Cannot determine hang location."));
  } else {
    EXPECT_EQ(0u, m_log.count("VEXA: Hang detected:"));
    EXPECT_THROW(device().hangTracker().entry(0), std::out_of_range);
  }
}

INSTANTIATE_TEST_SUITE_P(HangDiagnosis, HungGpuTest, testing::Bool());

// A present queued after the loss never reaches the presenter, yet its
// tracker learns the status: the next frame's driver sleep does not wait
// for it (on a clock that never moves it would wait for good).
TEST_F(SubmissionQueueTest, PresentDroppedAfterDeviceLossReportsToItsTracker) {
  expectErrors(DeviceLostLine);
  Rc<VexaBuffer> a = makeTransferBuffer();
  Rc<VexaBuffer> b = makeTransferBuffer();
  spy().fail<&F::vkQueueSubmit2>(VK_ERROR_DEVICE_LOST, 1);
  Rc<sync::Fence> done = new sync::Fence();
  ASSERT_EQ(VK_ERROR_DEVICE_LOST, submit(recordFillCopy(*a, *b, 3, done)));
  done->wait(1);

  test::FakeLatencyClock clock;
  test::FakeLatencyControl control;
  Rc<VexaLatencyTracker> tracker = new VexaBuiltInLatencyTracker(control, clock, 0, true);
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(FirstFrameId - 1));
  tracker->sleepAndBeginFrame(FirstFrameId, 0.0);
  VexaSubmitStatus status;
  status.result = VK_NOT_READY;
  device().presentImage(presenter, tracker, FirstFrameId, 0, nullptr, &status);
  tracker->notifyCpuPresentEnd(FirstFrameId);
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, device().waitForSubmission(&status));
  tracker->sleepAndBeginFrame(FirstFrameId + 1, 0.0);
  EXPECT_EQ(0u, control.sleepCalls.load()) << "slept after a failed present";
  device().waitForIdle();
}

enum class TrackerKind { BuiltInCpu, BuiltInDriver, ReflexWithoutMarkers };

class DeviceLossPacingTest : public SubmissionQueueTest, public testing::WithParamInterface<TrackerKind> {
protected:
  Rc<VexaLatencyTracker> createTracker() {
    FpsLimiter::Timing& clock = FpsLimiter::systemTiming();
    switch (GetParam()) {
      case TrackerKind::BuiltInCpu:
        return new VexaBuiltInLatencyTracker(m_control, clock, 0, false);
      case TrackerKind::BuiltInDriver:
        return new VexaBuiltInLatencyTracker(m_control, clock, 0, true);
      case TrackerKind::ReflexWithoutMarkers:
        break;
    }
    Rc<VexaReflexLatencyTrackerNv> reflex = new VexaReflexLatencyTrackerNv(m_control, clock);
    reflex->setLatencySleepMode(true, false, 0);
    m_reflex = reflex;
    return reflex;
  }

  test::FakeLatencyControl m_control;
  Rc<VexaReflexLatencyTrackerNv> m_reflex;
};

// Sixty buffer swaps in the game thread's order; the device is lost at the
// twentieth present. Every later swap fails to acquire and discards its
// timings, and no tracker wait outlives the loss: the loop ends.
// "vexa-submit" hands the failed present its status before it records the
// loss for the device, and an acquisition only sees the recorded loss: the
// swap after a failed present waits until the device reports it, or it may
// still acquire and present.
TEST_P(DeviceLossPacingTest, SwapsAfterADeviceLossNeverWaitForever) {
  expectErrors(DeviceLostLine);
  Rc<Presenter> presenter = createPresenter(new sync::CallbackFence(FirstFrameId - 1));
  FrameRenderer renderer(deviceRef());
  renderer.tracker = createTracker();
  VexaLatencyTracker& tracker = *renderer.tracker;

  uint64_t frame = FirstFrameId;
  uint32_t presented = 0, discarded = 0;
  tracker.sleepAndBeginFrame(frame, 60.0);
  for (uint32_t swap = 1; swap <= 60; swap++) {
    if (swap == 20)
      spy().fail<&F::vkQueuePresentKHR>(VK_ERROR_DEVICE_LOST, 1);
    tracker.notifyCpuPresentBegin(frame);
    if (renderer.render(presenter, frame) < 0) {
      tracker.discardTimings();
      discarded++;
      continue;
    }
    presented++;
    if (renderer.presentResult == VK_ERROR_DEVICE_LOST) {
      ASSERT_TRUE(test::eventually([&] { return device().getSubmissionStatus() == VK_ERROR_DEVICE_LOST; }))
          << "the device never reported the loss its present at swap " << swap << " met";
    }
    tracker.notifyCpuPresentEnd(frame);
    tracker.getStatistics(frame);
    if (m_reflex)
      m_reflex->latencySleep();
    tracker.sleepAndBeginFrame(++frame, 60.0);
  }
  EXPECT_EQ(20u, presented);
  EXPECT_EQ(40u, discarded);
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, renderer.presentResult);
}

INSTANTIATE_TEST_SUITE_P(Trackers, DeviceLossPacingTest,
                         testing::Values(TrackerKind::BuiltInCpu, TrackerKind::BuiltInDriver,
                                         TrackerKind::ReflexWithoutMarkers));

TEST_F(SubmissionQueueTest, DeviceLossAtSubmissionIsSticky) {
  expectErrors(DeviceLostLine);
  Rc<VexaBuffer> a = makeTransferBuffer();
  Rc<VexaBuffer> b = makeTransferBuffer();
  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  FrameRenderer renderer(deviceRef());
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  EXPECT_EQ(VK_SUCCESS, renderer.presentResult);
  frames->wait(FirstFrameId);
  EXPECT_EQ(1u, presents());

  spy().fail<&F::vkQueueSubmit2>(VK_ERROR_DEVICE_LOST, 1);
  const uint32_t submitted = spy().calls<&F::vkQueueSubmit2>();
  const uint32_t idles = spy().calls<&F::vkDeviceWaitIdle>();
  for (uint32_t i = 0; i < 2; i++) {
    Rc<sync::Fence> done = new sync::Fence();
    EXPECT_EQ(VK_ERROR_DEVICE_LOST, submit(recordFillCopy(*a, *b, 3, done)));
    done->wait(1);
    device().waitForResource(*a, VexaAccess::Read);
  }
  // A lost device hands out no image; the frame's present still comes.
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, renderer.render(presenter, FirstFrameId + 1));
  EXPECT_EQ(VK_ERROR_DEVICE_LOST, present(presenter, FirstFrameId + 1));
  device().waitForIdle();

  EXPECT_EQ(submitted + 1, spy().calls<&F::vkQueueSubmit2>());
  EXPECT_EQ(3u, m_log.count(DeviceLostLine));
  // Only waitForIdle itself idles the device after a loss.
  EXPECT_EQ(idles + 1, spy().calls<&F::vkDeviceWaitIdle>());
  // The dropped present made no call and still ended its frame.
  EXPECT_EQ(1u, presents());
  EXPECT_EQ(FirstFrameId + 1, frames->value());
}

// A transient failure consumed the fence value a later list waits for:
// raised from the host once the device is idle, it is no false hang.
TEST_F(SubmissionQueueTest, TransientFailureRaisesWhatItConsumed) {
  expectErrors("VexaSubmissionQueue: Command submission failed: VK_ERROR_OUT_OF_HOST_MEMORY");
  Rc<VexaFence> fence = device().createFence(VexaFenceCreateInfo());
  Rc<VexaBuffer> a = makeTransferBuffer();
  Rc<VexaBuffer> b = makeTransferBuffer();

  spy().fail<&F::vkQueueSubmit2>(VK_ERROR_OUT_OF_HOST_MEMORY, 1);
  const uint32_t idles = spy().calls<&F::vkDeviceWaitIdle>();
  Rc<sync::Fence> failedDone = new sync::Fence();
  Rc<VexaCommandList> failed = recordFillCopy(*a, *b, 4, failedDone);
  failed->signalFence(fence, 1);
  EXPECT_EQ(VK_ERROR_OUT_OF_HOST_MEMORY, submit(failed));
  failedDone->wait(1);
  EXPECT_EQ(idles + 1, spy().calls<&F::vkDeviceWaitIdle>());

  Rc<sync::Fence> laterDone = new sync::Fence();
  Rc<VexaCommandList> later = recordFillCopy(*b, *a, 5, laterDone);
  later->waitFence(fence, 1);
  EXPECT_EQ(VK_SUCCESS, submit(later));
  laterDone->wait(1);
  EXPECT_EQ(VK_SUCCESS, submit(recordEmpty(nullptr)));
  device().waitForIdle();
  EXPECT_EQ(0u, m_log.count(TimeoutLine));
  EXPECT_EQ(1u, fence->getValue());
}

// A submission that throws on "vexa-submit" is logged once and dropped:
// its waiters learn it failed and are raised, the device-queue lock is free
// again and the device is no worse for it.
TEST_F(SubmissionQueueTest, SubmissionThatThrowsIsDroppedAndTheQueueGoesOn) {
  const std::string failure = std::string("vexa-submit: Submitting a command list: ") +
                              test::ThrowingLatencyTracker::Message;
  expectErrors(failure);
  Rc<VexaFence> fence = device().createFence(VexaFenceCreateInfo());
  Rc<VexaBuffer> a = makeTransferBuffer();
  Rc<VexaBuffer> b = makeTransferBuffer();
  Rc<sync::Fence> thrownDone = new sync::Fence();
  Rc<VexaCommandList> thrown = recordFillCopy(*a, *b, 4, thrownDone);
  thrown->signalFence(fence, 1);
  VexaSubmitStatus status;
  status.result = VK_NOT_READY;
  device().submitCommandList(thrown, new test::ThrowingLatencyTracker(test::FailingNotification::QueueSubmit),
                             FirstFrameId, &status);
  EXPECT_EQ(VK_ERROR_UNKNOWN, device().waitForSubmission(&status));
  thrownDone->wait(1);

  Rc<sync::Fence> laterDone = new sync::Fence();
  Rc<VexaCommandList> later = recordFillCopy(*b, *a, 5, laterDone);
  later->waitFence(fence, 1);
  EXPECT_EQ(VK_SUCCESS, submit(later));
  laterDone->wait(1);
  device().waitForIdle();
  EXPECT_EQ(VK_SUCCESS, device().getSubmissionStatus());
  EXPECT_EQ(1u, m_log.count(failure));
  EXPECT_EQ(0u, m_log.count("Command submission failed"));
}

// A present that throws on "vexa-submit" or on the frame thread still
// reports its frame, so no one waits for it; the next frame is shown.
class ThrowingPresentTest : public SubmissionQueueTest,
                            public testing::WithParamInterface<test::FailingNotification> {};

TEST_P(ThrowingPresentTest, FrameIsStillReportedAndTheNextOneShown) {
  const bool onSubmit = GetParam() == test::FailingNotification::QueuePresentBegin;
  const std::string failure = std::string(onSubmit ? "vexa-submit: Presenting: " : "vexa-frame: Finishing a frame: ") +
                              test::ThrowingLatencyTracker::Message;
  expectErrors(failure);
  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  FrameRenderer renderer(deviceRef());
  renderer.tracker = new test::ThrowingLatencyTracker(GetParam());
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  EXPECT_EQ(onSubmit ? VK_ERROR_UNKNOWN : VK_SUCCESS, renderer.presentResult);
  frames->wait(FirstFrameId);

  renderer.tracker = nullptr;
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId + 1));
  EXPECT_EQ(VK_SUCCESS, renderer.presentResult);
  frames->wait(FirstFrameId + 1);
  EXPECT_EQ(onSubmit ? 1u : 2u, presents());
  EXPECT_EQ(VK_SUCCESS, device().getSubmissionStatus());
  EXPECT_EQ(1u, m_log.count(failure));
}

INSTANTIATE_TEST_SUITE_P(Threads, ThrowingPresentTest,
                         testing::Values(test::FailingNotification::QueuePresentBegin,
                                         test::FailingNotification::GpuPresentEnd));

// A window the swap chain no longer fits reports its present suboptimal:
// the frame was shown, so it is no failure, and presenting goes on.
TEST_F(SubmissionQueueTest, PresentsGoOnUnlessTheDeviceIsLost) {
  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  FrameRenderer renderer(deviceRef());
  {
    test::PresentResultOverride suboptimal(*spy().functions().ptr(), VK_SUBOPTIMAL_KHR);
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  }
  EXPECT_EQ(VK_SUBOPTIMAL_KHR, renderer.presentResult);
  frames->wait(FirstFrameId);
  EXPECT_EQ(VK_SUCCESS, device().getSubmissionStatus());

  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId + 1));
  EXPECT_EQ(VK_SUCCESS, renderer.presentResult);
  frames->wait(FirstFrameId + 1);
  EXPECT_EQ(2u, presents());
}

// The device has work in flight from a list's submission until the GPU has
// finished it, held back in the submit thread or not.
TEST_F(SubmissionQueueTest, WorkIsInFlightUntilTheGpuFinishedIt) {
  EXPECT_FALSE(device().hasWorkInFlight());
  Rc<sync::Fence> gate = new sync::Fence();
  Rc<VexaCommandList> held = recordEmpty(nullptr);
  held->setSubmitWaitSignal(gate, 1);
  device().submitCommandList(held, nullptr, 0, nullptr);
  EXPECT_TRUE(device().hasWorkInFlight());
  gate->signal(1);
  device().waitForIdle();
  EXPECT_FALSE(device().hasWorkInFlight());
}

TEST_F(SubmissionQueueTest, SubmitWaitsForRoomButPresentNever) {
  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  FrameRenderer renderer(deviceRef());
  // The first list is held in the submit thread; the frame's clear and 31
  // more fill both stages to 33.
  Rc<sync::Fence> gate = clearBehindGate(presenter, renderer);
  ASSERT_NE(nullptr, gate.ptr());
  for (uint32_t i = 0; i < 31; i++)
    device().submitCommandList(recordEmpty(nullptr), nullptr, 0, nullptr);

  std::atomic<bool> submitted = false;
  Rc<VexaCommandList> blocked = recordEmpty(nullptr);
  std::thread recorder([&] {
    device().submitCommandList(blocked, nullptr, 0, nullptr);
    submitted = true;
  });
  device().presentImage(presenter, nullptr, FirstFrameId, 0, nullptr, nullptr);
  Sleep(50);
  EXPECT_FALSE(submitted.load());
  EXPECT_EQ(0u, presents());

  gate->signal(1);
  recorder.join();
  device().waitForIdle();
  frames->wait(FirstFrameId);
  EXPECT_EQ(1u, presents());
}

// A present entry may hold the last reference to its presenter when
// "vexa-queue" finishes it. Without a present fence the presenter's
// destruction waits for the device to idle, which that thread would have
// to bring about itself: the reference goes to the next thread that waits.
TEST_F(SubmissionQueueTest, PresenterLastHeldByTheQueueIsDestroyedByAWaitingThread) {
  auto& features = const_cast<VexaDeviceFeatures&>(device().features());
  features.khrSwapchainMaintenance1.swapchainMaintenance1 = VK_FALSE;
  features.extSwapchainMaintenance1.swapchainMaintenance1 = VK_FALSE;
  spy().wrap<&F::vkDestroySwapchainKHR>();
  std::mutex destroyerMutex;
  std::vector<std::thread::id> destroyers;
  spy().onCall<&F::vkDestroySwapchainKHR>([&](VkDevice, VkSwapchainKHR, const VkAllocationCallbacks*) {
    std::lock_guard lock(destroyerMutex);
    destroyers.push_back(std::this_thread::get_id());
  });

  Rc<sync::CallbackFence> frames = new sync::CallbackFence(FirstFrameId - 1);
  Rc<Presenter> presenter = createPresenter(frames);
  FrameRenderer renderer(deviceRef());
  // The present waits behind a list held in "vexa-submit" while the game
  // lets go of the presenter.
  Rc<sync::Fence> gate = clearBehindGate(presenter, renderer);
  ASSERT_NE(nullptr, gate.ptr());
  device().presentImage(presenter, nullptr, FirstFrameId, 0, nullptr, nullptr);
  presenter = nullptr;
  gate->signal(1);
  frames->wait(FirstFrameId);
  {
    std::lock_guard lock(destroyerMutex);
    EXPECT_TRUE(destroyers.empty());
  }

  device().waitForIdle();
  std::lock_guard lock(destroyerMutex);
  ASSERT_EQ(1u, destroyers.size());
  EXPECT_EQ(std::this_thread::get_id(), destroyers[0]);
}

}  // namespace
}  // namespace vexa
