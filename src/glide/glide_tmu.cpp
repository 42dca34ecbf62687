#include "glide/glide_tmu.h"

#include <new>

namespace vexa {

GlideTMU::GlideTMU(GlideDevice* device, int32_t index, uint32_t memoryMB)
: m_device(device),
  m_index(index),
  m_memorySize(memoryMB * 1048576u),
  m_memory(static_cast<uint8_t*>(std::calloc(m_memorySize, 1))) {
  if (!m_memory)
    throw std::bad_alloc();
}

}  // namespace vexa
