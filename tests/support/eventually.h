#pragma once

#include <chrono>
#include <thread>

namespace vexa::test {

// Waits for what another thread or process must bring about, and gives up
// after the bound: a test whose event never comes fails with its own
// message instead of hanging until the run's time limit. The default bound
// lies far above any load.
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + bound;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end)
      return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace vexa::test
