/*
 * Asks Wine's OpenXR bridge for its Vulkan extension lists and keeps them after the bridge is
 * unloaded. initInstanceExtensions() loads the library, finds both exports and runs the instance
 * query; initDeviceExtensions() runs the device query and unloads it. The two initialized flags
 * outlive the module, so later instances reuse the lists. Public methods that touch this state
 * take the mutex, and releaseModule() relies on its caller holding it.
 */
#include "backend/device/openxr_provider.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "backend/device/extension_text.h"
#include "backend/device/runtime_module.h"
#include "util/log.h"

namespace vexa {

namespace {

// An empty path, when the system folder can't be read, makes loadModuleByPath() return null, and
// the provider then stays empty.
VexaXrProvider g_xrProvider(systemModulePath("wineopenxr.dll"));

}  // namespace

const VexaXrProvider::QueryMessages VexaXrProvider::InstanceQuery = {
    .sizeFailed = "OpenXR: Unable to get required Vulkan instance extensions size",
    .textFailed = "OpenXR: Unable to get required Vulkan instance extensions",
};

const VexaXrProvider::QueryMessages VexaXrProvider::DeviceQuery = {
    .sizeFailed = "OpenXR: Unable to get required Vulkan Device extensions size",
    .textFailed = "OpenXR: Unable to get required Vulkan Device extensions",
};

VexaXrProvider::VexaXrProvider(std::string bridgePath) : m_bridgePath(std::move(bridgePath)) {}

VexaXrProvider& VexaXrProvider::processProvider() {
  return g_xrProvider;
}

VexaExtensionList VexaXrProvider::getInstanceExtensions() {
  std::lock_guard lock(m_mutex);
  return m_instanceExtensions;
}

VexaExtensionList VexaXrProvider::getDeviceExtensions(uint32_t adapterId) {
  std::lock_guard lock(m_mutex);
  return m_deviceExtensions;
}

void VexaXrProvider::initInstanceExtensions() {
  std::lock_guard lock(m_mutex);

  if (!m_module) {
    // Outside Wine, or in a Wine without XR support, there is no bridge;
    // that is the usual case and not worth a message.
    m_module = loadModuleByPath(m_bridgePath);
    if (!m_module)
      return;
    m_loadedModule = true;
  }

  // A later instance stops here with a fresh module reference and null exports;
  // initDeviceExtensions() then just drops the reference.
  if (m_initializedInstanceExtensions)
    return;

  m_getInstanceExtensions =
      reinterpret_cast<GetExtensionsFn>(findModuleExport(m_module, "__wineopenxr_GetVulkanInstanceExtensions"));
  m_getDeviceExtensions =
      reinterpret_cast<GetExtensionsFn>(findModuleExport(m_module, "__wineopenxr_GetVulkanDeviceExtensions"));
  // Both exports or neither: the flag stays false, so the next call tries again.
  if (!m_getInstanceExtensions || !m_getDeviceExtensions) {
    releaseModule();
    return;
  }

  m_instanceExtensions = query(m_getInstanceExtensions, InstanceQuery);
  // Set even when the query failed and gave an empty list, so a failure isn't repeated on the next
  // call.
  m_initializedInstanceExtensions = true;
}

void VexaXrProvider::initDeviceExtensions(const VexaInstance* instance) {
  std::lock_guard lock(m_mutex);

  if (!m_module)
    return;

  // A later instance loads the bridge again without asking it anything;
  // let that reference go too.
  if (!m_initializedDeviceExtensions && m_getDeviceExtensions) {
    m_deviceExtensions = query(m_getDeviceExtensions, DeviceQuery);
    m_initializedDeviceExtensions = true;
  }
  releaseModule();
}

// The reset matters because releaseModule() clears the exports. With the flag still set, the next
// initInstanceExtensions() would return before finding them again, and the device query would be
// skipped.
void VexaXrProvider::releaseRuntime() {
  std::lock_guard lock(m_mutex);
  if (m_module)
    releaseModule();
  // The device list was never gathered: the next instance asks anew.
  if (!m_initializedDeviceExtensions)
    m_initializedInstanceExtensions = false;
}

VexaExtensionList VexaXrProvider::query(GetExtensionsFn function, const QueryMessages& messages) {
  // Two calls: capacity 0 with a null buffer asks for the size, the second fills a buffer of that
  // size.
  uint32_t size = 0;
  if (function(0, &size, nullptr) != 0) {
    Logger::warn(messages.sizeFailed);
    return {};
  }

  std::vector<char> buffer(size);
  uint32_t written = 0;
  if (function(size, &written, buffer.data()) != 0) {
    Logger::warn(messages.textFailed);
    return {};
  }
  // The clamp keeps the view inside the buffer even if the second call reports more bytes than the
  // first.
  return parseExtensionText(std::string_view(buffer.data(), std::min(written, size)));
}

void VexaXrProvider::releaseModule() {
  if (m_loadedModule)
    freeModule(m_module);
  m_loadedModule = false;
  m_module = nullptr;
  m_getInstanceExtensions = nullptr;
  m_getDeviceExtensions = nullptr;
}

}  // namespace vexa
