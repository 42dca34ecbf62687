// Device life, output and submission of the Glide 3.x layer, and the entry
// points that have nothing to do on an emulated board.
#include <windows.h>

#include "glide/api2x/glide2x_device.h"
#include "glide/api3x/glide3x_types.h"
#include "glide/glide_game_window.h"
#include "glide/glide_log.h"
#include "glide/glide_swap_chain.h"

using namespace vexa;

// Unlike 2.x, no coordinate space is entered and the layout holds only
// XY at offset 0: 3.x games state the rest themselves.
GLIDE3X_ENTRY void glide3x_grGlideInit() {
  GlideGuarded("grGlideInit", [] { const GlideDeviceSlot::Entry entry(Glide2xSlot(), GlideDeviceSlot::Entry::Mode::Creating); });
}

GLIDE3X_ENTRY GrContext_t glide3x_grSstWinOpen(FxWindowHandle window, GrScreenResolution_t resolution,
                                               GrScreenRefresh_t refresh, GrColorFormat_t colorFormat,
                                               GrOriginLocation_t origin, FxI32 colorBuffers, FxI32 auxBuffers) {
  return Glide2xWithDevice("grSstWinOpen", GrContext_t(0), [&](GlideDevice& device) {
    const HWND hwnd = GlideGameWindow(reinterpret_cast<HWND>(window));
    // Focus on nothing would take the keyboard from the game's own window.
    if (!hwnd) {
      GlideLogErr("grSstWinOpen: no window to open the output on");
      device.KeepOutputWhileWindowLives();
      return GrContext_t(0);
    }
    return device.WindowOpen(hwnd, resolution, refresh, colorFormat, origin, colorBuffers, auxBuffers, true)
               ? kGlide3xContext
               : GrContext_t(0);
  });
}

GLIDE3X_ENTRY FxBool glide3x_grSstWinClose(GrContext_t context) {
  if (context != kGlide3xContext)
    return 0;
  // A close refused inside a call that changes the output answers 0: the
  // output stays open.
  return Glide2xWithDevice("grSstWinClose", FxBool(0),
                           [](GlideDevice& device) { return FxBool(device.WindowClose() ? 1 : 0); });
}

// The board answers FXTRUE while the context it handed out is valid: games
// drop a context that reads FXFALSE and stop drawing into it. The context
// lives while the output is open on a window that still exists.
GLIDE3X_ENTRY FxBool grSelectContext(GrContext_t context) {
  if (context != kGlide3xContext)
    return 0;
  return Glide2xWithDevice("grSelectContext", FxBool(0), [](GlideDevice& device) {
    const GlideSwapChain* output = device.SwapChain();
    return FxBool(output && IsWindow(output->Window()));
  });
}
GLIDE3X_ENTRY FxBool grReset(FxU32) { return 0; }

GLIDE3X_ENTRY void grFinish() {
  Glide2xWithDevice("grFinish", [](GlideDevice& device) { device.Finish(); });
}

// The flush heuristic decides, so games that flush after every draw do not
// submit every draw.
GLIDE3X_ENTRY void grFlush() {
  Glide2xWithDevice("grFlush", [](GlideDevice& device) { device.ConsiderChunkFlush(); });
}

GLIDE3X_ENTRY void glide3x_grAADrawTriangle(const void*, const void*, const void*, FxBool, FxBool, FxBool) {}
GLIDE3X_ENTRY void grEnable(FxU32) {}
GLIDE3X_ENTRY void grDisable(FxU32) {}
GLIDE3X_ENTRY void grLoadGammaTable(FxU32, const FxU32*, const FxU32*, const FxU32*) {}
GLIDE3X_ENTRY void grSetNumPendingBuffers(FxI32) {}
GLIDE3X_ENTRY void glide3x_grTexNCCTable(FxU32) {}
