#pragma once

#include <vector>

#include "backend/device/extension_provider.h"
#include "backend/device/openvr_runtime.h"
#include "backend/device/wine_vr_key.h"
#include "util/thread.h"

namespace vexa {

// The Vulkan extensions a running OpenVR compositor needs, so that a game's
// frames can be handed to a VR headset. Under Wine they come from Wine's VR
// key; elsewhere from the OpenVR runtime, which is started for the query
// when it is not running yet. The runtime is held open from the first
// instance query until the device extensions are gathered, and never opened
// again: every later instance of the process gets the same lists.
class VrInstance : public VexaExtensionProvider {
public:
  // Reads VEXA_NO_VR: exactly "1" keeps OpenVR out of the process.
  explicit VrInstance(WineVrWaitLimit waitLimit = WineVrWaitLimit());

  // Frees the lists only: at library unload no runtime may be called.
  ~VrInstance() = default;

  VrInstance(const VrInstance&) = delete;
  VrInstance& operator=(const VrInstance&) = delete;

  static VrInstance& processProvider();

  std::string_view getName() override { return "OpenVR"; }
  VexaExtensionList getInstanceExtensions() override;
  VexaExtensionList getDeviceExtensions(uint32_t adapterId) override;
  void initInstanceExtensions() override;
  void initDeviceExtensions(const VexaInstance* instance) override;
  void releaseRuntime() override;

private:
  // Loads the runtime and finds the compositor, starting the runtime when it
  // is not running; false when there is none to ask.
  bool openCompositor();

  // Closes the key, stops a runtime this provider started and drops the
  // module; the compositor goes with its module.
  void shutdownRuntime();

  // The extensions named by a key value, or by the compositor when no key
  // is open; device null asks for the instance extensions.
  VexaExtensionList queryExtensions(const char* valueName, VkPhysicalDevice device);

  mutex m_mutex;
  WineVrKey m_key;
  void* m_compositor = nullptr;
  void* m_module = nullptr;
  OpenVrEntryPoints m_entryPoints;
  const bool m_noVr;
  bool m_loadedModule = false;
  bool m_initializedOpenVr = false;
  bool m_initializedInstanceExtensions = false;
  bool m_initializedDeviceExtensions = false;
  VexaExtensionList m_instanceExtensions;
  std::vector<VexaExtensionList> m_deviceExtensions;
};

}  // namespace vexa
