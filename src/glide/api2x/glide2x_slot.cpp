// The device slot of one library, compiled into each with the Glide
// generation its device is made for (TESK_GLIDE_API).
#include "glide/api2x/glide2x_device.h"

namespace vexa {

GlideDeviceSlot& Glide2xSlot() {
  static GlideDeviceSlot slot(GLIDEAPI::TESK_GLIDE_API);
  return slot;
}

}  // namespace vexa
