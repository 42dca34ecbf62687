#include "backend/device/openvr_runtime.h"

#include <algorithm>
#include <vector>

#include "backend/device/runtime_module.h"

namespace vexa {

namespace {

// IVRCompositor_022 is a C++ interface: its methods are reached through the
// object's virtual table, in declaration order, with the member-function
// convention (this in ECX on 32-bit Windows).
using InstanceQuery = uint32_t(__thiscall*)(void* self, char* value, uint32_t bufferSize);
using DeviceQuery = uint32_t(__thiscall*)(void* self, VkPhysicalDevice device, char* value, uint32_t bufferSize);

constexpr size_t InstanceQuerySlot = 39;
constexpr size_t DeviceQuerySlot = 40;

// The byte offsets of the two slots as the OpenVR headers lay the table out.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(InstanceQuerySlot * sizeof(void*) == 0x9c && DeviceQuerySlot * sizeof(void*) == 0xa0);
#else
static_assert(InstanceQuerySlot * sizeof(void*) == 0x138 && DeviceQuerySlot * sizeof(void*) == 0x140);
#endif

void* virtualSlot(void* object, size_t slot) {
  void* const* table = *static_cast<void* const* const*>(object);
  return table[slot];
}

uint32_t callQuery(void* compositor, VkPhysicalDevice device, char* value, uint32_t bufferSize) {
  if (!device)
    return reinterpret_cast<InstanceQuery>(virtualSlot(compositor, InstanceQuerySlot))(compositor, value, bufferSize);
  return reinterpret_cast<DeviceQuery>(virtualSlot(compositor, DeviceQuerySlot))(compositor, device, value,
                                                                                  bufferSize);
}

template <typename Fn>
Fn findExport(void* module, const char* name) {
  return reinterpret_cast<Fn>(findModuleExport(module, name));
}

}  // namespace

OpenVrEntryPoints findOpenVrEntryPoints(void* module) {
  OpenVrEntryPoints entryPoints;
  entryPoints.initInternal = findExport<OpenVrEntryPoints::InitInternal>(module, "VR_InitInternal");
  entryPoints.shutdownInternal = findExport<OpenVrEntryPoints::ShutdownInternal>(module, "VR_ShutdownInternal");
  entryPoints.getGenericInterface =
      findExport<OpenVrEntryPoints::GetGenericInterface>(module, "VR_GetGenericInterface");
  return entryPoints;
}

std::string queryCompositorExtensions(void* compositor, VkPhysicalDevice device) {
  const uint32_t size = callQuery(compositor, device, nullptr, 0);
  if (size == 0)
    return std::string();

  std::vector<char> buffer(size);
  const uint32_t written = callQuery(compositor, device, buffer.data(), size);
  return std::string(buffer.data(), std::min(written, size));
}

}  // namespace vexa
