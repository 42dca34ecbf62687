#pragma once

#include <cstdint>

namespace vexa {

// One entry of a VexaTrackedObjectList: a GPU use or a reference that the
// recorded work of a command list holds until its submission completes.
// Every entry is exactly its vtable pointer and one payload word, so the
// list can construct entries in place in fixed slots.
class VexaTrackingRef {
public:
  virtual ~VexaTrackingRef() = default;
};

// Holds one reference of a counted object (incRef/decRef, the last
// reference deletes, as Rc does); a null object releases nothing. Pooled
// objects hand themselves back to their pool from their delete.
template <typename T>
class VexaObjectRef final : public VexaTrackingRef {
public:
  // Takes over one reference the caller already holds or added.
  explicit VexaObjectRef(T* object) noexcept : m_object(object) {}

  ~VexaObjectRef() override {
    if (m_object && m_object->decRef() == 0)
      delete m_object;
  }

  VexaObjectRef(const VexaObjectRef&) = delete;
  VexaObjectRef& operator=(const VexaObjectRef&) = delete;

private:
  T* m_object;
};

}  // namespace vexa
