#include "backend/submit/fence.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "submit_fixture.h"
#include "util/error.h"

namespace vexa {
namespace {

using test::LavapipeSubmitTest;

class FenceTest : public LavapipeSubmitTest {
protected:
  Rc<VexaFence> makeFence(uint64_t initialValue) {
    VexaFenceCreateInfo info;
    info.initialValue = initialValue;
    return device().createFence(info);
  }

  // A callback that appends `value` to the record and raises `ran` to the
  // number of callbacks run so far.
  std::function<void()> recorder(uint64_t value) {
    return [this, value] {
      std::lock_guard lock(m_mutex);
      m_ran.push_back(value);
      m_runs->signal(m_ran.size());
    };
  }

  std::vector<uint64_t> ran() {
    std::lock_guard lock(m_mutex);
    return m_ran;
  }

  std::mutex m_mutex;
  std::vector<uint64_t> m_ran;
  Rc<sync::Fence> m_runs = new sync::Fence();
};

TEST_F(FenceTest, CallbacksRunOnceTheirValueIsReachedSmallestFirst) {
  Rc<VexaFence> stepped = makeFence(3);
  stepped->enqueueWait(10, recorder(10));
  stepped->enqueueWait(5, recorder(5));
  signalFromHost(stepped->handle(), 5);
  m_runs->wait(1);
  Sleep(30);
  EXPECT_EQ(std::vector<uint64_t>{5}, ran());
  signalFromHost(stepped->handle(), 10);
  m_runs->wait(2);
  EXPECT_EQ((std::vector<uint64_t>{5, 10}), ran());

  m_ran.clear();
  m_runs = new sync::Fence();
  Rc<VexaFence> jumped = makeFence(3);
  jumped->enqueueWait(10, recorder(10));
  jumped->enqueueWait(5, recorder(5));
  signalFromHost(jumped->handle(), 12);
  m_runs->wait(2);
  EXPECT_EQ((std::vector<uint64_t>{5, 10}), ran());
  EXPECT_EQ(12u, jumped->getValue());
}

TEST_F(FenceTest, ReachedValueRunsAtOnceOnTheCallingThread) {
  Rc<VexaFence> fence = makeFence(3);
  const std::thread::id caller = std::this_thread::get_id();
  std::thread::id ranOn;
  fence->enqueueWait(3, [&] { ranOn = std::this_thread::get_id(); });
  EXPECT_EQ(caller, ranOn);
  fence->wait(3);
}

TEST_F(FenceTest, UnreachedCallbacksDieUnrunWithTheFence) {
  std::shared_ptr<int> sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  {
    Rc<VexaFence> fence = makeFence(0);
    fence->enqueueWait(100, [sentinel = std::move(sentinel)] { ++*sentinel; });
    fence->enqueueWait(1, recorder(1));
    signalFromHost(fence->handle(), 1);
    m_runs->wait(1);
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(std::vector<uint64_t>{1}, ran());
}

// A callback that drops the last reference runs on the waiter thread,
// which cannot join itself.
TEST_F(FenceTest, CallbackMayDropTheLastReference) {
  Rc<VexaFence> fence = makeFence(0);
  const VkSemaphore semaphore = fence->handle();
  Rc<sync::Fence> dropped = new sync::Fence();
  fence->enqueueWait(2, [&fence, dropped] {
    fence = nullptr;
    dropped->signal(1);
  });
  signalFromHost(semaphore, 2);
  dropped->wait(1);
  EXPECT_EQ(nullptr, fence);
}

TEST_F(FenceTest, SharedFencesAreRefusedAndWorkUnshared) {
  expectErrors("VexaFence: Shared fences are not supported, handle type 2 ignored");
  VexaFenceCreateInfo info;
  info.initialValue = 4;
  info.sharedType = VK_EXTERNAL_SEMAPHORE_HANDLE_TYPE_OPAQUE_WIN32_BIT;
  Rc<VexaFence> fence = device().createFence(info);
  EXPECT_EQ(1u, m_log.count("VexaFence: Shared fences are not supported"));
  EXPECT_EQ(4u, fence->getValue());
  signalFromHost(fence->handle(), 6);
  fence->wait(6);
}

TEST_F(FenceTest, CreationFailureThrows) {
  spy().fail<&F::vkCreateSemaphore>(VK_ERROR_OUT_OF_DEVICE_MEMORY, 1);
  try {
    makeFence(0);
    ADD_FAILURE() << "no VexaError";
  } catch (const VexaError& error) {
    EXPECT_EQ("Failed to create timeline semaphore", error.message());
  }
}

}  // namespace
}  // namespace vexa
