#include "backend/builtin/meta_mip_gen_dispatch.h"

#include <algorithm>

namespace vexa {

namespace {

// Levels one dispatch can write: the shader's twelve storage images.
constexpr uint32_t MaxLevels = 12;
// Levels the workgroups write in their own tiles before the last one goes on.
constexpr uint32_t TileLevels = 6;
constexpr uint32_t MaxTailSource = 8191;

}  // namespace

small_vector<VexaMetaMipGenDispatch, 2> planMetaMipGenDispatches(uint32_t width, uint32_t height,
                                                                 uint32_t passes, uint32_t layers) {
  small_vector<VexaMetaMipGenDispatch, 2> dispatches;
  uint32_t done = 0;
  while (done < passes) {
    const uint32_t w = std::max(1u, width >> done);
    const uint32_t h = std::max(1u, height >> done);
    const uint32_t remaining = passes - done;
    uint32_t count = std::max(w, h) > MaxTailSource && remaining > TileLevels ? TileLevels : remaining;
    count = std::min(count, MaxLevels);
    VexaMetaMipGenDispatch dispatch;
    dispatch.firstPass = done;
    dispatch.levelCount = count;
    dispatch.groups[0] = std::max(1u, w >> TileLevels);
    dispatch.groups[1] = std::max(1u, h >> TileLevels);
    dispatch.groups[2] = layers;
    dispatches.push_back(dispatch);
    done += count;
  }
  return dispatches;
}

}  // namespace vexa
