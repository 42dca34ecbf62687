// Built as "openvr_api_vexa.dll", the runtime the provider loads from its
// own folder, and as "openvr_api.dll", the runtime a game may have loaded.
#include "fake_openvr_runtime.h"

#include <algorithm>
#include <cstring>
#include <string>

#include <vulkan/vulkan.h>

namespace {

using vexa::test::FakeOpenVrCalls;
using vexa::test::FakeOpenVrSetup;

FakeOpenVrSetup g_setup;
// Own copies of the texts, so the pointers handed to fakeOpenVrSetup need not outlive that call.
std::string g_instanceText;
std::string g_deviceText;
FakeOpenVrCalls g_calls;
bool g_started = false;

constexpr int32_t ErrorNotRunning = 110;

// Serves both calls of a query. Without a buffer it returns the size needed, zero included: "VK_A"
// gives 5. With one it copies at most bufferSize bytes, so a short buffer gets a cut text without
// a terminator.
uint32_t answer(const std::string& text, char* value, uint32_t bufferSize) {
  const uint32_t needed = uint32_t(text.size() + 1);
  if (!value || bufferSize == 0)
    return needed;
  std::memcpy(value, text.c_str(), std::min(needed, bufferSize));
  // The claim can exceed what was copied, which lets a test see how the caller treats a length
  // beyond its buffer.
  return needed + g_setup.overclaim;
}

uint32_t __thiscall getVulkanInstanceExtensionsRequired(void* self, char* value, uint32_t bufferSize) {
  g_calls.instanceQueries++;
  return answer(g_instanceText, value, bufferSize);
}

uint32_t __thiscall getVulkanDeviceExtensionsRequired(void* self, VkPhysicalDevice device, char* value,
                                                      uint32_t bufferSize) {
  g_calls.deviceQueries++;
  g_calls.lastDevice = reinterpret_cast<uint64_t>(device);
  return answer(g_deviceText, value, bufferSize);
}

// IVRCompositor_022: the object's first word points at its virtual table;
// only the two extension queries are ever called.
struct Compositor {
  void* const* table;
};

// 41 entries make slot 40 the last one. Slots other than 39 and 40 stay null.
void* g_table[41] = {};
Compositor g_compositor = {g_table};

}  // namespace

extern "C" __declspec(dllexport) uint32_t __cdecl VR_InitInternal(int32_t* error, int32_t applicationType) {
  g_calls.inits++;
  *error = g_setup.initError;
  // Remembered for VR_GetGenericInterface, which hands out the compositor only while this or the
  // running flag is set.
  g_started = g_setup.initError == 0;
  return g_started ? 1 : 0;
}

extern "C" __declspec(dllexport) void __cdecl VR_ShutdownInternal() {
  g_calls.shutdowns++;
  g_started = false;
}

extern "C" __declspec(dllexport) void* __cdecl VR_GetGenericInterface(const char* version, int32_t* error) {
  if (std::strcmp(version, "IVRCompositor_022") != 0) {
    *error = 105;
    return nullptr;
  }
  if (!g_setup.running && !g_started) {
    *error = ErrorNotRunning;
    return nullptr;
  }
  // Applies only after a successful VR_InitInternal. With running set and no init, the compositor
  // is returned despite a configured error.
  if (g_started && g_setup.compositorError) {
    *error = g_setup.compositorError;
    return nullptr;
  }
  g_table[39] = reinterpret_cast<void*>(&getVulkanInstanceExtensionsRequired);
  g_table[40] = reinterpret_cast<void*>(&getVulkanDeviceExtensionsRequired);
  *error = 0;
  return &g_compositor;
}

extern "C" __declspec(dllexport) void fakeOpenVrSetup(const FakeOpenVrSetup* setup) {
  g_setup = *setup;
  g_instanceText = setup->instanceText;
  g_deviceText = setup->deviceText;
  // Each setup also clears the counters and the started state, so a test sees only its own calls.
  g_calls = FakeOpenVrCalls();
  g_started = false;
}

extern "C" __declspec(dllexport) void fakeOpenVrCalls(FakeOpenVrCalls* calls) {
  *calls = g_calls;
}
