#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "util/rc.h"

namespace vexa {

class GlideDevice;

// One emulated texture-mapping unit: its texture memory, a plain byte array
// that game downloads write into. Reference counted: texture entry points and
// recorded commands hold it besides the device.
class GlideTMU : public RcObject {
public:
  // Texture memory of the board's size per TMU, all zero. Throws
  // std::bad_alloc when the process cannot hold it.
  GlideTMU(GlideDevice* device, int32_t index, uint32_t memoryMB);

  GlideTMU(const GlideTMU&) = delete;
  GlideTMU& operator=(const GlideTMU&) = delete;

  int32_t Index() const { return m_index; }
  uint32_t MemorySize() const { return m_memorySize; }
  const uint8_t* Memory() const { return m_memory.get(); }

private:
  struct FreeMemory {
    void operator()(uint8_t* memory) const { std::free(memory); }
  };

  GlideDevice* const m_device;
  const int32_t m_index;
  const uint32_t m_memorySize;
  // Zeroed by the allocator: up to 128 MiB that games mostly never touch
  // stay uncommitted until written.
  std::unique_ptr<uint8_t, FreeMemory> m_memory;
};

}  // namespace vexa
