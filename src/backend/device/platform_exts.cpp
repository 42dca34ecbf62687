/*
 * Converts the extension names reported by the window-system layer into extension records, anew on
 * each call, so nothing needs a lock or an init step.
 */
#include "backend/device/platform_exts.h"

#include "backend/device/extension_text.h"
#include "wsi/wsi.h"

namespace vexa {

namespace {

VexaPlatformExts g_platformExts;

}  // namespace

VexaPlatformExts& VexaPlatformExts::processProvider() {
  return g_platformExts;
}

VexaExtensionList VexaPlatformExts::getInstanceExtensions() {
  VexaExtensionList result;
  for (const char* name : wsi::getInstanceExtensions())
    result.push_back(makeExtensionRecord(name));
  return result;
}

}  // namespace vexa
