#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vexa {

template <typename Context>
class VexaCsChunk;

// One recorded front-end command inside a command-stream chunk. Commands
// live in the chunk's command area and are never allocated on their own:
// the chunk runs the destructor in place and reuses the memory.
template <typename Context>
class VexaCsCmd {
  friend class VexaCsChunk<Context>;

public:
  VexaCsCmd() = default;
  virtual ~VexaCsCmd() = default;

  VexaCsCmd(const VexaCsCmd&) = delete;
  VexaCsCmd& operator=(const VexaCsCmd&) = delete;

  virtual void exec(Context* context) = 0;

private:
  VexaCsCmd* m_next = nullptr;
};

// A command that runs one recorded function object with the context.
template <typename Context, typename Fn>
class VexaCsTypedCmd final : public VexaCsCmd<Context> {
  static_assert(std::is_invocable_v<Fn&, Context*>, "VexaCsTypedCmd: the function must take the context pointer");

public:
  template <typename F>
  explicit VexaCsTypedCmd(F&& fn) : m_fn(std::forward<F>(fn)) {}

  void exec(Context* context) override { m_fn(context); }

private:
  Fn m_fn;
};

// A command whose function also gets an array of records stored right
// behind it in the same chunk. The records are found through an offset
// instead of a pointer, and they must be plain data: the chunk copies them
// in and never runs a destructor for them.
template <typename Context, typename Fn, typename T>
class VexaCsDataCmd final : public VexaCsCmd<Context> {
  static_assert(std::is_invocable_v<Fn&, Context*, const T*, uint32_t>,
                "VexaCsDataCmd: the function must take the context, the records and their count");
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>,
                "VexaCsDataCmd: records must be plain data");
  static_assert(sizeof(T) <= 0xffff, "VexaCsDataCmd: the record size must fit 16 bits");

public:
  // recordOffset is the records' distance from the start of this command.
  template <typename F>
  VexaCsDataCmd(F&& fn, size_t recordOffset, uint32_t count)
  : m_fn(std::forward<F>(fn)),
    m_dataOffset(uint32_t(recordOffset - offsetOfDataOffset())),
    m_dataInfo(uint32_t(sizeof(T)) | (count << 16)) {}

  void exec(Context* context) override { m_fn(context, records(), recordCount()); }

private:
  const T* records() const {
    return reinterpret_cast<const T*>(reinterpret_cast<const std::byte*>(&m_dataOffset) + m_dataOffset);
  }

  uint32_t recordCount() const { return m_dataInfo >> 16; }

  size_t offsetOfDataOffset() const {
    return size_t(reinterpret_cast<const std::byte*>(&m_dataOffset) - reinterpret_cast<const std::byte*>(this));
  }

  Fn m_fn;
  // From this field to the first record, in bytes.
  uint32_t m_dataOffset;
  // Record size in the low 16 bits, record count in the high 16 bits.
  uint32_t m_dataInfo;
};

// The header of every command is two pointers: the virtual table and the
// link to the next command.
static_assert(sizeof(VexaCsCmd<void>) == 2 * sizeof(void*));
#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(VexaCsCmd<void>) == 8);
#endif

}  // namespace vexa
