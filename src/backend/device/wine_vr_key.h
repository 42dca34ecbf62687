#pragma once

#include <cstdint>
#include <optional>
#include <string>

// Win32-bound. Wine's VR key, "Software\Wine\VR" of the current user: Wine's
// OpenVR bridge publishes there whether the VR runtime is up ("state") and
// which Vulkan extensions the compositor needs, so the process need not
// start the runtime itself.
namespace vexa {

// How long a start-up waits, in all, for Wine to settle the VR state: a
// runtime that never comes up must not hold the game at its first frame.
struct WineVrWaitLimit {
  uint32_t intervalMs = 1000;
  uint32_t intervals = 5;
};

class WineVrKey {
public:
  explicit WineVrKey(WineVrWaitLimit limit) noexcept : m_limit(limit) {}

  // Leaves the key open: the static provider that owns it is destroyed at
  // library unload, when the registry must not be called.
  ~WineVrKey() = default;

  WineVrKey(const WineVrKey&) = delete;
  WineVrKey& operator=(const WineVrKey&) = delete;

  // Opens the key for reading and restarts the wait allowance; logs at info
  // level when it cannot.
  bool open();
  void close();
  bool isOpen() const noexcept { return m_key != nullptr; }

  // True when Wine reports the runtime ready ("state" 1). State 0 means Wine
  // is still deciding: wait for the value to change, within the allowance
  // left for this opening of the key.
  bool waitUntilReady();

  // A string value's bytes as the registry counts them, or nothing after
  // logging the failure.
  std::optional<std::string> queryString(const char* name);

private:
  // Reads "state"; logs and returns nothing when it cannot.
  std::optional<uint32_t> readState();

  // Waits for the change event within the allowance; false when the wait
  // ended without a change.
  bool waitForChange(void* event);

  WineVrWaitLimit m_limit;
  void* m_key = nullptr;
  uint32_t m_intervalsLeft = 0;
};

}  // namespace vexa
