#pragma once

#include <cstdint>
#include <string>

#include <vulkan/vulkan.h>

#include "backend/device/options.h"
#include "util/rc.h"

namespace vexa {

class VexaAdapter;

enum class VexaDeviceFilterFlag : uint32_t {
  MatchDeviceName = 1,
  SkipCpuDevices = 2,
  MatchDeviceUuid = 8,
};

// Decides which physical devices the instance may use: those that meet the
// backend's minimum, match the user's name and UUID filters, and are not
// software renderers while something better exists. Logs one line per
// device and one reason per rejection.
class VexaDeviceFilter {
public:
  // flags: 0, or SkipCpuDevices when some device is not a CPU device. The
  // filters come from VEXA_FILTER_DEVICE_NAME (else vexa.deviceFilter) and
  // VEXA_FILTER_DEVICE_UUID; either one lets a software device through.
  VexaDeviceFilter(uint32_t flags, const VexaOptions& options);

  bool testAdapter(const Rc<VexaAdapter>& adapter) const;

  // A UUID as the filter compares it: 32 lower-case hex digits, no dashes.
  static std::string uuidText(const uint8_t (&uuid)[VK_UUID_SIZE]);

  // The user's UUID filter in that form: letters lowered, dashes dropped,
  // so a UUID copied from a tool that prints it otherwise still matches.
  static std::string normalizeUuidFilter(const std::string& filter);

private:
  bool hasFlag(VexaDeviceFilterFlag flag) const noexcept { return (m_flags & uint32_t(flag)) != 0; }

  uint32_t m_flags;
  std::string m_deviceName;
  std::string m_deviceUuid;
};

}  // namespace vexa
