#pragma once

#include "backend/device/extension_provider.h"

namespace vexa {

// The instance extensions the window-system layer needs for surfaces. It
// holds nothing: the layer answers whenever it is asked.
class VexaPlatformExts : public VexaExtensionProvider {
public:
  // The process-wide provider that every instance registers.
  static VexaPlatformExts& processProvider();

  std::string_view getName() override { return "Platform WSI"; }
  VexaExtensionList getInstanceExtensions() override;
  VexaExtensionList getDeviceExtensions(uint32_t adapterId) override { return {}; }
  void initInstanceExtensions() override {}
  void initDeviceExtensions(const VexaInstance* instance) override {}
  void releaseRuntime() override {}
};

}  // namespace vexa
