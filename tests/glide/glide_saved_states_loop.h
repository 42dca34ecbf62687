#pragma once

// A game's saved states, and the saved vertex layouts of a 3.x game,
// through a Glide library loaded as the game loads it: the calls a save and
// restore around an interface takes, a state or layout that changes before
// each save, and the process's memory to weigh what the saves cost.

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
  using LayoutFn = void __stdcall(uint32_t, int32_t, uint32_t);

  VoidFn* init = nullptr;
  VoidFn* shutdown = nullptr;
  ColorFn* constantColor = nullptr;
  ClipFn* clipWindow = nullptr;
  SaveFn* save = nullptr;
  RestoreFn* restore = nullptr;
  // The 3.x layer's vertex layout and its saves; null in the others.
  LayoutFn* vertexLayout = nullptr;
  SaveFn* saveLayout = nullptr;
  RestoreFn* restoreLayout = nullptr;
  // What the game sets aside for a state: a 2.x GrState, or the 3.x
  // library's own answer; and for a layout, the 3.x library's answer.
  uint32_t stateSize = 0;
  uint32_t layoutSize = 0;

  explicit GlideStateCalls(const GlideLibrary& library)
      : init(library.get<VoidFn>("grGlideInit")),
        shutdown(library.get<VoidFn>("grGlideShutdown")),
        constantColor(library.get<ColorFn>("grConstantColorValue")),
        clipWindow(library.get<ClipFn>("grClipWindow")),
        save(library.get<SaveFn>("grGlideGetState")),
        restore(library.get<RestoreFn>("grGlideSetState")),
        vertexLayout(library.get<LayoutFn>("grVertexLayout")),
        saveLayout(library.get<SaveFn>("grGlideGetVertexLayout")),
        restoreLayout(library.get<RestoreFn>("grGlideSetVertexLayout")),
        stateSize(312) {
    if (GetFn* get = library.get<GetFn>("grGet")) {
      int32_t size = 0;
      get(6, sizeof(size), &size);
      stateSize = uint32_t(size);
      get(7, sizeof(size), &size);
      layoutSize = uint32_t(size);
    }
  }

  bool bound() const { return init && shutdown && constantColor && clipWindow && save && restore && stateSize; }
  bool layoutsBound() const { return bound() && vertexLayout && saveLayout && restoreLayout && layoutSize; }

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

  // `count` saves of a layout that alternates between two, one with the
  // parameter `param` at `offset` and one without, each restored after the
  // game switched to the other: its scene's layout and its interface's.
  void SaveAlternatingLayouts(void* buffer, uint32_t param, int32_t offset, uint32_t count) const {
    for (uint32_t i = 0; i < count; i++) {
      vertexLayout(param, offset, i & 1);
      saveLayout(buffer);
      vertexLayout(param, offset, ~i & 1);
      restoreLayout(buffer);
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
