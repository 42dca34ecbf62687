// Between two barrier flushes the context asks, before every access,
// whether it overlaps an earlier one, then remembers it. This times that
// find-then-insert step on the tracker beside the plain alternative, a
// linear scan over the accesses remembered so far, for flush intervals of
// 16 to 4096 accesses; prints nanoseconds per access for both.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "backend/submit/barrier_tracker.h"

namespace {

using vexa::VexaAccess;
using vexa::VexaAddressRange;
using Clock = std::chrono::steady_clock;

struct Access {
  VexaAddressRange range;
  VexaAccess kind;
};

// Buffers of a few hundred resources, accessed in 256-byte pieces, a
// quarter of them writes: the shape of a frame's uploads and draws.
std::vector<Access> makeAccesses(size_t count, std::mt19937& random) {
  std::vector<Access> accesses(count);
  for (Access& access : accesses) {
    access.range.resourceLow = random() % 300 + 1;
    access.range.rangeStart = (random() % 4096) * 256;
    access.range.rangeEnd = access.range.rangeStart + 255;
    access.kind = random() % 4 ? VexaAccess::Read : VexaAccess::Write;
  }
  return accesses;
}

bool overlaps(const VexaAddressRange& a, const VexaAddressRange& b) {
  return a.resource() == b.resource() && a.rangeStart <= b.rangeEnd && b.rangeStart <= a.rangeEnd;
}

template <typename Step>
double nanosecondsPerAccess(size_t total, Step step) {
  const Clock::time_point start = Clock::now();
  step();
  return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / double(total);
}

}  // namespace

int main() {
  std::mt19937 random(42);
  constexpr size_t Total = 1 << 20;
  const std::vector<Access> accesses = makeAccesses(Total, random);
  uint64_t hazards = 0;

  std::printf("%10s %14s %14s\n", "interval", "tracker ns", "linear ns");
  for (size_t interval : {16u, 64u, 256u, 1024u, 4096u}) {
    vexa::VexaBarrierTracker tracker;
    const double trackerNs = nanosecondsPerAccess(Total, [&] {
      for (size_t i = 0; i < Total; i++) {
        const Access& access = accesses[i];
        hazards += tracker.findRange(access.range, access.kind);
        tracker.insertRange(access.range, access.kind);
        if ((i + 1) % interval == 0)
          tracker.clear();
      }
    });

    std::vector<Access> remembered;
    remembered.reserve(interval);
    const double linearNs = nanosecondsPerAccess(Total, [&] {
      for (size_t i = 0; i < Total; i++) {
        const Access& access = accesses[i];
        for (const Access& earlier : remembered)
          hazards += earlier.kind == access.kind && overlaps(earlier.range, access.range);
        remembered.push_back(access);
        if ((i + 1) % interval == 0)
          remembered.clear();
      }
    });
    std::printf("%10zu %14.1f %14.1f\n", interval, trackerNs, linearNs);
  }
  std::printf("(%llu hazards seen)\n", static_cast<unsigned long long>(hazards));
  return 0;
}
