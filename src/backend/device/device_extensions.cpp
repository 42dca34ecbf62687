/*
 * Gives every record its table name and a specVersion of 0, so a new table reports nothing as
 * present.
 */
#include "backend/device/device_extensions.h"

#include <cstring>

namespace vexa {

VexaDeviceExtensions::VexaDeviceExtensions() {
  for (uint32_t row = 0; row < VexaDeviceExtensionCount; row++) {
    entries[row] = {};
    std::strncpy(entries[row].extensionName, VexaDeviceExtensionTable[row].name, VK_MAX_EXTENSION_NAME_SIZE - 1);
  }
}

}  // namespace vexa
