#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace vexa {

enum class VexaPipelinePriority : uint32_t {
  High = 0,
  Normal = 1,
  Low = 2,
};

// Classes of the compiler threads in start order: a class-c thread serves
// the queues of priorities 0 to c. `option` is vexa.numCompilerThreads (0
// or less: one thread per processor, at most 64 asked for); at most eight
// threads start, and the first always serves every queue.
inline std::vector<uint32_t> getCompilerThreadClasses(int32_t option, uint32_t processors) {
  const uint64_t requested = option > 0 ? uint64_t(option) : std::clamp<uint64_t>(processors, 1u, 64u);
  const uint64_t count = std::min<uint64_t>(requested, 8u);
  const uint64_t d = requested - 1u;
  const uint64_t lowCount = std::min<uint64_t>(count, std::max<uint64_t>(1u, 2u * d / 7u));
  const uint64_t normalCount = std::min<uint64_t>(count, std::max<uint64_t>(1u, 5u * d / 7u));

  std::vector<uint32_t> classes;
  for (uint64_t i = 0; i < count; i++)
    classes.push_back(i < lowCount ? 2u : i < normalCount ? 1u : 0u);
  return classes;
}

// "vexa-shader-" and the letter of the class: h, n or l.
inline const char* getCompilerThreadName(uint32_t workerClass) {
  static const char* const names[] = {"vexa-shader-h", "vexa-shader-n", "vexa-shader-l"};
  return names[workerClass];
}

}  // namespace vexa
