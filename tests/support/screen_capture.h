#pragma once

// What a screen test sees of the X display: tools/screen-test takes the
// capture when the program asks through TESK_SCREEN_DIR.

#include <windows.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "util/env.h"
#include "util/utf.h"

namespace vexa::test {

// The whole X screen as 8-bit RGB rows.
struct ScreenCapture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> rgb;

  // False when the capture fell short of the whole screen.
  bool whole() const { return rgb.size() == size_t(width) * height * 3; }

  // Red, green and blue of the pixel at screen coordinates.
  std::array<uint8_t, 3> pixel(uint32_t x, uint32_t y) const {
    const size_t at = (size_t(y) * width + x) * 3;
    return {rgb[at], rgb[at + 1], rgb[at + 2]};
  }
};

// False outside tools/screen-test.
inline bool screenCaptureAvailable() {
  return !env::getEnvVar("TESK_SCREEN_DIR").empty();
}

// Asks tools/screen-test for `xwd -root` of the display and waits for it.
// The screen's size is the primary monitor's.
inline ScreenCapture captureScreen() {
  const std::string dir = env::getEnvVar("TESK_SCREEN_DIR") + "\\";
  const std::wstring request = str::tows((dir + "capture.request").c_str());
  const std::wstring done = str::tows((dir + "capture.done").c_str());
  const std::wstring data = str::tows((dir + "capture.rgb").c_str());
  DeleteFileW(done.c_str());
  DeleteFileW(data.c_str());
  CloseHandle(CreateFileW(request.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
  // The test's own time-out ends a capture that never comes.
  while (GetFileAttributesW(done.c_str()) == INVALID_FILE_ATTRIBUTES)
    Sleep(20);
  DeleteFileW(request.c_str());

  ScreenCapture capture;
  capture.width = uint32_t(GetSystemMetrics(SM_CXSCREEN));
  capture.height = uint32_t(GetSystemMetrics(SM_CYSCREEN));
  std::ifstream file(data.c_str(), std::ios::binary);
  capture.rgb.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  DeleteFileW(done.c_str());
  return capture;
}

// A frame's signal says the present call returned and its GPU work is done,
// not that the X server has the picture: without present wait (Wine offers
// none) the driver's window system may put the image on the screen later,
// on a loaded machine over a second later with no further present. So a
// test waits for a pixel its frame brings; after 30 s it gets the last
// capture and its own checks report what the screen showed. A capture
// short of the whole screen never counts as shown, so `shown` may read any
// pixel.
inline ScreenCapture captureScreenWhen(const std::function<bool(const ScreenCapture&)>& shown) {
  const ULONGLONG deadline = GetTickCount64() + 30'000;
  ScreenCapture capture = captureScreen();
  while (!(capture.whole() && shown(capture)) && GetTickCount64() < deadline) {
    Sleep(50);
    capture = captureScreen();
  }
  return capture;
}

// The capture once the pixel at screen coordinates has the colour given.
inline ScreenCapture captureScreenShowing(uint32_t x, uint32_t y, std::array<uint8_t, 3> rgb) {
  return captureScreenWhen([&](const ScreenCapture& capture) { return capture.pixel(x, y) == rgb; });
}

}  // namespace vexa::test
