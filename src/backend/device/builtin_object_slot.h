#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include "util/thread.h"

namespace vexa {

class VexaDevice;

// A built-in operation object made on first use. The fast path reads the
// published pointer without the lock; only the first users contend.
template <typename T>
class VexaBuiltInObjectSlot {
public:
  VexaBuiltInObjectSlot() = default;
  ~VexaBuiltInObjectSlot() { delete m_object.load(std::memory_order_relaxed); }

  VexaBuiltInObjectSlot(const VexaBuiltInObjectSlot&) = delete;
  VexaBuiltInObjectSlot& operator=(const VexaBuiltInObjectSlot&) = delete;

  T& get(VexaDevice* device) {
    if (T* object = m_object.load(std::memory_order_acquire))
      return *object;
    std::lock_guard lock(m_mutex);
    T* object = m_object.load(std::memory_order_relaxed);
    if (!object) {
      object = new T(device);
      m_object.store(object, std::memory_order_release);
    }
    return *object;
  }

private:
  vexa::mutex m_mutex;
  std::atomic<T*> m_object = nullptr;
};

}  // namespace vexa
