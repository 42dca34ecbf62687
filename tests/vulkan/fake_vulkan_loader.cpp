// A library that looks like a Vulkan loader to GetProcAddress. It lies
// beside the loader test program, where only the default DLL search order
// would find it.
#include <vulkan/vulkan.h>

extern "C" __declspec(dllexport) PFN_vkVoidFunction VKAPI_CALL vkGetInstanceProcAddr(VkInstance, const char*) {
  return nullptr;
}
