#pragma once

#include <cstddef>
#include <cstdint>

namespace vexa {

// Bytes whose address the library hands to the game, as the CPU copy behind
// a grLfbLock pointer. A game thread may write through that address in a
// plain store, inside no Glide call, at any moment: also while the process
// ends and its device is released on the ending thread. Once the end has
// begun, these bytes are never freed; the process takes them with it.
class GlideGameMemory {
public:
  GlideGameMemory() = default;
  ~GlideGameMemory();

  GlideGameMemory(const GlideGameMemory&) = delete;
  GlideGameMemory& operator=(const GlideGameMemory&) = delete;

  // Makes `size` zeroed bytes when there are none yet; they never move.
  void Allocate(size_t size);

  uint8_t* data() const { return m_bytes; }
  size_t size() const { return m_size; }
  bool empty() const { return m_size == 0; }

  // From now on no memory of this kind is freed: the process is ending.
  static void KeepToProcessEnd() noexcept;

private:
  uint8_t* m_bytes = nullptr;
  size_t m_size = 0;
};

}  // namespace vexa
