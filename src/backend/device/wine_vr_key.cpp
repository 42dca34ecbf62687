/*
 * Reads the VR state and strings from the registry, waiting for the state to leave 0. The key has
 * to be opened before any query, and opening it refills the count of wait intervals that
 * waitUntilReady and waitForChange then use up. Failures are logged and come back as false or an
 * empty optional.
 */
#include "backend/device/wine_vr_key.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "util/format.h"
#include "util/log.h"

namespace vexa {

bool WineVrKey::open() {
  HKEY key = nullptr;
  const LSTATUS status = RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Wine\\VR", 0, KEY_READ, &key);
  if (status != ERROR_SUCCESS) {
    Logger::info(str::format("OpenVR: could not open registry key, status ", status));
    return false;
  }
  m_key = key;
  m_intervalsLeft = m_limit.intervals;
  return true;
}

void WineVrKey::close() {
  if (m_key)
    RegCloseKey(static_cast<HKEY>(m_key));
  m_key = nullptr;
}

std::optional<uint32_t> WineVrKey::readState() {
  DWORD type = 0;
  DWORD value = 0;
  DWORD size = sizeof(value);
  const LSTATUS status =
      RegQueryValueExA(static_cast<HKEY>(m_key), "state", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
  if (status != ERROR_SUCCESS) {
    Logger::err(str::format("OpenVR: could not query value, status ", status));
    return std::nullopt;
  }
  // Another type of four bytes or less would also fit the buffer, so success alone does not prove
  // a number.
  if (type != REG_DWORD) {
    Logger::err(str::format("OpenVR: unexpected value type ", type));
    return std::nullopt;
  }
  return value;
}

// Each wait spends one interval, even when the event is signalled, so repeated changes cannot
// stretch the total. With 5 intervals of 1000 ms the waits end after at most about 5 seconds.
bool WineVrKey::waitForChange(void* event) {
  while (m_intervalsLeft > 0) {
    m_intervalsLeft--;
    const DWORD result = WaitForSingleObject(static_cast<HANDLE>(event), m_limit.intervalMs);
    if (result == WAIT_OBJECT_0)
      return true;
    if (result != WAIT_TIMEOUT) {
      Logger::err(str::format("Got unexpected wait status ", result));
      return false;
    }
    if (m_intervalsLeft > 0) {
      Logger::warn("VR state wait timeout (retrying)");
    } else {
      Logger::warn(str::format("OpenVR: VR state not ready after ", uint64_t(m_limit.intervals) * m_limit.intervalMs,
                               " ms, going on without VR extensions"));
    }
  }
  return false;
}

bool WineVrKey::waitUntilReady() {
  std::optional<uint32_t> state = readState();
  if (!state)
    return false;

  if (*state == 0 && m_intervalsLeft > 0) {
    // The event resets itself when a wait succeeds, so the next pass starts unsignalled.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (;;) {
      // Registered before the state is read: a change between the read and the wait still signals
      // the event. One registration reports one change, so each pass registers again.
      if (RegNotifyChangeKeyValue(static_cast<HKEY>(m_key), FALSE, REG_NOTIFY_CHANGE_LAST_SET, event, TRUE) !=
          ERROR_SUCCESS) {
        Logger::err("Error registering registry change notification");
        break;
      }
      state = readState();
      if (!state || *state != 0 || !waitForChange(event))
        break;
    }
    CloseHandle(event);
  }
  return state && *state == 1;
}

std::optional<std::string> WineVrKey::queryString(const char* name) {
  DWORD size = 0;
  LSTATUS status = RegQueryValueExA(static_cast<HKEY>(m_key), name, nullptr, nullptr, nullptr, &size);
  if (status != ERROR_SUCCESS) {
    Logger::err(str::format("OpenVR: could not query value, status ", status));
    return std::nullopt;
  }

  if (size == 0)
    return std::string();

  std::vector<char> buffer(size);
  // The first call only asked for the size. If the value has grown since, this call fails and
  // nothing is returned.
  status = RegQueryValueExA(static_cast<HKEY>(m_key), name, nullptr, nullptr, reinterpret_cast<BYTE*>(buffer.data()),
                            &size);
  if (status != ERROR_SUCCESS) {
    Logger::err(str::format("OpenVR: could not query value, status ", status));
    return std::nullopt;
  }
  return std::string(buffer.data(), std::min<size_t>(size, buffer.size()));
}

}  // namespace vexa
