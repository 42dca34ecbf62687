#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "backend/submit/cs_cmd.h"

namespace vexa {

template <typename Context>
class VexaCsChunkRef;

// Bits of a chunk's flags.
struct VexaCsChunkFlags {
  // Commands are destroyed right after they ran.
  static constexpr uint32_t SingleUse = 1u << 0;
};

// Logs that a data command needs more than an empty chunk offers, so the
// recorder's retry on a fresh chunk cannot succeed either. It writes through
// the library's logger and so exists only in the Windows builds.
void logCsDataCmdTooLarge(size_t size);

// A 64-byte header and a 16 KiB command area. The recording thread fills
// it, "vexa-cs" executes it; the queue lock of the hand-over orders the two,
// so the chunk has no lock of its own.
template <typename Context>
class alignas(64) VexaCsChunk {
  friend class VexaCsChunkRef<Context>;

public:
  static constexpr size_t CommandAreaSize = 16384;

  VexaCsChunk() = default;
  ~VexaCsChunk() { destroyCommands(); }

  VexaCsChunk(const VexaCsChunk&) = delete;
  VexaCsChunk& operator=(const VexaCsChunk&) = delete;

  void init(uint32_t flags) { m_flags = flags; }

  uint32_t flags() const { return m_flags; }
  uint32_t used() const { return m_used; }
  bool empty() const { return m_used == 0; }

  // Records fn; false when it does not fit behind the commands already
  // here. Every command fits an empty chunk, or this does not compile.
  template <typename Fn>
  bool push(Fn&& fn) {
    using Cmd = VexaCsTypedCmd<Context, std::decay_t<Fn>>;
    static_assert(sizeof(Cmd) <= CommandAreaSize, "VexaCsChunk: command does not fit an empty chunk");
    static_assert(alignof(Cmd) <= alignof(VexaCsChunk), "VexaCsChunk: command alignment above 64 bytes");

    const size_t offset = alignUp(m_used, alignof(Cmd));
    if (offset + sizeof(Cmd) > CommandAreaSize)
      return false;

    link(new (m_data + offset) Cmd(std::forward<Fn>(fn)), offset + sizeof(Cmd));
    return true;
  }

  // Records fn together with a copy of count records. A request that would
  // not fit even an empty chunk is logged when it reaches one, since that
  // is where the recorder gives up on it.
  template <typename T, typename Fn>
  bool push(Fn&& fn, const T* records, uint32_t count) {
    using Cmd = VexaCsDataCmd<Context, std::decay_t<Fn>, T>;
    static_assert(sizeof(Cmd) <= CommandAreaSize, "VexaCsChunk: command does not fit an empty chunk");
    static_assert(alignof(Cmd) <= alignof(VexaCsChunk) && alignof(T) <= alignof(VexaCsChunk),
                  "VexaCsChunk: command alignment above 64 bytes");

    // 64-bit arithmetic: count * sizeof(T) must not wrap on i686.
    const uint64_t recordOffset = alignUp(sizeof(Cmd), alignof(T));
    const uint64_t size = recordOffset + uint64_t(count) * sizeof(T);
    const size_t offset = alignUp(m_used, alignof(Cmd));
    if (offset + size > CommandAreaSize) {
      if (empty())
        logCsDataCmdTooLarge(size_t(size));
      return false;
    }

    // The size check bounds count by the area size, so it fits 16 bits.
    Cmd* cmd = new (m_data + offset) Cmd(std::forward<Fn>(fn), size_t(recordOffset), count);
    if (count)
      std::memcpy(m_data + offset + size_t(recordOffset), records, size_t(count) * sizeof(T));
    link(cmd, offset + size_t(size));
    return true;
  }

  // Runs the commands in recording order. A single-use chunk destroys each
  // command once it ran; if one throws, the list starts at the thrower, so
  // what already ran is never destroyed twice and the rest is destroyed
  // unrun when the chunk is reset or freed.
  void executeAll(Context* context) {
    if (m_flags & VexaCsChunkFlags::SingleUse) {
      while (m_head) {
        VexaCsCmd<Context>* cmd = m_head;
        VexaCsCmd<Context>* next = cmd->m_next;
        cmd->exec(context);
        m_head = next;
        cmd->~VexaCsCmd();
      }

      // Only now: commands that did not run after a throw still occupy the
      // area, and a push must not write over them.
      m_tailLink = &m_head;
      m_used = 0;
    } else {
      for (VexaCsCmd<Context>* cmd = m_head; cmd; cmd = cmd->m_next)
        cmd->exec(context);
    }
  }

  // Destroys every command unrun and empties the chunk.
  void reset() {
    destroyCommands();
    m_head = nullptr;
    m_tailLink = &m_head;
    m_used = 0;
  }

private:
  static size_t alignUp(size_t value, size_t alignment) { return (value + alignment - 1) & ~(alignment - 1); }

  void link(VexaCsCmd<Context>* cmd, size_t end) {
    *m_tailLink = cmd;
    m_tailLink = &cmd->m_next;
    m_used = uint32_t(end);
  }

  void destroyCommands() {
    for (VexaCsCmd<Context>* cmd = m_head; cmd;) {
      VexaCsCmd<Context>* next = cmd->m_next;
      cmd->~VexaCsCmd();
      cmd = next;
    }
  }

  void incRef() { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  uint32_t decRef() { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }

  std::atomic<uint32_t> m_refCount = { 0 };
  uint32_t m_used = 0;
  VexaCsCmd<Context>* m_head = nullptr;
  VexaCsCmd<Context>** m_tailLink = &m_head;
  uint32_t m_flags = 0;

  alignas(64) std::byte m_data[CommandAreaSize];
};

static_assert(sizeof(VexaCsChunk<void>) == 64 + VexaCsChunk<void>::CommandAreaSize);

}  // namespace vexa
