#include "backend/present/surface_size_gate.h"

#include <windows.h>

#include "util/format.h"
#include "util/log.h"
#include "util/sent_messages.h"

namespace vexa {

SurfaceSizeGate::SurfaceSizeGate(Bounds bounds)
    : m_bounds(bounds), m_changed(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

SurfaceSizeGate::~SurfaceSizeGate() {
  if (m_changed)
    CloseHandle(m_changed);
}

template <typename Free>
bool SurfaceSizeGate::waitUntil(std::unique_lock<std::mutex>& lock, uint32_t boundMs, bool takeSentMessages,
                                Free free) {
  const ULONGLONG deadline = GetTickCount64() + boundMs;
  while (!free()) {
    const ULONGLONG now = GetTickCount64();
    // Without an event there is nothing to wait on: go on at once.
    if (now >= deadline || !m_changed)
      return false;
    // Reset under the lock: whoever frees the gate sets it under the lock
    // after, so no opening is missed.
    ResetEvent(m_changed);
    lock.unlock();
    const DWORD left = DWORD(deadline - now);
    if (takeSentMessages)
      waitTakingSentMessages(m_changed, left);
    else
      WaitForSingleObject(m_changed, left);
    lock.lock();
  }
  return true;
}

void SurfaceSizeGate::opened() {
  if (m_changed)
    SetEvent(m_changed);
}

void SurfaceSizeGate::beginResize() {
  const uint32_t self = GetCurrentThreadId();
  std::unique_lock lock(m_mutex);
  if (!waitUntil(lock, m_bounds.resizeWaitMs, true, [&] { return !m_creationThread || m_creationThread == self; }))
    Logger::info(str::format("Presenter: A swap chain's creation outlasted ", m_bounds.resizeWaitMs,
                             " ms; the window's resize goes on beside it"));
  if (m_resizeThread != self)
    m_resizeBegan = GetTickCount64();
  m_resizeThread = self;
}

void SurfaceSizeGate::endResize() {
  std::lock_guard lock(m_mutex);
  if (m_resizeThread != GetCurrentThreadId())
    return;
  m_resizeThread = 0;
  opened();
}

void SurfaceSizeGate::forgetResize() {
  std::lock_guard lock(m_mutex);
  if (!m_resizeThread)
    return;
  m_resizeThread = 0;
  opened();
}

SurfaceSizeGate::Creation::Creation(SurfaceSizeGate& gate) : m_gate(gate) {
  const uint32_t self = GetCurrentThreadId();
  std::unique_lock lock(gate.m_mutex);
  auto resizing = [&] { return gate.m_resizeThread && gate.m_resizeThread != self; };
  // One wait for both, so what it found still holds when the gate is taken.
  // Another creation is a presenter of the same library on another window,
  // as rare as it is short: it is given way to as a resize is.
  gate.waitUntil(lock, gate.m_bounds.creationWaitMs, false, [&] { return !resizing() && !gate.m_creationThread; });
  if (resizing() && GetTickCount64() - gate.m_resizeBegan >= gate.m_bounds.resizeHoldMs) {
    Logger::info(str::format("Presenter: A resize of the window has been under way for ",
                             gate.m_bounds.resizeHoldMs, " ms or more; the swap chain is made beside it"));
    gate.m_resizeThread = 0;
  }
  if (resizing() || gate.m_creationThread)
    return;
  gate.m_creationThread = self;
  m_held = true;
}

SurfaceSizeGate::Creation::~Creation() {
  if (!m_held)
    return;
  std::lock_guard lock(m_gate.m_mutex);
  m_gate.m_creationThread = 0;
  m_gate.opened();
}

}  // namespace vexa
