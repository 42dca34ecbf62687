/*
 * Settles at construction which user filters apply, then tests adapters one at a time against
 * them. The constructor turns each non-empty filter into a flag bit, and the tests read those bits
 * to decide which checks to run. testAdapter stops at the first check that fails. UUIDs are
 * compared as plain hex text, so the user's filter and the device's bytes are brought to one form
 * before the search.
 */
#include "backend/device/adapter_filter.h"

#include "backend/device/adapter.h"
#include "backend/device/driver_version.h"
#include "util/env.h"
#include "util/format.h"
#include "util/log.h"

namespace vexa {

VexaDeviceFilter::VexaDeviceFilter(uint32_t flags, const VexaOptions& options)
    : m_flags(flags),
      m_deviceName(env::getEnvVar("VEXA_FILTER_DEVICE_NAME")),
      m_deviceUuid(normalizeUuidFilter(env::getEnvVar("VEXA_FILTER_DEVICE_UUID"))) {
  // The environment variable wins; the option is read when the variable gives an empty name.
  if (m_deviceName.empty())
    m_deviceName = options.deviceFilter;

  if (!m_deviceName.empty())
    m_flags |= uint32_t(VexaDeviceFilterFlag::MatchDeviceName);
  // Tested after normalizing, so a filter of nothing but dashes is empty here and sets no flag.
  if (!m_deviceUuid.empty())
    m_flags |= uint32_t(VexaDeviceFilterFlag::MatchDeviceUuid);

  // A user who names a device may mean a software one.
  if (hasFlag(VexaDeviceFilterFlag::MatchDeviceName) || hasFlag(VexaDeviceFilterFlag::MatchDeviceUuid))
    m_flags &= ~uint32_t(VexaDeviceFilterFlag::SkipCpuDevices);
}

bool VexaDeviceFilter::testAdapter(const Rc<VexaAdapter>& adapter) const {
  const VexaAdapterInfo info = adapter->getAdapterInfo();
  const Version version = decodeDriverVersion(info.driverId, info.driverVersion);

  Logger::info(str::format("Found device: ", info.deviceName, " (", info.driverName, " ", version, ")"));

  std::string reason;
  if (!adapter->checkFeatureSupport(reason)) {
    Logger::info(str::format("  Skipping: ", reason));
    return false;
  }

  // A case-sensitive substring search: part of a device name is enough, and several devices may
  // match.
  if (hasFlag(VexaDeviceFilterFlag::MatchDeviceName) &&
      std::string(info.deviceName).find(m_deviceName) == std::string::npos) {
    Logger::info("  Skipping: Device filter");
    return false;
  }

  if (hasFlag(VexaDeviceFilterFlag::MatchDeviceUuid) &&
      uuidText(info.deviceUUID).find(m_deviceUuid) == std::string::npos) {
    Logger::info("  Skipping: UUID filter");
    return false;
  }

  if (hasFlag(VexaDeviceFilterFlag::SkipCpuDevices) && info.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU) {
    Logger::info("  Skipping: Software driver");
    return false;
  }
  return true;
}

std::string VexaDeviceFilter::uuidText(const uint8_t (&uuid)[VK_UUID_SIZE]) {
  static constexpr char Digits[] = "0123456789abcdef";
  std::string text;
  for (uint8_t byte : uuid) {
    // High nibble first: byte 0xa3 becomes "a3".
    text += Digits[byte >> 4];
    text += Digits[byte & 0xf];
  }
  return text;
}

std::string VexaDeviceFilter::normalizeUuidFilter(const std::string& filter) {
  std::string text;
  for (char c : filter) {
    if (c == '-')
      continue;
    text += (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
  }
  return text;
}

}  // namespace vexa
