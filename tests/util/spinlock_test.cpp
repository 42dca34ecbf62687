#include "util/spinlock.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace sync {
namespace {

TEST(SpinlockTest, TryLockFailsWhileHeldAndSucceedsAfterUnlock) {
  Spinlock lock;
  EXPECT_TRUE(lock.try_lock());
  EXPECT_FALSE(lock.try_lock());
  lock.unlock();
  EXPECT_TRUE(lock.try_lock());
  lock.unlock();
}

// More threads than a busy machine has free cores, so holders get preempted
// and waiters go through the yield path too; a lost update would show as a
// short count.
TEST(SpinlockTest, KeepsConcurrentAdditionsExclusive) {
  constexpr int ThreadCount = 16;
  constexpr int Rounds = 20000;
  Spinlock lock;
  uint64_t counters[2] = {};
  std::vector<std::thread> threads;
  for (int t = 0; t < ThreadCount; t++) {
    threads.emplace_back([&] {
      for (int i = 0; i < Rounds; i++) {
        std::lock_guard guard(lock);
        // Two dependent words: a torn section would leave them apart.
        counters[0] += 1;
        counters[1] = counters[0] * 2;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(uint64_t(ThreadCount) * Rounds, counters[0]);
  EXPECT_EQ(counters[0] * 2, counters[1]);
}

}  // namespace
}  // namespace sync
