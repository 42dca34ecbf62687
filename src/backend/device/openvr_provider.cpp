/*
 * Gathers OpenVR's Vulkan extension lists in two steps, then lets the runtime go.
 * initInstanceExtensions() picks the source, Wine's key first and the compositor otherwise, and
 * stores the instance list; initDeviceExtensions() asks that source once per adapter and closes
 * it. Both go through queryExtensions(), which hides which source is in use. The getters return
 * copies of the stored lists under the same mutex and don't touch the runtime.
 */
#include "backend/device/openvr_provider.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "backend/device/adapter.h"
#include "backend/device/extension_text.h"
#include "backend/device/instance.h"
#include "backend/device/runtime_module.h"
#include "util/env.h"
#include "util/log.h"

namespace vexa {

namespace {

VrInstance g_vrInstance;

// Wine's value of an adapter's device extensions: "PCIID:vvvv:dddd".
std::string pciIdValueName(const VexaAdapterInfo& info) {
  // Two full 32-bit ids need 6 + 8 + 1 + 8 characters and the terminator, 24 bytes in all. Ids
  // 0x10de and 0x2684 give "PCIID:10de:2684".
  char name[32];
  std::snprintf(name, sizeof(name), "PCIID:%04x:%04x", info.vendorId, info.deviceId);
  return name;
}

}  // namespace

VrInstance::VrInstance(WineVrWaitLimit waitLimit) : m_key(waitLimit), m_noVr(env::getEnvVar("VEXA_NO_VR") == "1") {}

VrInstance& VrInstance::processProvider() {
  return g_vrInstance;
}

VexaExtensionList VrInstance::getInstanceExtensions() {
  std::lock_guard lock(m_mutex);
  return m_instanceExtensions;
}

VexaExtensionList VrInstance::getDeviceExtensions(uint32_t adapterId) {
  std::lock_guard lock(m_mutex);
  // Also the way out before the device lists are gathered, when the vector is still empty.
  if (adapterId >= m_deviceExtensions.size())
    return {};
  return m_deviceExtensions[adapterId];
}

void VrInstance::initInstanceExtensions() {
  std::lock_guard lock(m_mutex);

  // Once the device extensions are in, the runtime is closed for good.
  if (m_noVr || m_initializedDeviceExtensions)
    return;

  if (!m_key.isOpen())
    m_key.open();

  // A compositor kept from an earlier call is used again, so a repeated call doesn't load the
  // module twice.
  if (!m_key.isOpen() && !m_compositor && !openCompositor())
    return;

  m_instanceExtensions = queryExtensions("openvr_vulkan_instance_extensions", VK_NULL_HANDLE);
  m_initializedInstanceExtensions = true;
}

void VrInstance::initDeviceExtensions(const VexaInstance* instance) {
  std::lock_guard lock(m_mutex);

  // Needs the source that initInstanceExtensions() left open; without one the lists stay empty.
  if (m_noVr || (!m_key.isOpen() && !m_compositor) || m_initializedDeviceExtensions)
    return;

  for (uint32_t i = 0;; i++) {
    Rc<VexaAdapter> adapter = instance->getAdapter(i);
    if (!adapter)
      break;
    // The position in the vector is the adapter id used by getDeviceExtensions(), so an empty
    // result is stored too.
    m_deviceExtensions.push_back(queryExtensions(pciIdValueName(adapter->getAdapterInfo()).c_str(), adapter->handle()));
  }

  m_initializedDeviceExtensions = true;
  shutdownRuntime();
}

void VrInstance::releaseRuntime() {
  std::lock_guard lock(m_mutex);
  shutdownRuntime();
}

bool VrInstance::openCompositor() {
  // A runtime the game already loaded is the one to ask; otherwise the copy
  // installed beside this library.
  HMODULE module = nullptr;
  // With flags 0 this call adds a reference to the module, so the freeModule() in
  // shutdownRuntime() is balanced on both branches.
  if (GetModuleHandleExA(0, "openvr_api.dll", &module))
    m_module = module;
  else
    m_module = loadModuleByPath(ownModuleFolderPath("openvr_api_vexa.dll"));

  if (!m_module) {
    Logger::info("OpenVR: Failed to locate module");
    return false;
  }
  m_loadedModule = true;

  m_entryPoints = findOpenVrEntryPoints(m_module);
  if (!m_entryPoints.getGenericInterface) {
    Logger::warn("OpenVR: VR_GetGenericInterface not found");
    shutdownRuntime();
    return false;
  }

  // First try without starting anything: this succeeds when the process has already initialized
  // OpenVR. m_initializedOpenVr then stays false, and shutdownRuntime() leaves that session
  // running.
  int32_t error = 0;
  void* compositor = m_entryPoints.getGenericInterface(OpenVrCompositorVersion, &error);
  if (error == 0 && compositor) {
    Logger::info("OpenVR: Compositor interface found");
    m_compositor = compositor;
    return true;
  }

  if (!m_entryPoints.initInternal || !m_entryPoints.shutdownInternal) {
    Logger::warn("OpenVR: VR_InitInternal or VR_ShutdownInternal not found");
    shutdownRuntime();
    return false;
  }

  error = 0;
  m_entryPoints.initInternal(&error, OpenVrApplicationBackground);
  if (error != 0) {
    Logger::warn("OpenVR: Failed to initialize OpenVR");
    shutdownRuntime();
    return false;
  }
  m_initializedOpenVr = true;

  error = 0;
  compositor = m_entryPoints.getGenericInterface(OpenVrCompositorVersion, &error);
  if (error != 0 || !compositor) {
    Logger::warn("OpenVR: Failed to query compositor interface");
    shutdownRuntime();
    return false;
  }

  Logger::info("OpenVR: Compositor interface found");
  m_compositor = compositor;
  return true;
}

// Call with m_mutex held. The runtime is stopped before its module is freed, because
// shutdownInternal points into that module. The cleared flags keep a second call from stopping or
// freeing again.
void VrInstance::shutdownRuntime() {
  m_key.close();

  if (m_initializedOpenVr)
    m_entryPoints.shutdownInternal();
  if (m_loadedModule)
    freeModule(m_module);

  m_loadedModule = false;
  m_initializedOpenVr = false;
  m_module = nullptr;
  m_entryPoints = OpenVrEntryPoints();
  m_compositor = nullptr;
}

VexaExtensionList VrInstance::queryExtensions(const char* valueName, VkPhysicalDevice device) {
  // An open key takes precedence; a key that isn't ready or lacks the value gives an empty list,
  // with no fallback to the compositor.
  if (m_key.isOpen()) {
    if (!m_key.waitUntilReady())
      return {};
    std::optional<std::string> text = m_key.queryString(valueName);
    return text ? parseExtensionText(*text) : VexaExtensionList();
  }
  return parseExtensionText(queryCompositorExtensions(m_compositor, device));
}

}  // namespace vexa
