// Device life, version and output of the Glide 1.x layer, and the entry
// points only 1.x has, which have nothing to do on an emulated board.
#include <windows.h>

#include "glide/api1x/glide1x_lfb.h"
#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_entries.h"
#include "glide/glide_game_window.h"
#include "glide/glide_log.h"

using namespace vexa;

// The device, coordinate space and vertex record of 1.x are those of 2.x;
// only the frame buffer state is the 1.x layer's own.
GLIDE2X_ENTRY void glide1x_grGlideInit() {
  Glide1xResetLfbState();
  grGlideInit();
}

GLIDE2X_ENTRY void glide1x_grGlideGetVersion(char version[80]) { GlideWriteVersion(version, "2.11"); }

// 1.x has no window argument: the output goes to the game's window, always
// without an aux buffer.
GLIDE2X_ENTRY FxBool grSstOpen(GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                               GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32, FxI32 colorBuffers) {
  return Glide2xWithDevice("grSstOpen", FxBool(0), [&](GlideDevice& device) {
    const HWND window = GlideGameWindow(nullptr);
    if (!window) {
      GlideLogErr("grSstOpen: no window to open the output on");
      device.KeepOutputWhileWindowLives();
      return FxBool(0);
    }
    return FxBool(device.WindowOpen(window, resolution, refresh, colorFormat, origin, colorBuffers, 0));
  });
}

GLIDE2X_ENTRY void glide1x_grSplash() {}
GLIDE2X_ENTRY void grSstDetectResources() {}
GLIDE2X_ENTRY void grSstPassthruMode(FxI32) {}
GLIDE2X_ENTRY FxBool pciFindFreeMTRRMatch(FxU32, FxU32, FxU32, FxU32*) { return 0; }
GLIDE2X_ENTRY FxBool pciOpenEx() { return 1; }
