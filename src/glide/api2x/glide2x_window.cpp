// Window output: opening and closing the game's window, buffer swaps and
// the display modes on offer.
#include <windows.h>

#include "glide/api2x/glide2x_device.h"
#include "glide/api2x/glide2x_types.h"
#include "glide/glide_game_window.h"
#include "glide/glide_log.h"
#include "glide/glide_window.h"

using namespace vexa;

GLIDE2X_ENTRY FxBool grSstWinOpen(FxWindowHandle window, GrScreenResolution_t resolution, GrScreenRefresh_t refresh,
                                  GrColorFormat_t colorFormat, GrOriginLocation_t origin, FxI32 colorBuffers,
                                  FxI32 auxBuffers) {
  return Glide2xWithDevice("grSstWinOpen", FxBool(0), [&](GlideDevice& device) {
    // A swap chain on no window would report success and never show a pixel.
    const HWND handle = GlideGameWindow(reinterpret_cast<HWND>(window));
    // GlideGameWindow has the last word on the window, so its result is tested and not the
    // argument. The 0 returned here is the same failed open that the game sees when WindowOpen
    // refuses.
    if (!handle) {
      GlideLogErr("grSstWinOpen: no window to open the output on");
      device.KeepOutputWhileWindowLives();
      return FxBool(0);
    }
    return FxBool(device.WindowOpen(handle, resolution, refresh, colorFormat, origin, colorBuffers, auxBuffers));
  });
}

GLIDE2X_ENTRY void grSstWinClose() {
  // WindowClose reports whether it closed, and the 3.x export passes that on. This one returns
  // void, so after a refused close the output stays open and the game is not told.
  Glide2xWithDevice("grSstWinClose", [](GlideDevice& device) { device.WindowClose(); });
}

GLIDE2X_ENTRY void grBufferSwap(FxI32 interval) {
  Glide2xWithDevice("grBufferSwap", [&](GlideDevice& device) { device.BufferSwap(FxU32(interval)); });
}

GLIDE2X_ENTRY FxI32 grQueryResolutions(const GrResolution* pattern, GrResolution* output) {
  return Glide2xWithDevice("grQueryResolutions", FxI32(0), [&](GlideDevice& device) {
    // GrResolution is only declared for the exports; the casts rely on it having the layout of
    // GlideResolutionRecord. Neither pointer is tested here, so a null pattern or output reaches
    // the device as it is.
    return device.QueryResolutions(reinterpret_cast<const GlideResolutionRecord*>(pattern),
                                   reinterpret_cast<GlideResolutionRecord*>(output));
  });
}
