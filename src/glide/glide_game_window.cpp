#include "glide/glide_game_window.h"

namespace vexa {

namespace {

struct VisibleWindows {
  HWND first = nullptr;
  int count = 0;
};

BOOL CALLBACK CountVisible(HWND window, LPARAM param) {
  auto* found = reinterpret_cast<VisibleWindows*>(param);
  if (!IsWindowVisible(window))
    return TRUE;
  found->first = found->count == 0 ? window : found->first;
  found->count++;
  // Two are already too many to choose from.
  return found->count < 2;
}

}  // namespace

HWND GlideGameWindow(HWND given) {
  // A handle that names no window would give a swap chain whose surface
  // is lost from the first present on.
  if (given)
    return IsWindow(given) ? given : nullptr;
  if (HWND active = GetActiveWindow())
    return active;
  VisibleWindows found;
  EnumThreadWindows(GetCurrentThreadId(), CountVisible, reinterpret_cast<LPARAM>(&found));
  return found.count == 1 ? found.first : nullptr;
}

}  // namespace vexa
