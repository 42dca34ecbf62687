#pragma once

// Small device, context and command list for driving the command stream
// the way the real ones do, with everything they are asked recorded.

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/memory/stat_counters.h"
#include "util/rc.h"

namespace vexa::test {

class CsTestCommandList {
public:
  void addStatCtr(VexaStatCounter counter, uint64_t value) { stats.add(counter, value); }

  VexaStatCounterSet stats;
};

// Commands record the values they carry in ran; only "vexa-cs" touches it
// until the test has synchronised.
class CsTestContext final : public RcObject {
public:
  CsTestCommandList* commandList() { return currentList; }

  std::vector<int> ran;
  CsTestCommandList* currentList = nullptr;
};

class CsTestDevice final : public RcObject {
public:
  void addStatCtr(VexaStatCounter counter, uint64_t value) {
    std::lock_guard lock(m_mutex);
    m_stats.add(counter, value);
    if (counter == VexaStatCounter::CsIdleMicroseconds)
      m_idleAdditions.push_back(value);
  }

  uint64_t stat(VexaStatCounter counter) {
    std::lock_guard lock(m_mutex);
    return m_stats.get(counter);
  }

  std::vector<uint64_t> idleAdditions() {
    std::lock_guard lock(m_mutex);
    return m_idleAdditions;
  }

private:
  std::mutex m_mutex;
  VexaStatCounterSet m_stats;
  std::vector<uint64_t> m_idleAdditions;
};

// Captured by a command: counts how often the command is destroyed. A
// moved-from probe counts nothing.
class DestroyProbe {
public:
  explicit DestroyProbe(int& destroyed) : m_destroyed(&destroyed) { }
  DestroyProbe(DestroyProbe&& other) noexcept : m_destroyed(std::exchange(other.m_destroyed, nullptr)) { }
  DestroyProbe& operator=(DestroyProbe&&) = delete;
  ~DestroyProbe() {
    if (m_destroyed)
      ++*m_destroyed;
  }

private:
  int* m_destroyed;
};

// A command that records value and counts its destruction.
inline auto recordCmd(int value, int& destroyed) {
  return [value, probe = DestroyProbe(destroyed)](CsTestContext* context) { context->ran.push_back(value); };
}

inline auto recordCmd(int value) {
  return [value](CsTestContext* context) { context->ran.push_back(value); };
}

}  // namespace vexa::test
