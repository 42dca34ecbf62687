#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <list>
#include <utility>

#include "util/rc.h"
#include "util/thread.h"

namespace sync {

// A 64-bit timeline that one thread advances and others read or wait on.
//
// The value never goes down: signalling a value below the current one keeps
// the current value. Otherwise a waiter that was about to see its target
// reached could find it lowered again and sleep for good; every user of the
// system signals increasing ids anyway.
class Signal : public vexa::RcObject {
public:
  virtual ~Signal() = default;

  virtual uint64_t value() const = 0;
  virtual void signal(uint64_t value) = 0;
  // Blocks until the value is at least value; there is no time-out.
  virtual void wait(uint64_t value) = 0;
};

// A timeline signal that only wakes its waiters.
class Fence final : public Signal {
public:
  explicit Fence(uint64_t value = 0)
  : m_value(value) { }

  uint64_t value() const override { return m_value.load(std::memory_order_acquire); }
  void signal(uint64_t value) override;
  void wait(uint64_t value) override;

private:
  std::atomic<uint64_t> m_value;
  vexa::mutex m_mutex;
  vexa::condition_variable m_condition;
};

// A timeline signal that also runs callbacks, in the order they were added,
// once the value reaches their targets. Callbacks run on the signalling
// thread with the fence's lock held, so they must not signal or wait on the
// same fence. Pending callbacks are dropped unrun with the fence.
class CallbackFence final : public Signal {
public:
  explicit CallbackFence(uint64_t value = 0)
  : m_value(value) { }

  uint64_t value() const override { return m_value.load(std::memory_order_acquire); }
  void signal(uint64_t value) override;
  void wait(uint64_t value) override;

  // Runs callback at once when value has been reached already, else queues
  // it for the signal that reaches it.
  void setCallback(uint64_t value, std::function<void()> callback);

private:
  using Callback = std::pair<uint64_t, std::function<void()>>;

  void runCallbacks(uint64_t value);

  std::atomic<uint64_t> m_value;
  vexa::mutex m_mutex;
  vexa::condition_variable m_condition;
  std::list<Callback> m_callbacks;
};

// value() and the fast path of wait() read the value without the lock.
static_assert(std::atomic<uint64_t>::is_always_lock_free);

}  // namespace sync
