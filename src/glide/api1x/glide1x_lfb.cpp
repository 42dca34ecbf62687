// The 1.x linear frame buffer: games bracket pointer requests with
// grLfbBegin and grLfbEnd and set write mode and origin beforehand, where
// later generations pass both to every lock.
#include <atomic>
#include <cstdint>

#include "glide/api1x/glide1x_lfb.h"
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_entries.h"

using namespace vexa;

namespace {

// Process-wide like the device pointer; atomics only so that racing game
// threads read whole values.
struct Glide1xLfbState {
  std::atomic<int32_t> begun = 0;
  std::atomic<int32_t> origin = 0;
  std::atomic<int32_t> writeMode = 0;
  // One bit per buffer (front, back, aux) the pointer exports locked, so
  // grLfbEnd releases each and a written front buffer gets presented.
  std::atomic<uint32_t> lockedBuffers = 0;
};

Glide1xLfbState& LfbState() {
  static Glide1xLfbState state;
  return state;
}

constexpr GrLfbWriteMode_t kWriteModeAtInit = 5;  // 8888
constexpr GrBuffer_t kLockableBuffers = 3;

void* LockPointer(const char* exportName, GrLock_t type, GrBuffer_t buffer) {
  Glide1xLfbState& state = LfbState();
  if (!state.begun.load())
    return nullptr;
  return Glide2xWithDevice(exportName, static_cast<void*>(nullptr), [&](GlideDevice&) -> void* {
    GrLfbInfo_t info = {};
    info.size = sizeof(info);
    if (!grLfbLock(type, buffer, state.writeMode.load(), state.origin.load(), 0, &info))
      return nullptr;
    if (buffer >= 0 && buffer < kLockableBuffers)
      state.lockedBuffers.fetch_or(1u << buffer);
    return info.lfbPtr;
  });
}

}  // namespace

namespace vexa {

void Glide1xResetLfbState() {
  Glide1xLfbState& state = LfbState();
  state.origin = 0;
  state.writeMode = kWriteModeAtInit;
  state.begun = 0;
}

}  // namespace vexa

GLIDE2X_ENTRY void grLfbBegin() { LfbState().begun = 1; }

GLIDE2X_ENTRY void grLfbEnd() {
  Glide1xLfbState& state = LfbState();
  if (!state.begun.load())
    return;
  Glide2xWithDevice("grLfbEnd", [&](GlideDevice&) {
    state.begun = 0;
    const uint32_t locked = state.lockedBuffers.exchange(0);
    for (GrBuffer_t buffer = 0; buffer < kLockableBuffers; buffer++) {
      if (locked & (1u << buffer))
        grLfbUnlock(kGlideLfbWriteOnly, buffer);
    }
  });
}

GLIDE2X_ENTRY void* grLfbGetReadPtr(GrBuffer_t buffer) { return LockPointer("grLfbGetReadPtr", kGlideLfbReadOnly, buffer); }

GLIDE2X_ENTRY void* grLfbGetWritePtr(GrBuffer_t buffer) {
  return LockPointer("grLfbGetWritePtr", kGlideLfbWriteOnly, buffer);
}

GLIDE2X_ENTRY void grLfbOrigin(GrOriginLocation_t origin) { LfbState().origin = origin; }
GLIDE2X_ENTRY void grLfbWriteMode(GrLfbWriteMode_t mode) { LfbState().writeMode = mode; }
GLIDE2X_ENTRY void grLfbBypassMode(FxI32) {}
