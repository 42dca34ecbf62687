#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

namespace vexa {

// Intrusive reference count for objects shared between threads and owners.
// No virtual functions of its own: the last Rc destroys the object through
// the static type it holds, so classes reached through a base declare a
// virtual destructor.
class RcObject {
public:
  RcObject() noexcept = default;

  // The count belongs to one object's identity: a copy starts unreferenced
  // and assignment leaves both counts alone.
  RcObject(const RcObject&) noexcept {}
  RcObject& operator=(const RcObject&) noexcept { return *this; }

  void incRef() noexcept { m_refCount.fetch_add(1, std::memory_order_relaxed); }
  // count references at once (RcReserve).
  void incRef(uint32_t count) noexcept { m_refCount.fetch_add(count, std::memory_order_relaxed); }

  // Returns the new count; the caller that sees 0 destroys the object.
  uint32_t decRef() noexcept { return m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t decRef(uint32_t count) noexcept { return m_refCount.fetch_sub(count, std::memory_order_acq_rel) - count; }

protected:
  ~RcObject() = default;

private:
  std::atomic<uint32_t> m_refCount = {0};
};

// Holds one reference to a T that offers incRef() and decRef() (returning
// the new count, of any width): RcObject classes, classes with a count of
// their own, and the paged resources whose 64-bit counter also carries GPU
// uses, so they outlive their last Rc while the GPU still uses them. A T
// with a static freeInstance(T*) is handed to it at the last release
// instead of being deleted.
template <typename T>
class Rc {
  template <typename U>
  friend class Rc;

  // Rc<Derived> becomes Rc<Base> only where a virtual destructor lets the
  // base pointer delete the whole object.
  template <typename U>
  static constexpr bool SafeConversion =
      std::is_convertible_v<U*, T*> && (std::is_same_v<std::remove_cv_t<U>, std::remove_cv_t<T>> ||
                                         std::has_virtual_destructor_v<T>);

public:
  Rc() noexcept = default;
  Rc(std::nullptr_t) noexcept {}

  Rc(T* object) noexcept : m_object(object) { acquire(m_object); }

  Rc(const Rc& other) noexcept : m_object(other.m_object) { acquire(m_object); }

  Rc(Rc&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

  template <typename U>
    requires SafeConversion<U>
  Rc(const Rc<U>& other) noexcept : m_object(other.m_object) {
    acquire(m_object);
  }

  template <typename U>
    requires SafeConversion<U>
  Rc(Rc<U>&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}

  ~Rc() { release(m_object); }

  // Takes over a reference the caller has already counted (RcReserve).
  static Rc adopt(T* object) noexcept {
    Rc rc;
    rc.m_object = object;
    return rc;
  }

  Rc& operator=(const Rc& other) noexcept {
    // Take the new reference before dropping the old one: self-assignment,
    // and an Rc owned by the object being released, stay valid.
    T* object = other.m_object;
    acquire(object);
    release(std::exchange(m_object, object));
    return *this;
  }

  Rc& operator=(Rc&& other) noexcept {
    T* object = std::exchange(other.m_object, nullptr);
    release(std::exchange(m_object, object));
    return *this;
  }

  Rc& operator=(std::nullptr_t) noexcept {
    releaseRef();
    return *this;
  }

  // Drops the reference and leaves this Rc null.
  void releaseRef() noexcept { release(std::exchange(m_object, nullptr)); }

  T* ptr() const noexcept { return m_object; }
  T* operator->() const noexcept { return m_object; }
  T& operator*() const noexcept { return *m_object; }

  explicit operator bool() const noexcept { return m_object != nullptr; }

  bool operator==(const Rc& other) const noexcept { return m_object == other.m_object; }
  bool operator==(const T* object) const noexcept { return m_object == object; }
  bool operator==(std::nullptr_t) const noexcept { return m_object == nullptr; }

private:
  static void acquire(T* object) noexcept {
    if (object)
      object->incRef();
  }

  static void release(T* object) noexcept {
    // Deleting a derived object through a base without a virtual destructor
    // would skip the derived destructor.
    static_assert(!std::is_polymorphic_v<T> || std::has_virtual_destructor_v<T>,
                  "Rc: a polymorphic type needs a virtual destructor");

    if (!object || object->decRef() != 0)
      return;
    // A process-wide object registered elsewhere decides under its own lock
    // whether the last release still ends it.
    if constexpr (requires { T::freeInstance(object); })
      T::freeInstance(object);
    else
      delete object;
  }

  T* m_object = nullptr;
};

}  // namespace vexa
