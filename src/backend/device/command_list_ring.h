#pragma once

#include <array>
#include <cstdint>

#include "backend/submit/command_list.h"
#include "util/rc.h"
#include "util/thread.h"

namespace vexa {

// Finished, reset command lists waiting for reuse, oldest first. The finish
// thread puts lists in while the command-stream thread takes them out; at
// most 16 wait, so a burst of submissions does not keep its lists forever.
class VexaCommandListRing {
public:
  static constexpr uint32_t Capacity = 16;

  VexaCommandListRing() = default;

  VexaCommandListRing(const VexaCommandListRing&) = delete;
  VexaCommandListRing& operator=(const VexaCommandListRing&) = delete;

  // Keeps the list for reuse; a full ring drops it.
  void put(const Rc<VexaCommandList>& list);

  // The oldest waiting list, or null when none waits.
  Rc<VexaCommandList> take();

private:
  vexa::mutex m_mutex;
  // Released last slot first when the ring goes.
  std::array<Rc<VexaCommandList>, Capacity> m_slots;
  uint64_t m_readCount = 0;
  uint64_t m_writeCount = 0;
};

}  // namespace vexa
