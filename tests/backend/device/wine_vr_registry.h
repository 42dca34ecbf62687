#pragma once

// Wine's VR key for the OpenVR provider tests, in a private copy of the
// current user's hive: the test process sees its own HKEY_CURRENT_USER, so
// the shared Wine prefix and tests running beside it are never touched.

#include <windows.h>

#include <string>

namespace vexa::test {

class WineVrRegistry {
public:
  WineVrRegistry() {
    static int counter = 0;
    m_rootName = L"Software\\tesk-vr-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(++counter);
    RegCreateKeyExW(HKEY_CURRENT_USER, m_rootName.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_root, nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, m_root);
  }

  ~WineVrRegistry() {
    if (m_key)
      RegCloseKey(m_key);
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(m_root);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_rootName.c_str());
  }

  WineVrRegistry(const WineVrRegistry&) = delete;
  WineVrRegistry& operator=(const WineVrRegistry&) = delete;

  bool overridden() const { return m_root != nullptr; }

  // Creates "Software\Wine\VR", as Wine's VR bridge does when it starts.
  void createKey() {
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\VR", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr);
  }

  void setState(DWORD state) {
    RegSetValueExW(m_key, L"state", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&state), sizeof(state));
  }

  void setString(const char* name, const std::string& text) {
    RegSetValueExA(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), DWORD(text.size() + 1));
  }

private:
  std::wstring m_rootName;
  HKEY m_root = nullptr;
  HKEY m_key = nullptr;
};

}  // namespace vexa::test
