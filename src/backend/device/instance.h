#pragma once

#include <windows.h>

#include <cstdint>
#include <vector>

#include "backend/device/debug_flags.h"
#include "backend/device/extension_provider.h"
#include "backend/device/instance_extensions.h"
#include "backend/device/options.h"
#include "util/config.h"
#include "util/rc.h"
#include "vulkan/vulkan_instance_functions.h"

namespace vexa {

class VexaAdapter;

// What a host hands in instead of letting the instance open the loader or
// create the Vulkan instance itself. The Glide device passes it all zero.
struct VexaInstanceImportInfo {
  PFN_vkGetInstanceProcAddr getInstanceProcAddr = nullptr;
  // Adopted, and then never destroyed by the backend.
  VkInstance instance = VK_NULL_HANDLE;
  uint32_t extensionCount = 0;
  // The extensions the adopted instance was created with.
  const char* const* extensionNames = nullptr;
};

// The process-wide root of the backend: the configuration, the loader and
// instance function tables, the Vulkan instance, and the usable adapters in
// the order the system prefers them. Built once by the first Glide device
// and shared by reference; nothing in it changes after construction, so any
// thread may read it.
class VexaInstance : public RcObject {
public:
  // flags becomes the application version the driver sees.
  explicit VexaInstance(uint32_t flags);
  VexaInstance(const VexaInstanceImportInfo& importInfo, uint32_t flags);
  ~VexaInstance();

  VexaInstance(const VexaInstance&) = delete;
  VexaInstance& operator=(const VexaInstance&) = delete;

  // Null past the last adapter.
  Rc<VexaAdapter> getAdapter(uint32_t index) const;
  Rc<VexaAdapter> findAdapterByLuid(const LUID& luid) const;
  Rc<VexaAdapter> findAdapterByDeviceId(uint16_t vendorId, uint16_t deviceId) const;

  const Config& config() const noexcept { return m_config; }
  const VexaOptions& options() const noexcept { return m_options; }
  const Rc<VexaVulkanLibrary>& vkl() const noexcept { return m_vkl; }
  const Rc<VexaInstanceFunctions>& vki() const noexcept { return m_vki; }
  VkInstance handle() const noexcept { return m_vki->instance(); }
  const VexaInstanceExtensions& extensions() const noexcept { return m_extensions; }
  // Every instance extension enabled, in the order they were logged.
  const VexaExtensionList& extensionNameList() const noexcept { return m_extensionNames; }
  uint32_t debugFlags() const noexcept { return m_debugFlags; }
  const std::vector<VexaExtensionProvider*>& extensionProviders() const noexcept { return m_extProviders; }

  // Preference order: discrete, integrated, virtual, everything else.
  static bool compareAdapters(const Rc<VexaAdapter>& a, const Rc<VexaAdapter>& b);

  static VkBool32 VKAPI_CALL debugCallback(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                           VkDebugUtilsMessageTypeFlagsEXT messageTypes,
                                           const VkDebugUtilsMessengerCallbackDataEXT* callbackData,
                                           void* userData);

private:
  // Holds one start of the window-system layer, so that a construction
  // that fails leaves the layer's start count as it found it.
  class WsiStart {
  public:
    WsiStart() = default;
    ~WsiStart() { stop(); }
    WsiStart(const WsiStart&) = delete;
    WsiStart& operator=(const WsiStart&) = delete;
    void start();
    void stop();

  private:
    bool m_started = false;
  };

  bool initVulkanLibrary(const VexaInstanceImportInfo& importInfo);
  bool createInstance(const VexaInstanceImportInfo& importInfo, uint32_t flags);
  // vkCreateInstance, tried again a few times after a failure.
  bool createVulkanInstance(const VkInstanceCreateInfo& info, VkInstance& instance);
  bool enumAdapters();
  std::vector<VkPhysicalDevice> enumPhysicalDevices();

  // The messenger must go before the Vulkan instance it reports on.
  void destroyDebugMessenger();

  WsiStart m_wsi;
  Config m_config;
  VexaOptions m_options;
  Rc<VexaVulkanLibrary> m_vkl;
  Rc<VexaInstanceFunctions> m_vki;
  VexaInstanceExtensions m_extensions;
  VexaExtensionList m_extensionNames;
  uint32_t m_debugFlags = 0;
  VkDebugUtilsMessengerEXT m_messenger = VK_NULL_HANDLE;
  std::vector<VexaExtensionProvider*> m_extProviders;
  std::vector<Rc<VexaAdapter>> m_adapters;
};

}  // namespace vexa
