#pragma once

// The best of a few timed runs of a loop, per operation: the least
// disturbed run is the closest to the code's own cost on a shared machine.

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace vexa::test {

template <typename Fn>
double bestNanosecondsPerOperation(uint32_t operations, int runs, Fn&& fn) {
  double best = 1e30;
  for (int run = 0; run < runs; run++) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    best = std::min(best, ns / operations);
  }
  return best;
}

}  // namespace vexa::test
