#pragma once

#include <windows.h>

#include "backend/hud/hud.h"
#include "backend/present/surface_size_gate.h"
#include "backend/present/swapchain_blitter.h"
#include "util/rc.h"

// What all swap chains of a library share: the one hooked game window with
// its previous procedure, and the HUD and blitter of the newest swap chain
// that the window procedure works with. The window procedure runs on the
// window's thread while the game's thread replaces these, so one lock
// guards them all. With Shift held the procedure keeps three keys for the
// HUD: F10 and F11 step its opacity, F12 hides or shows it. The window's
// resizes take turns with the swap chains' creations in the size gate.
namespace vexa::GlideWindowHook {

// Hooks the window unless a window is hooked already; a null window does
// nothing.
void Hook(HWND window);
// Gives the hooked window its previous procedure back.
void Unhook();
// The window currently hooked, or null.
HWND HookedWindow();

// The gate the hooked window's resizes hold; it outlives every swap chain.
SurfaceSizeGate& SizeGate();

void PublishHud(const Rc<hud::Hud>& hud);
void PublishBlitter(const Rc<VexaSwapchainBlitter>& blitter);
void ClearPublished();

}  // namespace vexa::GlideWindowHook
