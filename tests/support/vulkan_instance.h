#pragma once

// A bare Vulkan instance made straight through the function tables, for
// tests of the real driver (winevulkan over lavapipe under Wine) that must
// not depend on the instance class built above them.

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <vector>

#include "util/rc.h"
#include "vulkan/vulkan_instance_functions.h"
#include "vulkan/vulkan_loader.h"

namespace vexa::test {

// The names among `wanted` that the loader lists, in the order given.
inline std::vector<const char*> availableInstanceExtensions(VexaVulkanLibrary& library,
                                                            std::initializer_list<const char*> wanted) {
  uint32_t count = 0;
  library.vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> listed(count);
  library.vkEnumerateInstanceExtensionProperties(nullptr, &count, listed.data());
  std::vector<const char*> names;
  for (const char* name : wanted) {
    for (const VkExtensionProperties& extension : listed) {
      if (std::strcmp(extension.extensionName, name) == 0) {
        names.push_back(name);
        break;
      }
    }
  }
  return names;
}

// A Vulkan 1.3 instance with the given extensions, owned by the returned
// table; null, with a test failure, when the driver refuses it.
inline Rc<VexaInstanceFunctions> createBareInstance(const Rc<VexaVulkanLibrary>& library, const char* appName,
                                                    const std::vector<const char*>& extensions) {
  VkApplicationInfo app = {};
  app.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
  app.pApplicationName = appName;
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo info = {};
  info.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
  info.pApplicationInfo = &app;
  info.enabledExtensionCount = uint32_t(extensions.size());
  info.ppEnabledExtensionNames = extensions.data();
  VkInstance instance = VK_NULL_HANDLE;
  EXPECT_EQ(VK_SUCCESS, library->vkCreateInstance(&info, nullptr, &instance));
  if (instance == VK_NULL_HANDLE)
    return nullptr;
  return new VexaInstanceFunctions(library, true, instance);
}

}  // namespace vexa::test
