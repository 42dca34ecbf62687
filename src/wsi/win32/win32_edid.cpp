/*
 * Finds a monitor's EDID bytes by going from its handle to its GDI device name, through the active
 * display paths to the monitor's device path, and on to the setupapi interface with the same path,
 * whose device registry key holds the value. The device path joins the two halves: display
 * configuration yields it, and the monitor interfaces are searched for it. A display path or
 * interface that cannot be read is skipped, while other failures end the lookup with an empty
 * vector.
 */
#include "wsi/win32/win32_wsi_driver.h"

#include <setupapi.h>

#include <string>

#include "util/format.h"
#include "util/log.h"
#include "wsi/win32/win32_display_config.h"
#include "wsi/win32/win32_monitor.h"

namespace wsi {

using vexa::Logger;

// The i686 record sizes setupapi checks; the x86-64 build passes its own
// sizeof values, which differ.
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(SP_DEVICE_INTERFACE_DATA) == 28);
static_assert(sizeof(SP_DEVINFO_DATA) == 28);
static_assert(sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) == 6);
#endif

namespace {

// GUID_DEVINTERFACE_MONITOR of the Windows headers, which mingw lacks.
constexpr GUID MonitorInterfaceClass = {0xe6f07b5f, 0xee97, 0x4a90, {0xb0, 0x76, 0x33, 0xf5, 0x7b, 0xf4, 0xea, 0xa7}};

// Matches the monitor's GDI device name against the source of each active path and returns the
// device path of that path's target. Where several paths share one source, as with cloned
// displays, the first match wins. An empty string means failure.
std::wstring getMonitorDevicePath(HMONITOR monitor) {
  MONITORINFOEXW info;
  if (!getMonitorInfo(monitor, &info)) {
    Logger::err("getMonitorDevicePath: Failed to get monitor info.");
    return {};
  }

  const ActiveDisplayPaths active = queryActiveDisplayPaths();
  if (active.status != ERROR_SUCCESS) {
    Logger::err(str::format("getMonitorDevicePath: ",
                            active.sizeQueryFailed ? "GetDisplayConfigBufferSizes" : "QueryDisplayConfig",
                            " failed. ret: ", active.status, " LastError: ", GetLastError()));
    return {};
  }

  for (const DISPLAYCONFIG_PATH_INFO& path : active.paths) {
    DISPLAYCONFIG_SOURCE_DEVICE_NAME sourceName;
    // A path whose names cannot be read is passed over, since a later one may still be the
    // monitor's.
    if (LONG status = getSourceName(path, &sourceName); status != ERROR_SUCCESS) {
      Logger::err(str::format("getMonitorDevicePath: DisplayConfigGetDeviceInfo with "
                              "DISPLAYCONFIG_DEVICE_INFO_GET_SOURCE_NAME failed. ret: ",
                              status, " LastError: ", GetLastError()));
      continue;
    }
    DISPLAYCONFIG_TARGET_DEVICE_NAME targetName;
    if (LONG status = getTargetName(path, &targetName); status != ERROR_SUCCESS) {
      Logger::err(str::format("getMonitorDevicePath: DisplayConfigGetDeviceInfo with "
                              "DISPLAYCONFIG_DEVICE_INFO_GET_TARGET_NAME failed. ret: ",
                              status, " LastError: ", GetLastError()));
      continue;
    }
    if (std::wstring(sourceName.viewGdiDeviceName) == info.szDevice)
      return targetName.monitorDevicePath;
  }

  Logger::err("getMonitorDevicePath: Failed to find a link from source -> target.");
  return {};
}

// Asks for the value's size, then for its bytes. If the value grows between the two calls, the
// second one fails and the result is empty rather than cut short.
std::vector<uint8_t> readMonitorEdidFromKey(HKEY key) {
  DWORD size = 0;
  if (RegQueryValueExW(key, L"EDID", nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) {
    Logger::err("readMonitorEdidFromKey: Failed to get EDID reg key size");
    return {};
  }
  std::vector<uint8_t> edid(size);
  // The call overwrites this count, so it gets its own variable.
  DWORD readSize = size;
  if (RegQueryValueExW(key, L"EDID", nullptr, nullptr, edid.data(), &readSize) != ERROR_SUCCESS) {
    Logger::err("readMonitorEdidFromKey: Failed to get EDID reg key data");
    return {};
  }
  return edid;
}

// The interface's device path, or nothing when its detail cannot be read.
std::wstring getInterfacePath(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* interfaceData, SP_DEVINFO_DATA* deviceInfo) {
  // Asked for its size first, so a path of any length fits.
  DWORD size = 0;
  // This call is expected to fail for want of a buffer, so its result is not looked at; size stays
  // 0 if it failed for another reason, which the next check catches.
  SetupDiGetDeviceInterfaceDetailW(set, interfaceData, nullptr, 0, &size, nullptr);
  if (size < sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W))
    return {};

  // Storage made of whole records is aligned for the structure, and the extra one makes up for the
  // rounding down. With 6-byte records, a size of 100 gives 16 + 1 records, or 102 bytes.
  std::vector<SP_DEVICE_INTERFACE_DETAIL_DATA_W> storage(size / sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W) + 1);
  SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail = storage.data();
  // setupapi expects the size of the fixed structure here, not that of the whole buffer, and
  // refuses the call otherwise.
  detail->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
  if (!SetupDiGetDeviceInterfaceDetailW(set, interfaceData, detail, size, nullptr, deviceInfo))
    return {};
  return detail->DevicePath;
}

}  // namespace

