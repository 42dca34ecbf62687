/*
 * Tests two kinds of fence behind the Signal interface: a 64-bit value that only rises, threads
 * that wait for it to reach a target, and callbacks that run once their target is reached. Several
 * tests would hang rather than fail an expectation if a wake-up were lost, because they join the
 * waiting thread.
 */
#include "util/signal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace sync {
namespace {

using vexa::Rc;

TEST(SignalTest, WaitForAReachedValueReturnsAtOnce) {
  Rc<Signal> fence = new Fence();
  EXPECT_EQ(0u, fence->value());
  fence->wait(0);

  Rc<Signal> callbackFence = new CallbackFence(7);
  EXPECT_EQ(7u, callbackFence->value());
  callbackFence->wait(7);
}

TEST(SignalTest, WaitBlocksUntilTheTargetIsReached) {
  for (bool callbacks : { false, true }) {
    SCOPED_TRACE(callbacks ? "CallbackFence" : "Fence");
    Rc<Signal> fence = callbacks ? Rc<Signal>(new CallbackFence()) : Rc<Signal>(new Fence());
    std::atomic<bool> done = false;
    // Either order passes: if the waiter first runs after signal(5), its wait finds the target
    // already reached.
    vexa::thread waiter([&] {
      fence->wait(5);
      done = true;
    });

    fence->signal(4);
    // wait(5) cannot have returned: the value has never been 5.
    EXPECT_FALSE(done.load());
    fence->signal(5);
    waiter.join();
    EXPECT_TRUE(done.load());
  }
}

TEST(SignalTest, ValueIsNeverLowered) {
  Rc<Signal> fence = new Fence();
  fence->signal(10);
  fence->signal(4);
  EXPECT_EQ(10u, fence->value());
  fence->wait(7);
}

TEST(SignalTest, LowerSignalNeverStrandsAWaiter) {
  for (int round = 0; round < 200; round++) {
    Rc<Signal> fence = new Fence();
    vexa::thread waiter([&] { fence->wait(5); });
    fence->signal(6);
    // A waiter that looks only now must still see 6. Were the value lowered to 4, wait(5) would
    // block and the join would hang; the rounds vary the timing.
    fence->signal(4);
    waiter.join();
  }
}

TEST(SignalTest, ValuesCompareUnsigned) {
  const uint64_t half = uint64_t(1) << 63;
  Rc<Signal> fence = new Fence(half + 1);
  fence->wait(half);
  // Read as signed, half - 1 is the largest value and half + 1 is negative, so a signed comparison
  // would wrongly replace the value here.
  fence->signal(half - 1);
  EXPECT_EQ(half + 1, fence->value());
}

TEST(SignalTest, CallbacksRunInListOrderOnceReached) {
  Rc<CallbackFence> fence = new CallbackFence();
  std::vector<int> ran;
  fence->setCallback(3, [&] { ran.push_back(3); });
  fence->setCallback(1, [&] { ran.push_back(1); });
  fence->setCallback(2, [&] { ran.push_back(2); });

  fence->signal(2);
  EXPECT_EQ((std::vector<int>{ 1, 2 }), ran);
  // Repeating a value must not run the same callbacks again.
  fence->signal(2);
  EXPECT_EQ((std::vector<int>{ 1, 2 }), ran);
  fence->signal(3);
  EXPECT_EQ((std::vector<int>{ 1, 2, 3 }), ran);

  // A target already reached runs at once instead of waiting for a signal.
  fence->setCallback(3, [&] { ran.push_back(4); });
  EXPECT_EQ((std::vector<int>{ 1, 2, 3, 4 }), ran);
}

TEST(SignalTest, DestroyingDropsPendingCallbacksUnrun) {
  auto token = std::make_shared<int>(0);
  bool ran = false;
  {
    Rc<CallbackFence> fence = new CallbackFence();
    // The token is captured by value, so its use count shows whether the stored callback still
    // exists: 2 while pending, 1 once the fence has destroyed it.
    fence->setCallback(1, [&ran, token] { ran = true; });
    EXPECT_EQ(2, token.use_count());
  }
  EXPECT_FALSE(ran);
  EXPECT_EQ(1, token.use_count());
}

}  // namespace
}  // namespace sync
