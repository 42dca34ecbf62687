#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

// The few calls the OpenVR provider makes into an OpenVR runtime library:
// start and stop it, ask for the compositor, and ask the compositor which
// Vulkan extensions it needs.
namespace vexa {

// OpenVR's EVRApplicationType value for a background application: it joins
// a running runtime without becoming the scene application.
inline constexpr int32_t OpenVrApplicationBackground = 3;

inline constexpr const char* OpenVrCompositorVersion = "IVRCompositor_022";

struct OpenVrEntryPoints {
  using InitInternal = uint32_t(__cdecl*)(int32_t* error, int32_t applicationType);
  using ShutdownInternal = void(__cdecl*)();
  using GetGenericInterface = void*(__cdecl*)(const char* interfaceVersion, int32_t* error);

  InitInternal initInternal = nullptr;
  ShutdownInternal shutdownInternal = nullptr;
  GetGenericInterface getGenericInterface = nullptr;
};

OpenVrEntryPoints findOpenVrEntryPoints(void* module);

// The compositor's space-separated extension text: the instance extensions
// when device is null, else those of that physical device. At most the
// bytes it first asked room for, however many it later claims to have
// written.
std::string queryCompositorExtensions(void* compositor, VkPhysicalDevice device);

}  // namespace vexa
