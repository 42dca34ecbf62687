#include "util/sleep.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "util/format.h"
#include "util/log.h"

namespace vexa {

perf_clock::time_point perf_clock::now() {
  static const int64_t frequency = [] {
    LARGE_INTEGER value;
    QueryPerformanceFrequency(&value);
    return int64_t(value.QuadPart);
  }();

  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);

  // Split so that counter * 10^9 cannot overflow after a long uptime.
  const int64_t c = counter.QuadPart;
  const int64_t ns = (c / frequency) * 1000000000 + ((c % frequency) * 1000000000) / frequency;
  return time_point(duration(ns));
}

}  // namespace vexa

namespace util {

namespace {

using NtQueryTimerResolutionProc = LONG(__stdcall*)(ULONG* coarsest, ULONG* finest, ULONG* current);
using NtSetTimerResolutionProc = LONG(__stdcall*)(ULONG desired, BOOLEAN set, ULONG* current);

SleepTimer g_sleepTimer;

}  // namespace

SleepTimer& SleepTimer::instance() {
  return g_sleepTimer;
}

vexa::perf_clock::time_point SleepTimer::sleepFor(vexa::perf_clock::time_point start, int64_t duration) {
  if (duration <= 0)
    return start;

  if (!m_initialized.load(std::memory_order_acquire))
    initializeOnce();

  int64_t limit = sleepSpinLimit(duration, m_granularity, m_threshold);
  int64_t end = preciseSleep(*this, start.time_since_epoch().count(), duration, limit);
  return vexa::perf_clock::time_point(vexa::perf_clock::duration(end));
}

void SleepTimer::systemSleep(int64_t duration) {
  if (m_ntDelayExecution) {
    // A negative interval is relative to now.
    int64_t interval = -duration;
    m_ntDelayExecution(FALSE, &interval);
  } else if (duration > 0) {
    Sleep(DWORD(std::min<int64_t>((duration + 9999) / 10000, INFINITE - 1)));
  }
}

int64_t SleepTimer::now() {
  return vexa::perf_clock::now().time_since_epoch().count();
}

void SleepTimer::initializeOnce() {
  std::lock_guard lock(m_mutex);
  if (m_initialized.load(std::memory_order_relaxed))
    return;

  initialize();
  m_threshold = 4 * m_granularity;
  m_initialized.store(true, std::memory_order_release);
}

void SleepTimer::initialize() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (!ntdll) {
    m_granularity = 10000;
    return;
  }

  m_ntDelayExecution = reinterpret_cast<NtDelayExecutionProc>(
    reinterpret_cast<void*>(GetProcAddress(ntdll, "NtDelayExecution")));
  auto queryResolution = reinterpret_cast<NtQueryTimerResolutionProc>(
    reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQueryTimerResolution")));
  auto setResolution = reinterpret_cast<NtSetTimerResolutionProc>(
    reinterpret_cast<void*>(GetProcAddress(ntdll, "NtSetTimerResolution")));

  ULONG coarsest = 0, finest = 0, current = 0;
  if (!queryResolution || queryResolution(&coarsest, &finest, &current))
    return;
  m_granularity = current;

  // The raised resolution stays in force for the life of the process.
  if (setResolution && !setResolution(finest, TRUE, &current)) {
    vexa::Logger::info(str::format("Setting timer interval to ", double(finest) / 10.0, " us"));
    m_granularity = finest;
  }
}

}  // namespace util
