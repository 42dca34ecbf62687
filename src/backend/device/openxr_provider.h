#pragma once

#include <string>

#include "backend/device/extension_provider.h"
#include "util/thread.h"

namespace vexa {

// The Vulkan extensions that Wine's OpenXR bridge needs for XR sessions on
// our device. The bridge is loaded from the first instance query until the
// device extensions are gathered; the lists then serve every later instance.
class VexaXrProvider : public VexaExtensionProvider {
public:
  // The provider of the bridge library at that full path; the process-wide
  // one uses Wine's "wineopenxr.dll" in the system folder.
  explicit VexaXrProvider(std::string bridgePath);

  // Frees the lists only: at library unload no runtime may be called.
  ~VexaXrProvider() = default;

  VexaXrProvider(const VexaXrProvider&) = delete;
  VexaXrProvider& operator=(const VexaXrProvider&) = delete;

  static VexaXrProvider& processProvider();

  std::string_view getName() override { return "OpenXR"; }
  VexaExtensionList getInstanceExtensions() override;
  // The bridge names one list for every adapter.
  VexaExtensionList getDeviceExtensions(uint32_t adapterId) override;
  void initInstanceExtensions() override;
  void initDeviceExtensions(const VexaInstance* instance) override;
  void releaseRuntime() override;

private:
  // The bridge's exports: capacity in bytes, the byte count needed or
  // written, the buffer (null to ask for the size); 0 on success.
  using GetExtensionsFn = int32_t(__stdcall*)(uint32_t capacity, uint32_t* count, char* buffer);

  struct QueryMessages {
    const char* sizeFailed;
    const char* textFailed;
  };

  static const QueryMessages InstanceQuery;
  static const QueryMessages DeviceQuery;

  static VexaExtensionList query(GetExtensionsFn function, const QueryMessages& messages);

  void releaseModule();

  mutex m_mutex;
  const std::string m_bridgePath;
  void* m_module = nullptr;
  bool m_loadedModule = false;
  bool m_initializedInstanceExtensions = false;
  bool m_initializedDeviceExtensions = false;
  VexaExtensionList m_instanceExtensions;
  VexaExtensionList m_deviceExtensions;
  GetExtensionsFn m_getInstanceExtensions = nullptr;
  GetExtensionsFn m_getDeviceExtensions = nullptr;
};

}  // namespace vexa
