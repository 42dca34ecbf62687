#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

// Win32-bound. This header is included by the logger and so by most of the
// system; it deliberately leaves <windows.h> out and keeps the Win32 lock
// objects as pointer-sized words that thread.cpp hands to the system.

namespace vexa {

// Keeps the module holding this code mapped until the process ends, even
// when it is freed: for code that runs after the caller is done with it,
// as a thread of the module or a hook it installed does.
void pinOwnModule() noexcept;

// Whether the calling thread was started by vexa::thread.
bool isLibraryThread() noexcept;

enum class ThreadPriority : uint32_t {
  Normal = 0,
  Lowest = 1,
};

// Thread wrapper in the shape of std::thread. The thread and the wrapper
// share a reference-counted start record, so a thread that ends before it
// is joined (or after its wrapper was moved over) frees it exactly once.
// An exception escaping the function is logged and ends the thread with
// exit code 1; so does an empty function.
class thread {
public:
  thread() noexcept = default;
  explicit thread(std::function<void()> function);
  ~thread();

  thread(thread&& other) noexcept;
  thread& operator=(thread&& other) noexcept;

  thread(const thread&) = delete;
  thread& operator=(const thread&) = delete;

  bool joinable() const noexcept { return m_record != nullptr; }

  // Throws std::system_error: 22 when not joinable or the wait fails, 36
  // when called from the thread itself. A failed join leaves it joinable.
  void join();

  void setPriority(ThreadPriority priority);

  // The Win32 thread handle while joinable, else null. It stays owned by
  // the wrapper; callers that need it after join duplicate it.
  void* nativeHandle() const noexcept;

  static uint32_t hardware_concurrency();

private:
  struct Record;

  static unsigned long __stdcall threadProc(void* parameter);
  static void releaseRecord(Record* record) noexcept;

  Record* m_record = nullptr;
};

// A Win32 slim reader/writer lock taken exclusively. Not recursive.
class mutex {
public:
  mutex() noexcept = default;
  mutex(const mutex&) = delete;
  mutex& operator=(const mutex&) = delete;

  void lock();
  void unlock();
  // False at once when another thread holds the lock.
  bool try_lock();

private:
  friend class condition_variable;

  // Storage of the SRWLOCK; zero is its unlocked initial state.
  void* m_lock = nullptr;
};

// A Win32 condition variable that waits together with a vexa::mutex.
class condition_variable {
public:
  condition_variable() noexcept;
  condition_variable(const condition_variable&) = delete;
  condition_variable& operator=(const condition_variable&) = delete;

  // The lock must be held; it is released while sleeping and held again on
  // return. Wake-ups may be spurious: callers loop on their predicate or use
  // the predicate form.
  void wait(std::unique_lock<mutex>& lock);

  template <typename Predicate>
  void wait(std::unique_lock<mutex>& lock, Predicate predicate) {
    while (!predicate())
      wait(lock);
  }

  // As wait, but returns after at most `milliseconds` as well.
  void waitFor(std::unique_lock<mutex>& lock, uint32_t milliseconds);

  void notify_one();
  void notify_all();

private:
  // Storage of the CONDITION_VARIABLE.
  void* m_condition = nullptr;
};

}  // namespace vexa
