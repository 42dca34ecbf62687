#pragma once

#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include "backend/submit/cs_chunk.h"
#include "util/thread.h"

namespace vexa {

// Recycles command-stream chunks, so recording allocates nothing once the
// stream has warmed up. It must outlive every chunk reference and the
// command-stream thread that holds them.
template <typename Context>
class VexaCsChunkPool {
public:
  using Chunk = VexaCsChunk<Context>;

  VexaCsChunkPool() = default;

  ~VexaCsChunkPool() {
    for (Chunk* chunk : m_chunks)
      delete chunk;
  }

  VexaCsChunkPool(const VexaCsChunkPool&) = delete;
  VexaCsChunkPool& operator=(const VexaCsChunkPool&) = delete;

  // An empty chunk with no reference yet: the caller wraps it in a
  // VexaCsChunkRef. The most recently freed chunk comes back first, while
  // its memory is still warm in the cache.
  Chunk* allocChunk(uint32_t flags) {
    Chunk* chunk = nullptr;
    {
      std::lock_guard lock(m_mutex);
      if (!m_chunks.empty()) {
        chunk = m_chunks.back();
        m_chunks.pop_back();
      }
    }

    if (!chunk)
      chunk = new Chunk();

    chunk->init(flags);
    return chunk;
  }

  // Destroys the chunk's remaining commands outside the lock, so no command
  // destructor ever runs under it, then keeps the chunk for reuse.
  void freeChunk(Chunk* chunk) {
    chunk->reset();

    std::lock_guard lock(m_mutex);
    m_chunks.push_back(chunk);
  }

private:
  mutex m_mutex;
  std::vector<Chunk*> m_chunks;
};

// Keeps a chunk alive while it travels from the recorder to "vexa-cs"; the
// last reference hands the chunk back to its pool. References move, they
// are never copied.
template <typename Context>
class VexaCsChunkRef {
public:
  using Chunk = VexaCsChunk<Context>;
  using Pool = VexaCsChunkPool<Context>;

  VexaCsChunkRef() = default;

  VexaCsChunkRef(Chunk* chunk, Pool* pool) : m_chunk(chunk), m_pool(pool) {
    if (m_chunk)
      m_chunk->incRef();
  }

  VexaCsChunkRef(VexaCsChunkRef&& other) noexcept
  : m_chunk(std::exchange(other.m_chunk, nullptr)), m_pool(std::exchange(other.m_pool, nullptr)) {}

  VexaCsChunkRef& operator=(VexaCsChunkRef&& other) noexcept {
    if (this != &other) {
      release();
      m_chunk = std::exchange(other.m_chunk, nullptr);
      m_pool = std::exchange(other.m_pool, nullptr);
    }
    return *this;
  }

  ~VexaCsChunkRef() { release(); }

  VexaCsChunkRef(const VexaCsChunkRef&) = delete;
  VexaCsChunkRef& operator=(const VexaCsChunkRef&) = delete;

  // Drops the reference and leaves this one empty.
  void release() {
    Chunk* chunk = std::exchange(m_chunk, nullptr);
    Pool* pool = std::exchange(m_pool, nullptr);
    if (chunk && chunk->decRef() == 0)
      pool->freeChunk(chunk);
  }

  Chunk* get() const { return m_chunk; }
  Chunk* operator->() const { return m_chunk; }
  explicit operator bool() const { return m_chunk != nullptr; }

private:
  Chunk* m_chunk = nullptr;
  Pool* m_pool = nullptr;
};

}  // namespace vexa
