#include "backend/present/presenter.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

#include "backend/device/device.h"
#include "backend/device/device_fixture.h"
#include "backend/memory/image.h"
#include "support/eventually.h"
#include "support/log_watch.h"
#include "support/win32_test_window.h"
#include "support/window_presenter.h"
#include "util/thread.h"

namespace vexa {
namespace {

using test::FirstFrameId;
using test::FrameRenderer;
using test::frameColor;
using test::LogWatch;
using test::SpiedDevice;
using test::TestWindow;

using F = VexaDeviceFunctions;

// Holds the first call that reaches it once armed until it is opened.
class Gate {
public:
  void arm() {
    std::lock_guard lock(m_mutex);
    m_armed = true;
  }

  void pass() {
    std::unique_lock lock(m_mutex);
    if (!m_armed)
      return;
    m_armed = false;
    m_held = true;
    m_cond.notify_all();
    m_cond.wait(lock, [this] { return m_open; });
  }

  void waitHeld() {
    std::unique_lock lock(m_mutex);
    m_cond.wait(lock, [this] { return m_held; });
  }

  void open() {
    std::lock_guard lock(m_mutex);
    m_open = true;
    m_cond.notify_all();
  }

private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  bool m_armed = false;
  bool m_held = false;
  bool m_open = false;
};

// What the submission thread is doing when another thread closes the swap
// chain: nothing, submitting the frame's work, presenting it, or acquiring
// the next image after the present.
enum class Meets { Idle, Submitting, Presenting, Acquiring };

struct CloseCase {
  const char* name;
  Meets meets;
  // The Vulkan calls from the close's start on, in order, repeats of one
  // call folded: the frame in hand is finished, no image acquired, and only
  // then the swap chain destroyed.
  std::vector<std::string> after;
};

void PrintTo(const CloseCase& c, std::ostream* os) { *os << c.name; }

const CloseCase kCloseCases[] = {
    {"Idle", Meets::Idle, {"destroy"}},
    {"Submitting", Meets::Submitting, {"submit", "present", "destroy"}},
    {"Presenting", Meets::Presenting, {"destroy"}},
    {"Acquiring", Meets::Acquiring, {"destroy"}},
};

class PresenterCloseTest : public testing::TestWithParam<CloseCase> {
protected:
  void SetUp() override {
    ASSERT_TRUE(LogWatch().available()) << "run through tools/wine-test";
    m_device = test::createSpiedDevice(false);
    m_device.spy->wrap<&F::vkQueueSubmit2>();
    m_device.spy->wrap<&F::vkQueuePresentKHR>();
    m_device.spy->wrap<&F::vkAcquireNextImageKHR>();
    m_device.spy->wrap<&F::vkDestroySwapchainKHR>();
    const DWORD testThread = GetCurrentThreadId();
    m_device.spy->onCall<&F::vkQueueSubmit2>([this](auto...) { note("submit", m_submitGate); });
    m_device.spy->onCall<&F::vkQueuePresentKHR>([this](auto...) { note("present", m_presentGate); });
    // The test thread's own acquisitions are not the submission thread's.
    m_device.spy->onCall<&F::vkAcquireNextImageKHR>([this, testThread](auto...) {
      if (GetCurrentThreadId() != testThread)
        note("acquire", m_acquireGate);
    });
    m_device.spy->onCall<&F::vkDestroySwapchainKHR>([this](auto...) { note("destroy", m_noGate); });
  }

  void note(const char* call, Gate& gate) {
    {
      std::lock_guard lock(m_callMutex);
      if (m_calls.empty() || m_calls.back() != call)
        m_calls.push_back(call);
    }
    gate.pass();
  }

  // The calls noted since the last mark, which it clears.
  std::vector<std::string> mark() {
    std::lock_guard lock(m_callMutex);
    return std::exchange(m_calls, {});
  }

  Gate& gateOf(Meets meets) {
    if (meets == Meets::Submitting)
      return m_submitGate;
    if (meets == Meets::Presenting)
      return m_presentGate;
    return m_acquireGate;
  }

  SpiedDevice m_device;
  TestWindow m_window;
  Gate m_submitGate;
  Gate m_presentGate;
  Gate m_acquireGate;
  Gate m_noGate;
  std::mutex m_callMutex;
  std::vector<std::string> m_calls;
};

// The close, on a thread of its own, while the submission thread is held
// inside one of its calls for the frame in hand (the idle case: after the
// frame). Once the close has begun the gate opens; from then on the
// submission thread may finish that frame, but acquires nothing, and the
// close destroys only after it.
TEST_P(PresenterCloseTest, TheCloseWaitsForTheSubmissionThreadAndAcquiresNothingAfter) {
  const CloseCase& c = GetParam();
  LogWatch log;
  Rc<sync::CallbackFence> signal = new sync::CallbackFence(3);
  Rc<Presenter> presenter = test::createWindowPresenter(m_device.device, m_window, signal);
  FrameRenderer renderer(m_device.device);
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, FirstFrameId));
  const uint64_t frameId = FirstFrameId + 1;
  if (c.meets == Meets::Idle) {
    ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId));
    m_device.device->waitForIdle();
    mark();
    presenter->destroySurface();
  } else {
    gateOf(c.meets).arm();
    PresenterSync sync;
    Rc<VexaImage> image;
    ASSERT_EQ(VK_SUCCESS, presenter->acquireNextImage(sync, image));
    renderer.submitClear(sync, image->handle(), frameColor(frameId), frameId);
    m_device.device->presentImage(presenter, nullptr, frameId, 0, nullptr, nullptr);
    image = nullptr;
    gateOf(c.meets).waitHeld();
    thread closer([&] { presenter->destroySurface(); });
    ASSERT_TRUE(test::eventually(
        [&] { return log.contains("Presenter: Closing the swap chain behind the frame in flight"); }))
        << log.text();
    mark();
    gateOf(c.meets).open();
    closer.join();
  }
  EXPECT_EQ(c.after, mark());
  // An acquisition during the close finds nothing to present to; one after
  // it builds the swap chain again.
  ASSERT_EQ(VK_SUCCESS, renderer.render(presenter, frameId + 1));
  signal->wait(frameId + 1);
}

INSTANTIATE_TEST_SUITE_P(States, PresenterCloseTest, testing::ValuesIn(kCloseCases),
                         [](const testing::TestParamInfo<CloseCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vexa