std::vector<uint8_t> Win32WsiDriver::getMonitorEdid(HMONITOR monitor) {
  const std::wstring devicePath = getMonitorDevicePath(monitor);
  if (devicePath.empty()) {
    Logger::err("getMonitorEdid: Failed to get monitor device path.");
    return {};
  }

  HDEVINFO set = SetupDiGetClassDevsW(&MonitorInterfaceClass, nullptr, nullptr, DIGCF_DEVICEINTERFACE);
  // Destroyed on every way out: one set per lookup would otherwise leak.
  struct SetGuard {
    HDEVINFO set;
    ~SetGuard() {
      // SetupDiGetClassDevsW reports failure with this value rather than null; the loop below then
      // does not run and the lookup ends at the final error.
      if (set != INVALID_HANDLE_VALUE)
        SetupDiDestroyDeviceInfoList(set);
    }
  } guard{set};

  SP_DEVICE_INTERFACE_DATA interfaceData = {};
  interfaceData.cbSize = sizeof(interfaceData);
  for (DWORD member = 0;
       set != INVALID_HANDLE_VALUE &&
       SetupDiEnumDeviceInterfaces(set, nullptr, &MonitorInterfaceClass, member, &interfaceData);
       member++) {
    SP_DEVINFO_DATA deviceInfo = {};
    deviceInfo.cbSize = sizeof(deviceInfo);
    // Besides returning the path, this fills deviceInfo, which the registry key below is opened
    // with.
    const std::wstring interfacePath = getInterfacePath(set, &interfaceData, &deviceInfo);
    // Letter case is ignored, so a path that the two interfaces spell in different case still
    // matches.
    if (interfacePath.empty() || _wcsicmp(interfacePath.c_str(), devicePath.c_str()) != 0)
      continue;

    HKEY key = SetupDiOpenDevRegKey(set, &deviceInfo, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // This call too fails with INVALID_HANDLE_VALUE, so a test for null would miss it.
    if (key == INVALID_HANDLE_VALUE) {
      Logger::err("getMonitorEdid: Failed to open monitor device registry key.");
      return {};
    }
    std::vector<uint8_t> edid = readMonitorEdidFromKey(key);
    RegCloseKey(key);
    return edid;
  }

  Logger::err("getMonitorEdid: Failed to find device interface for monitor using setupapi.");
  return {};
}

}  // namespace wsi
