#pragma once

#include <compare>
#include <cstdint>
#include <ostream>

#include <vulkan/vulkan.h>

namespace vexa {

// A driver version in one ordered number: major from bit 48 up, minor in
// bits 24 to 47, patch in bits 0 to 23, so versions compare as integers
// whatever packing the driver used. 0 stands for "no version".
class Version {
public:
  constexpr Version() = default;

  constexpr Version(uint32_t major, uint32_t minor, uint32_t patch)
      : m_value((uint64_t(major) << 48) | (uint64_t(minor & 0xffffffu) << 24) | (patch & 0xffffffu)) {}

  constexpr uint32_t majorVersion() const { return uint32_t(m_value >> 48); }
  constexpr uint32_t minorVersion() const { return uint32_t((m_value >> 24) & 0xffffffu); }
  constexpr uint32_t patchVersion() const { return uint32_t(m_value & 0xffffffu); }
  constexpr uint64_t value() const { return m_value; }

  constexpr auto operator<=>(const Version&) const = default;

private:
  uint64_t m_value = 0;
};

static_assert(sizeof(Version) == sizeof(uint64_t));

// Unpacks VkPhysicalDeviceProperties::driverVersion the way the driver
// packed it: NVIDIA and Intel's Windows driver have layouts of their own,
// every other driver uses the Vulkan version layout.
Version decodeDriverVersion(VkDriverId id, uint32_t packed);

// "major.minor.patch".
std::ostream& operator<<(std::ostream& os, const Version& version);

}  // namespace vexa
