/*
 * Checks a holder that takes references to an object in batches and hands them out one at a time
 * as Rc values. Reading the object's count after each step tells the reserve's own reference, its
 * unused spares and the handed-out references apart. A counter outside the object records its
 * destruction, so it can still be read afterwards.
 */
#include "util/rc_reserve.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "util/counted.h"

namespace vexa {
namespace {

using test::Probe;

TEST(RcReserveTest, ReferencesAreTakenOneBatchAtATime) {
  int destroyed = 0;
  Probe* probe = new Probe(destroyed);
  RcReserve<Probe, 4> reserve(probe);
  EXPECT_EQ(1u, probe->count());

  std::vector<Rc<Probe>> taken;
  taken.push_back(reserve.take());
  // The reserve's own reference plus a batch of 4 makes 5. The next three takes use up that batch,
  // and the fifth take adds another 4.
  EXPECT_EQ(5u, probe->count());
  for (int i = 0; i < 3; i++)
    taken.push_back(reserve.take());
  EXPECT_EQ(5u, probe->count());
  taken.push_back(reserve.take());
  EXPECT_EQ(9u, probe->count());
  for (const Rc<Probe>& rc : taken)
    EXPECT_EQ(probe, rc);

  // Each one handed out owns its reference.
  taken.resize(2);
  EXPECT_EQ(6u, probe->count());
  EXPECT_EQ(0, destroyed);
}

TEST(RcReserveTest, WhatWasNotHandedOutGoesBackAndTheLastHolderDestroys) {
  int destroyed = 0;
  Probe* probe = new Probe(destroyed);
  Rc<Probe> kept;
  {
    RcReserve<Probe, 16> reserve(probe);
    kept = reserve.take();
    Rc<Probe> dropped = reserve.take();
  }
  // At the end of the block dropped goes first, 17 to 16, then the reserve returns 14 spares and
  // its own reference.
  EXPECT_EQ(1u, probe->count());
  EXPECT_EQ(0, destroyed);
  kept = nullptr;
  EXPECT_EQ(1, destroyed);
}

TEST(RcReserveTest, SwitchingObjectsGivesBackTheOldOnesSpares) {
  int destroyedFirst = 0;
  int destroyedSecond = 0;
  Probe* first = new Probe(destroyedFirst);
  Probe* second = new Probe(destroyedSecond);
  RcReserve<Probe, 8> reserve(first);
  Rc<Probe> fromFirst = reserve.take();

  reserve = second;
  EXPECT_EQ(1u, first->count());
  EXPECT_EQ(second, reserve.take());
  // The take raised the count from 1 to 9, and its temporary Rc was released at the end of that
  // statement.
  EXPECT_EQ(8u, second->count());

  reserve = nullptr;
  EXPECT_FALSE(reserve);
  EXPECT_EQ(nullptr, reserve.take());
  EXPECT_EQ(1, destroyedSecond);
  fromFirst = nullptr;
  EXPECT_EQ(1, destroyedFirst);
}

// The holders go on other threads, as recorded commands do on the thread
// that runs them: the object goes exactly once, after the last of them.
TEST(RcReserveTest, HoldersReleasedOnOtherThreadsDestroyOnce) {
  int destroyed = 0;
  std::vector<Rc<test::Counted>> taken;
  {
    RcReserve<test::Counted, 64> reserve(new test::Counted(destroyed));
    for (int i = 0; i < 1000; i++)
      taken.push_back(reserve.take());
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&taken, t] {
      // Starting at t with stride 4 gives each thread its own 250 elements, so no two threads
      // write the same Rc.
      for (size_t i = t; i < taken.size(); i += 4)
        taken[i] = nullptr;
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(1, destroyed);
}

}  // namespace
}  // namespace vexa
