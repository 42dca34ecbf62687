#include "util/thread_word.h"

#include <windows.h>
#include <winternl.h>

#include <cstddef>

namespace vexa {

static_assert(offsetof(TEB, TlsSlots) == 0xE10 || sizeof(void*) == 8);
static_assert(offsetof(TEB, TlsSlots) == 0x1480 || sizeof(void*) == 4);
static_assert(TLS_OUT_OF_INDEXES == 0xFFFFFFFFu);

ThreadWord::ThreadWord() noexcept : m_index(TlsAlloc()) {}

ThreadWord::~ThreadWord() {
  if (available())
    TlsFree(m_index);
}

uintptr_t ThreadWord::getOutsideBlock() const noexcept {
  return available() ? reinterpret_cast<uintptr_t>(TlsGetValue(m_index)) : 0;
}

void ThreadWord::setOutsideBlock(uintptr_t value) noexcept {
  if (available())
    TlsSetValue(m_index, reinterpret_cast<void*>(value));
}

}  // namespace vexa
