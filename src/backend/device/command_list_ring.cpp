/*
 * Two counters that only grow index a fixed array modulo 16; their difference is the number of
 * waiting lists, so 0 is empty and 16 is full.
 */
#include "backend/device/command_list_ring.h"

#include <mutex>

namespace vexa {

void VexaCommandListRing::put(const Rc<VexaCommandList>& list) {
  std::lock_guard lock(m_mutex);
  if (m_writeCount - m_readCount >= Capacity)
    return;
  m_slots[m_writeCount % Capacity] = list;
  m_writeCount++;
}

Rc<VexaCommandList> VexaCommandListRing::take() {
  std::lock_guard lock(m_mutex);
  if (m_readCount == m_writeCount)
    return nullptr;
  Rc<VexaCommandList> list = std::move(m_slots[m_readCount % Capacity]);
  m_readCount++;
  return list;
}

}  // namespace vexa
