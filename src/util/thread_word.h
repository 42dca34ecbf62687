#pragma once

#include <cstddef>
#include <cstdint>

// Win32-bound, without <windows.h>, as thread.h.

namespace vexa {

// A pointer-sized word of each thread's own, zero in every thread at first:
// a Win32 TLS slot read and written straight in the thread's environment
// block where the slot lies there, where TlsGetValue finds it too. The
// compiler's thread_local goes through TlsGetValue with this toolchain,
// some 10 ns a call under Wine, which a caller on every Glide call pays
// twice. The word holds a value, never a pointer into a stack: a thread
// unwound past its writer (a structured exception, a longjmp) must find
// nothing there that points into a frame gone.
class ThreadWord {
public:
  ThreadWord() noexcept;
  // Gives the slot back: for a word whose threads are all done with it.
  ~ThreadWord();

  ThreadWord(const ThreadWord&) = delete;
  ThreadWord& operator=(const ThreadWord&) = delete;

  // False when the process had no slot left; the word then reads zero and
  // keeps nothing.
  bool available() const noexcept { return m_index != kNoSlot; }

  uintptr_t get() const noexcept {
    if (m_index < kSlotsInBlock)
      return blockSlots()[m_index];
    return getOutsideBlock();
  }

  void set(uintptr_t value) noexcept {
    if (m_index < kSlotsInBlock)
      blockSlots()[m_index] = value;
    else
      setOutsideBlock(value);
  }

private:
  // TLS_OUT_OF_INDEXES.
  static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
  // The slots the environment block holds itself, and where they lie in it
  // (checked against the system's header in thread_word.cpp).
  static constexpr uint32_t kSlotsInBlock = 64;
  static constexpr size_t kSlotsOffset = sizeof(void*) == 8 ? 0x1480 : 0xE10;

  static uintptr_t* blockSlots() noexcept {
    uint8_t* block;
#if defined(__x86_64__)
    __asm__("movq %%gs:0x30, %0" : "=r"(block));
#elif defined(__i386__)
    __asm__("movl %%fs:0x18, %0" : "=r"(block));
#else
#error "ThreadWord reads the thread environment block of x86 Windows"
#endif
    return reinterpret_cast<uintptr_t*>(block + kSlotsOffset);
  }

  uintptr_t getOutsideBlock() const noexcept;
  void setOutsideBlock(uintptr_t value) noexcept;

  const uint32_t m_index;
};

}  // namespace vexa
