// Device life, board queries and the library's entry point.
#include <windows.h>

#include <cstring>
#include <string>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_log.h"
#include "util/log.h"

using namespace vexa;

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    GlideLogInfo(">>>>>>> LOADING TESK >>>>>>>");
  } else if (reason == DLL_PROCESS_DETACH) {
    // As the process exits, its other threads were ended wherever they
    // were, perhaps inside the logger: the line is dropped rather than
    // waiting for a lock nobody will release. Nothing is released here: the
    // exit callback released the device while the threads still ran, or
    // the end left it to the process.
    if (reserved) {
      Logger::tryLog(LogLevel::Info, "<<<<<<< UNLOADING TESK <<<<<<<");
    } else {
      GlideLogInfo("<<<<<<< UNLOADING TESK <<<<<<<");
    }
  }
  return TRUE;
}

GLIDE2X_ENTRY void grGlideInit() {
  GlideGuarded("grGlideInit", [] {
    const GlideDeviceSlot::Entry entry(Glide2xSlot(), GlideDeviceSlot::Entry::Mode::Creating);
    GlideDevice* device = entry.Device();
    if (!device)
      return;
    const GlideDeviceLock lock = device->Lock();
    // The fixed GrVertex of Glide 2.x in window coordinates.
    GlideStateMachine& state = device->StateMachine();
    state.SetCoordinateSpace(0);
    state.SetVertexLayoutParam(GR_PARAM_XY, GR_PARAM_ENABLE, 0);
    state.SetVertexLayoutParam(GR_PARAM_RGB, GR_PARAM_ENABLE, 12);
    state.SetVertexLayoutParam(GR_PARAM_Z, GR_PARAM_ENABLE, 24);
    state.SetVertexLayoutParam(GR_PARAM_A, GR_PARAM_ENABLE, 28);
    state.SetVertexLayoutParam(GR_PARAM_W, GR_PARAM_ENABLE, 32);
    state.SetVertexLayoutParam(GR_PARAM_ST0, GR_PARAM_ENABLE, 36);
    state.SetVertexLayoutParam(GR_PARAM_Q0, GR_PARAM_ENABLE, 44);
    state.SetVertexLayoutParam(GR_PARAM_ST1, GR_PARAM_ENABLE, 48);
    state.SetVertexLayoutParam(GR_PARAM_Q1, GR_PARAM_ENABLE, 56);
  });
}

GLIDE2X_ENTRY void grGlideShutdown() {
  GlideGuarded("grGlideShutdown", [] {
    const GlideDeviceSlot::Entry entry(Glide2xSlot());
    GlideDevice* device = entry.Device();
    if (!device)
      return;
    // From the game's window procedure while another call of this thread
    // opens the output, say: that call goes on with the device and its
    // output, which must stay whole under it. The game's next grGlideInit
    // finds the device it had.
    if (entry.Nested()) {
      GlideLogWarn("grGlideShutdown inside another Glide call of the same thread is ignored: that call still uses "
                   "the device");
      return;
    }
    // The same from a window procedure of another thread, which runs a
    // message that the call sent. Seen under the device lock, and in the
    // same hold as the close.
    const auto ignored = [] {
      GlideLogWarn("grGlideShutdown inside another thread's Glide call that opens or closes the output is "
                   "ignored: that call still uses the device");
    };
    if (device->Options().deviceReset) {
      const GlideDeviceLock lock = device->Lock();
      if (device->OutputChanging()) {
        ignored();
        return;
      }
      // The device stays, but idle and without output: the game may end
      // right after this. No compile may run on either: the process's end
      // would cut its thread off inside the driver, whose host side then
      // aborts or never finishes its own clean-up.
      device->CloseOutput();
      device->StopHostWork();
      device->ResetState();
      return;
    }
    // Without the device lock once the output is closed: the destruction
    // waits for the other threads inside the device, which may need it to
    // leave.
    if (!Glide2xSlot().Destroy())
      ignored();
  });
}

namespace vexa {

void GlideWriteVersion(char* buffer, const char* version) {
  // 79 bytes: games pass 80-byte buffers and some keep a byte of their own
  // behind the string.
  constexpr size_t kVersionBytes = 79;
  if (!buffer)
    return;
  std::memset(buffer, 0, kVersionBytes);
  std::memcpy(buffer, version, std::strlen(version));
}

}  // namespace vexa

GLIDE2X_ENTRY void grGlideGetVersion(char version[80]) { GlideWriteVersion(version, "2.43"); }

GLIDE2X_ENTRY void grSstSelect(FxI32 board) {
  if (board != 0)
    GlideGuarded("grSstSelect", [&] { GlideLogWarn("Unexpected hwcard requested: " + std::to_string(board)); });
}

GLIDE2X_ENTRY FxBool grSstQueryBoards(GrHwConfiguration* hwConfig) {
  if (!hwConfig)
    return 0;
  return GlideGuarded("grSstQueryBoards", FxBool(0), [&] {
    const GlideDeviceSlot::Entry entry(Glide2xSlot(), GlideDeviceSlot::Entry::Mode::Creating);
    GlideDevice* device = entry.Device();
    if (!device)
      return FxBool(0);
    std::memset(hwConfig, 0, sizeof(*hwConfig));
    hwConfig->numBoards = device->HwConfig().numBoards;
    return FxBool(1);
  });
}

GLIDE2X_ENTRY FxBool grSstQueryHardware(GrHwConfiguration* hwConfig) {
  if (!hwConfig)
    return 0;
  return GlideGuarded("grSstQueryHardware", FxBool(0), [&] {
    const GlideDeviceSlot::Entry entry(Glide2xSlot(), GlideDeviceSlot::Entry::Mode::Creating);
    GlideDevice* device = entry.Device();
    if (!device)
      return FxBool(0);
    std::memcpy(hwConfig, &device->HwConfig(), sizeof(*hwConfig));
    return FxBool(1);
  });
}

GLIDE2X_ENTRY FxU32 grSstScreenWidth() {
  return Glide2xWithDevice("grSstScreenWidth", FxU32(0), [](GlideDevice& device) {
    FxI32 width = 0;
    device.GetScreenSize(&width, nullptr);
    return FxU32(width);
  });
}

GLIDE2X_ENTRY FxU32 grSstScreenHeight() {
  return Glide2xWithDevice("grSstScreenHeight", FxU32(0), [](GlideDevice& device) {
    FxI32 height = 0;
    device.GetScreenSize(nullptr, &height);
    return FxU32(height);
  });
}

GLIDE2X_ENTRY void grGlideGetState(void* state) {
  Glide2xWithDevice("grGlideGetState", [&](GlideDevice& device) { device.GetState(state); });
}

GLIDE2X_ENTRY void grGlideSetState(const void* state) {
  Glide2xWithDevice("grGlideSetState", [&](GlideDevice& device) { device.SetState(state); });
}
