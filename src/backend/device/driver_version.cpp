/*
 * Unpacks a driver's version integer into the shared Version by cutting it into bit fields chosen
 * by driver id, and prints the result.
 */
#include "backend/device/driver_version.h"

namespace vexa {

namespace {

// count must stay below 32, or the shift is undefined.
constexpr uint32_t bits(uint32_t value, uint32_t first, uint32_t count) {
  return (value >> first) & ((1u << count) - 1u);
}

}  // namespace

Version decodeDriverVersion(VkDriverId id, uint32_t packed) {
  switch (id) {
    case VK_DRIVER_ID_NVIDIA_PROPRIETARY:
      return Version(bits(packed, 22, 10), bits(packed, 14, 8), bits(packed, 6, 8));
    case VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS:
      // With 101 in the upper 18 bits and 2115 in the lower 14, this gives 101.2115.0.
      return Version(bits(packed, 14, 18), bits(packed, 0, 14), 0);
    default:
      return Version(bits(packed, 22, 7), bits(packed, 12, 10), bits(packed, 0, 12));
  }
}

std::ostream& operator<<(std::ostream& os, const Version& version) {
  return os << version.majorVersion() << '.' << version.minorVersion() << '.' << version.patchVersion();
}

}  // namespace vexa
