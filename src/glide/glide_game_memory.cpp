#include "glide/glide_game_memory.h"

#include <atomic>

namespace vexa {

namespace {

std::atomic<bool> g_keepGameMemory = false;

}  // namespace

GlideGameMemory::~GlideGameMemory() {
  // Whichever thread lets the owner go (a game thread, the command stream's
  // last reference, the ending thread) sees the word once it was given.
  if (!g_keepGameMemory.load(std::memory_order_acquire))
    delete[] m_bytes;
}

void GlideGameMemory::Allocate(size_t size) {
  if (m_bytes)
    return;
  m_bytes = new uint8_t[size]();
  m_size = size;
}

void GlideGameMemory::KeepToProcessEnd() noexcept { g_keepGameMemory.store(true, std::memory_order_release); }

}  // namespace vexa
