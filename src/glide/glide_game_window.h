#pragma once

#include <windows.h>

namespace vexa {

// The window a Glide output opens on: the one the game names while it is a
// window, else, when the game names none, the calling thread's active
// window, else its only visible top-level window. A game that has just
// shown its window may open before Windows activates it, and a console
// program has none at all; null then, so the open can refuse instead of
// building a swap chain on no window.
HWND GlideGameWindow(HWND given);

}  // namespace vexa
