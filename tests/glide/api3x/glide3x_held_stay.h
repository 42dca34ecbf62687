#pragma once

// A game thread held inside glide3x.dll on purpose: grGet writes its answer
// into a page the game cannot write, and a vectored exception handler keeps
// the thread there, counted inside the device without its lock, until
// released; then the write goes ahead. And a thread that waits until the
// library has no device, then sends a window a message: the main thread
// answers it only where it takes sent messages.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <thread>

#include "glide3x_entry.h"

namespace vexa::test {

class HeldStay {
public:
  HeldStay() {
    SYSTEM_INFO system = {};
    GetSystemInfo(&system);
    m_pageSize = system.dwPageSize;
    m_page = static_cast<uint8_t*>(VirtualAlloc(nullptr, m_pageSize, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    s_instance = this;
    m_handler = AddVectoredExceptionHandler(1, HoldOnWrite);
  }
  ~HeldStay() {
    RemoveVectoredExceptionHandler(m_handler);
    s_instance = nullptr;
    VirtualFree(m_page, 0, MEM_RELEASE);
    CloseHandle(m_held);
    CloseHandle(m_release);
  }

  HeldStay(const HeldStay&) = delete;
  HeldStay& operator=(const HeldStay&) = delete;

  bool ready() const { return m_page && m_handler && m_held && m_release; }

  // A thread that calls grGet into the page and is held there; its answer
  // goes to `answered`. Returns once the thread is held.
  std::thread Hold(std::atomic<uint32_t>& answered) {
    ResetEvent(m_held);
    ResetEvent(m_release);
    DWORD previous = 0;
    VirtualProtect(m_page, m_pageSize, PAGE_NOACCESS, &previous);
    std::thread thread([this, &answered] {
      using GetFn = uint32_t __stdcall(uint32_t, uint32_t, int32_t*);
      constexpr uint32_t kNumBoards = 15;
      answered = Entry<GetFn>("grGet")(kNumBoards, 4, reinterpret_cast<int32_t*>(m_page));
    });
    WaitForSingleObject(m_held, INFINITE);
    return thread;
  }

  void Release() { SetEvent(m_release); }
  HANDLE ReleaseEvent() const { return m_release; }
  // What grGet wrote once released: the board count, 1.
  int32_t Written() const {
    int32_t value = 0;
    std::memcpy(&value, m_page, sizeof(value));
    return value;
  }

  // A thread that waits until the library has no device, then sends the
  // window the message.
  static std::thread SendOnceDeviceGone(HWND window, UINT message) {
    return std::thread([window, message] {
      using GetStringFn = const char* __stdcall(uint32_t);
      constexpr uint32_t kHardware = 0xA1;
      while (std::strcmp(Entry<GetStringFn>("grGetString")(kHardware), "TESK") != 0)
        SwitchToThread();
      SendMessageW(window, message, 0, 0);
    });
  }

private:
  static LONG CALLBACK HoldOnWrite(EXCEPTION_POINTERS* info) {
    const EXCEPTION_RECORD& record = *info->ExceptionRecord;
    HeldStay* self = s_instance;
    if (!self || record.ExceptionCode != EXCEPTION_ACCESS_VIOLATION || record.NumberParameters < 2)
      return EXCEPTION_CONTINUE_SEARCH;
    const auto* address = reinterpret_cast<const uint8_t*>(record.ExceptionInformation[1]);
    if (address < self->m_page || address >= self->m_page + self->m_pageSize)
      return EXCEPTION_CONTINUE_SEARCH;
    SetEvent(self->m_held);
    WaitForSingleObject(self->m_release, INFINITE);
    DWORD previous = 0;
    VirtualProtect(self->m_page, self->m_pageSize, PAGE_READWRITE, &previous);
    return EXCEPTION_CONTINUE_EXECUTION;
  }

  static inline HeldStay* s_instance = nullptr;
  uint8_t* m_page = nullptr;
  DWORD m_pageSize = 0;
  HANDLE m_held = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE m_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  void* m_handler = nullptr;
};

}  // namespace vexa::test
