#include "util/thread.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <exception>
#include <string>
#include <system_error>
#include <utility>

#include "util/env.h"
#include "util/error.h"
#include "util/format.h"
#include "util/log.h"
#include "util/process_exit.h"

namespace vexa {

namespace {

// Callers compare these codes with the numbers of the C runtime.
static_assert(static_cast<int>(std::errc::resource_unavailable_try_again) == 11);
static_assert(static_cast<int>(std::errc::invalid_argument) == 22);
static_assert(static_cast<int>(std::errc::resource_deadlock_would_occur) == 36);

// The lock objects live in pointer-sized words of the class, so thread.h
// needs no <windows.h>; both Win32 records are one pointer, zero when idle.
static_assert(sizeof(SRWLOCK) == sizeof(void*) && alignof(SRWLOCK) <= alignof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*) &&
              alignof(CONDITION_VARIABLE) <= alignof(void*));

// Address space only: the threads that need more commit it as they grow.
constexpr SIZE_T ThreadStackReservation = 1 << 20;

[[noreturn]] void throwSystemError(std::errc code, const char* text) {
  throw std::system_error(std::make_error_code(code), text);
}

PSRWLOCK srwLock(void** storage) {
  return reinterpret_cast<PSRWLOCK>(storage);
}

PCONDITION_VARIABLE conditionVariable(void** storage) {
  return reinterpret_cast<PCONDITION_VARIABLE>(storage);
}

// Runs inside the thread entry, which nothing may unwind out of: a failure
// to log is dropped.
void logThreadFailure(const char* reason) noexcept {
  try {
    Logger::err(std::string("vexa::thread: Thread function failed: ") + reason);
  } catch (...) {
  }
}

// One line for the first thread to end the process, naming the thread and
// what it threw; the runtime's own handler would say neither.
thread_local bool t_libraryThread = false;

[[noreturn]] void reportTerminate() noexcept {
  // The process ends from wherever it stopped, perhaps holding a lock the
  // exit callback's waits would need.
  forgoProcessExitCallback();
  static std::atomic<bool> reported = false;
  if (!reported.exchange(true)) {
    try {
      const char* name = env::getThreadName();
      std::string line = *name ? str::format("terminate called on \"", name, "\" ")
                               : str::format("terminate called on thread ", ::GetCurrentThreadId(), " ");
      if (const std::exception_ptr active = std::current_exception()) {
        try {
          std::rethrow_exception(active);
        } catch (const VexaError& e) {
          line += "after throwing: " + e.message();
        } catch (const std::exception& e) {
          line += std::string("after throwing: ") + e.what();
        } catch (...) {
          line += "after throwing an unknown exception";
        }
      } else {
        line += "without an active exception";
      }
      Logger::err(line);
    } catch (...) {
    }
  }
  std::abort();
}

void installTerminateHandler() noexcept {
  static std::atomic<bool> installed = false;
  if (!installed.exchange(true, std::memory_order_relaxed))
    std::set_terminate(&reportTerminate);
}

}  // namespace

// Once a thread of this module runs, its code must stay mapped until the
// process ends: a game that frees the library after grGlideShutdown would
// otherwise unmap code that the kept device's threads still run.
void pinOwnModule() noexcept {
  static std::atomic<bool> pinned = false;
  if (pinned.exchange(true, std::memory_order_relaxed))
    return;
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&pinOwnModule), &module);
}

struct thread::Record {
  HANDLE handle = nullptr;
  DWORD threadId = 0;
  // One reference for the wrapper, one for the running thread.
  std::atomic<uint32_t> refCount = {2};
  std::function<void()> function;
};

thread::thread(std::function<void()> function) : m_record(new Record) {
  pinOwnModule();
  installTerminateHandler();
  m_record->function = std::move(function);

  m_record->handle = ::CreateThread(nullptr, ThreadStackReservation, &thread::threadProc,
                                    m_record, STACK_SIZE_PARAM_IS_A_RESERVATION,
                                    &m_record->threadId);

  if (!m_record->handle) {
    delete std::exchange(m_record, nullptr);
    throwSystemError(std::errc::resource_unavailable_try_again, "Failed to create thread");
  }
}

