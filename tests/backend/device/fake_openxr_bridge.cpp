/*
 * Answers the two extension queries of the OpenXR bridge from texts a test sets beforehand. Both
 * exported queries go through one helper that implements the size call and the writing call. The
 * setup call must come first, since it replaces the configuration and texts that both queries
 * read.
 */
#include "fake_openxr_bridge.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

using vexa::test::FakeOpenXrSetup;

FakeOpenXrSetup g_setup;
std::string g_instanceText;
std::string g_deviceText;

int32_t answer(const std::string& text, uint32_t capacity, uint32_t* count, char* buffer) {
  const uint32_t needed = uint32_t(text.size() + 1);
  // A null buffer marks the size call. The count is set even when sizeResult is an error.
  if (!buffer) {
    *count = needed;
    return g_setup.sizeResult;
  }
  // A failing writing call leaves both buffer and count untouched.
  if (g_setup.textResult != 0)
    return g_setup.textResult;
  // The copy is bounded by capacity, while the count reported next is the full need plus the
  // overclaim, so the two can differ on purpose.
  std::memcpy(buffer, text.c_str(), std::min(needed, capacity));
  *count = needed + g_setup.overclaim;
  return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t __stdcall __wineopenxr_GetVulkanInstanceExtensions(uint32_t capacity,
                                                                                            uint32_t* count,
                                                                                            char* buffer) {
  return answer(g_instanceText, capacity, count, buffer);
}

extern "C" __declspec(dllexport) int32_t __stdcall __wineopenxr_GetVulkanDeviceExtensions(uint32_t capacity,
                                                                                          uint32_t* count,
                                                                                          char* buffer) {
  return answer(g_deviceText, capacity, count, buffer);
}

extern "C" __declspec(dllexport) void fakeOpenXrSetup(const FakeOpenXrSetup* setup) {
  g_setup = *setup;
  // Copied because the setup holds plain pointers into the caller's memory.
  g_instanceText = setup->instanceText;
  g_deviceText = setup->deviceText;
}
