#pragma once

// A game's saved states through a Glide library loaded as the game loads it:
// the calls a save and restore around an interface takes, a state that
// changes before each save, and the process's memory to weigh what the saves
// cost.

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "glide/glide_library.h"

namespace vexa::test {

struct GlideStateCalls {
  using VoidFn = void __stdcall();
  using ColorFn = void __stdcall(uint32_t);
  using ClipFn = void __stdcall(uint32_t, uint32_t, uint32_t, uint32_t);
  using SaveFn = void __stdcall(void*);
  using RestoreFn = void __stdcall(const void*);
  using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);

  VoidFn* init = nullptr;
  VoidFn* shutdown = nullptr;
  ColorFn* constantColor = nullptr;
  ClipFn* clipWindow = nullptr;
  SaveFn* save = nullptr;
  RestoreFn* restore = nullptr;
  // What the game sets aside for a state: a 2.x GrState, or the 3.x
  // library's own answer.
  uint32_t stateSize = 0;

  explicit GlideStateCalls(const GlideLibrary& library)
      : init(library.get<VoidFn>("grGlideInit")),
        shutdown(library.get<VoidFn>("grGlideShutdown")),
        constantColor(library.get<ColorFn>("grConstantColorValue")),
        clipWindow(library.get<ClipFn>("grClipWindow")),
        save(library.get<SaveFn>("grGlideGetState")),
        restore(library.get<RestoreFn>("grGlideSetState")),
        stateSize(312) {
    if (GetFn* get = library.get<GetFn>("grGet")) {
      int32_t size = 0;
      get(6, sizeof(size), &size);
      stateSize = uint32_t(size);
    }
  }

  bool bound() const { return init && shutdown && constantColor && clipWindow && save && restore && stateSize; }

  // `count` saves, each of a state no save before it had (a fade's constant
  // colour, an interface's clip window), restored at once when `restoreEach`.
  void SaveDistinctStates(void* buffer, uint32_t first, uint32_t count, bool restoreEach) const {
    for (uint32_t i = first; i < first + count; i++) {
      constantColor(i);
      clipWindow(0, 0, 1 + i % 640, 480);
      save(buffer);
      if (restoreEach)
        restore(buffer);
    }
  }
};

// The bytes the process holds: its private bytes where the system counts
// them, and never less than its working set (Wine counts no private bytes
// and no commit charge).
inline uint64_t ProcessBytes() {
  PROCESS_MEMORY_COUNTERS_EX counters = {};
  counters.cb = sizeof(counters);
  GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters),
                       sizeof(counters));
  return std::max<uint64_t>(counters.PrivateUsage, counters.WorkingSetSize);
}

}  // namespace vexa::test