thread::~thread() {
  if (joinable())
    std::terminate();
}

thread::thread(thread&& other) noexcept : m_record(std::exchange(other.m_record, nullptr)) {}

thread& thread::operator=(thread&& other) noexcept {
  if (this != &other) {
    // A thread that still runs is left to finish on its own, as if
    // detached; it frees the record when it ends.
    if (m_record)
      releaseRecord(m_record);
    m_record = std::exchange(other.m_record, nullptr);
  }
  return *this;
}

void thread::join() {
  if (!joinable())
    throwSystemError(std::errc::invalid_argument, "Thread not joinable");

  // The Win32 id of the calling thread: the C++ runtime's own thread ids are
  // not Win32 ids under every mingw threading model.
  if (m_record->threadId == ::GetCurrentThreadId())
    throwSystemError(std::errc::resource_deadlock_would_occur, "Cannot join current thread");

  if (::WaitForSingleObjectEx(m_record->handle, INFINITE, FALSE) == WAIT_FAILED)
    throwSystemError(std::errc::invalid_argument, "Joining thread failed");

  releaseRecord(std::exchange(m_record, nullptr));
}

void thread::setPriority(ThreadPriority priority) {
  if (!joinable())
    return;

  int value = priority == ThreadPriority::Lowest ? THREAD_PRIORITY_LOWEST : THREAD_PRIORITY_NORMAL;
  ::SetThreadPriority(m_record->handle, value);
}

void* thread::nativeHandle() const noexcept {
  return m_record ? m_record->handle : nullptr;
}

uint32_t thread::hardware_concurrency() {
  SYSTEM_INFO info = {};
  ::GetSystemInfo(&info);
  return info.dwNumberOfProcessors;
}

bool isLibraryThread() noexcept { return t_libraryThread; }

unsigned long __stdcall thread::threadProc(void* parameter) {
  auto record = static_cast<Record*>(parameter);
  DWORD exitCode = 1;
  t_libraryThread = true;

  // Nothing may unwind out of a Win32 thread entry; the failure is logged so
  // that a thread which vanished leaves a trace.
  if (!record->function) {
    logThreadFailure("Empty thread function");
  } else {
    try {
      record->function();
      exitCode = 0;
    } catch (const VexaError& e) {
      logThreadFailure(e.message().c_str());
    } catch (const std::exception& e) {
      logThreadFailure(e.what());
    } catch (...) {
      logThreadFailure("Unknown exception");
    }
  }

  releaseRecord(record);
  return exitCode;
}

void thread::releaseRecord(Record* record) noexcept {
  if (record->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;

  if (record->handle)
    ::CloseHandle(record->handle);
  delete record;
}

void mutex::lock() {
  ::AcquireSRWLockExclusive(srwLock(&m_lock));
}

void mutex::unlock() {
  ::ReleaseSRWLockExclusive(srwLock(&m_lock));
}

bool mutex::try_lock() {
  return ::TryAcquireSRWLockExclusive(srwLock(&m_lock)) != 0;
}

condition_variable::condition_variable() noexcept {
  ::InitializeConditionVariable(conditionVariable(&m_condition));
}

void condition_variable::wait(std::unique_lock<mutex>& lock) {
  ::SleepConditionVariableSRW(conditionVariable(&m_condition), srwLock(&lock.mutex()->m_lock),
                              INFINITE, 0);
}

void condition_variable::waitFor(std::unique_lock<mutex>& lock, uint32_t milliseconds) {
  ::SleepConditionVariableSRW(conditionVariable(&m_condition), srwLock(&lock.mutex()->m_lock), milliseconds, 0);
}

void condition_variable::notify_one() {
  ::WakeConditionVariable(conditionVariable(&m_condition));
}

void condition_variable::notify_all() {
  ::WakeAllConditionVariable(conditionVariable(&m_condition));
}

}  // namespace vexa
