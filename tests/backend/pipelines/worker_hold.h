#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

#include <windows.h>

#include "support/device_function_spy.h"

namespace vexa::test {

// Holds every compiler thread at its next graphics pipeline creation, after
// `onWorker`, until release: what the test reads meanwhile comes from its
// own thread alone, however busy the machine is.
class WorkerHold {
public:
  void hold(DeviceFunctionSpy& spy, std::function<void()> onWorker = nullptr) {
    const DWORD testThread = GetCurrentThreadId();
    m_held = true;
    spy.onCall<&VexaDeviceFunctions::vkCreateGraphicsPipelines>([this, testThread, onWorker](auto...) {
      if (GetCurrentThreadId() == testThread)
        return;
      if (onWorker)
        onWorker();
      m_waiting++;
      while (m_held.load())
        Sleep(1);
    });
  }

  // Until `count` workers wait at their creation.
  void waitForHeld(uint32_t count) {
    for (int i = 0; i < 10000 && m_waiting.load() < count; i++)
      Sleep(1);
  }

  void release() { m_held = false; }

private:
  std::atomic<bool> m_held = false;
  std::atomic<uint32_t> m_waiting = 0;
};

}  // namespace vexa::test
