#include "util/signal.h"

#include <mutex>

namespace sync {

namespace {

// Stores value unless it is below the current one; called with the lock
// held, which serialises all writers.
void raise(std::atomic<uint64_t>& current, uint64_t value) {
  if (value > current.load(std::memory_order_relaxed))
    current.store(value, std::memory_order_release);
}

}  // namespace

void Fence::signal(uint64_t value) {
  std::lock_guard lock(m_mutex);
  raise(m_value, value);
  // Waking under the lock: a waiter that checked the value under the lock
  // cannot miss this.
  m_condition.notify_all();
}

void Fence::wait(uint64_t value) {
  if (this->value() >= value)
    return;

  std::unique_lock lock(m_mutex);
  m_condition.wait(lock, [this, value] { return this->value() >= value; });
}

void CallbackFence::signal(uint64_t value) {
  std::lock_guard lock(m_mutex);
  raise(m_value, value);
  m_condition.notify_all();
  runCallbacks(m_value.load(std::memory_order_relaxed));
}

void CallbackFence::wait(uint64_t value) {
  if (this->value() >= value)
    return;

  std::unique_lock lock(m_mutex);
  m_condition.wait(lock, [this, value] { return this->value() >= value; });
}

void CallbackFence::setCallback(uint64_t value, std::function<void()> callback) {
  std::lock_guard lock(m_mutex);
  if (m_value.load(std::memory_order_relaxed) >= value)
    callback();
  else
    m_callbacks.emplace_back(value, std::move(callback));
}

void CallbackFence::runCallbacks(uint64_t value) {
  for (auto entry = m_callbacks.begin(); entry != m_callbacks.end();) {
    if (entry->first <= value) {
      entry->second();
      entry = m_callbacks.erase(entry);
    } else {
      ++entry;
    }
  }
}

}  // namespace sync
