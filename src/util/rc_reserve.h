#pragma once

#include <cstdint>
#include <utility>

#include "util/rc.h"

namespace vexa {

// References to one object taken in batches and handed out one at a time,
// for a thread that makes a holder per call (a recorded command per draw):
// it pays one atomic add per batch instead of one per holder, and its
// stores never wait on a locked add that the thread releasing the holders
// keeps pulling to its own core. Every Rc it hands out owns a counted
// reference and releases it as usual. Not thread-safe: one owner takes.
// T offers incRef(count) and decRef(count) besides Rc's incRef/decRef.
template <typename T, uint32_t Batch>
class RcReserve {
  static_assert(Batch > 0);

public:
  RcReserve() = default;
  explicit RcReserve(Rc<T> object) : m_object(std::move(object)) {}

  RcReserve(const RcReserve&) = delete;
  RcReserve& operator=(const RcReserve&) = delete;

  ~RcReserve() { giveBack(); }

  // Switches to another object, giving back what was taken for the old one.
  RcReserve& operator=(Rc<T> object) {
    giveBack();
    m_object = std::move(object);
    return *this;
  }

  const Rc<T>& get() const { return m_object; }
  T* ptr() const { return m_object.ptr(); }
  explicit operator bool() const { return bool(m_object); }

  // One reference for the caller to keep; null when the reserve holds none.
  Rc<T> take() {
    if (!m_object)
      return nullptr;
    if (!m_spare) {
      m_object->incRef(Batch);
      m_spare = Batch;
    }
    m_spare--;
    return Rc<T>::adopt(m_object.ptr());
  }

private:
  // The reserve's own reference keeps the count above the spare ones, so
  // giving them back never destroys the object. Only an object has spares;
  // saying so lets the compiler see no spare is given back to null after
  // the object has been dropped and other code has run.
  void giveBack() {
    if (m_object && m_spare)
      m_object->decRef(std::exchange(m_spare, 0));
  }

  Rc<T> m_object;
  uint32_t m_spare = 0;
};

}  // namespace vexa
