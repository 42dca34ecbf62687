#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace vexa {

// A vector with room for N elements inside the object, for lists that are
// almost always short. It allocates only once it outgrows N, then at least
// doubles; elements never move back inline. Elements are destroyed first to
// last.
template <typename T, size_t N>
class small_vector {
  static_assert(N >= 1, "small_vector needs room for at least one element");
  static_assert(N <= (size_t(1) << 31), "small_vector: inline capacity too large");

public:
  // Capacity is a 32-bit count; doubling stops at the largest power of two
  // it holds.
  static constexpr size_t MaxCapacity = size_t(1) << 31;

  small_vector() noexcept = default;

  small_vector(const small_vector& other) : small_vector() { append(other); }

  small_vector(small_vector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    take(other);
  }

  ~small_vector() {
    clear();
    freeHeap();
  }

  small_vector& operator=(const small_vector& other) {
    if (this != &other) {
      clear();
      append(other);
    }
    return *this;
  }

  small_vector& operator=(small_vector&& other) noexcept(std::is_nothrow_move_constructible_v<T>) {
    if (this != &other) {
      clear();
      freeHeap();
      m_capacity = N;
      take(other);
    }
    return *this;
  }

  size_t size() const noexcept { return m_size; }
  size_t capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }

  T* data() noexcept { return onHeap() ? m_storage.heap : localData(); }
  const T* data() const noexcept { return onHeap() ? m_storage.heap : localData(); }

  T& operator[](size_t index) noexcept { return data()[index]; }
  const T& operator[](size_t index) const noexcept { return data()[index]; }

  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[m_size - 1]; }
  const T& back() const noexcept { return data()[m_size - 1]; }

  T* begin() noexcept { return data(); }
  const T* begin() const noexcept { return data(); }
  T* end() noexcept { return data() + m_size; }
  const T* end() const noexcept { return data() + m_size; }

  // Throws std::length_error beyond MaxCapacity and std::bad_alloc (or
  // std::bad_array_new_length) when the block cannot be had; either way the
  // vector is left as it was.
  void reserve(size_t wanted) {
    if (wanted <= m_capacity)
      return;

    const uint32_t capacity = grownCapacity(wanted);
    T* block = std::allocator<T>().allocate(capacity);
    try {
      relocate(block);
    } catch (...) {
      std::allocator<T>().deallocate(block, capacity);
      throw;
    }
    adopt(block, capacity);
  }

  void push_back(const T& value) { emplace_back(value); }
  void push_back(T&& value) { emplace_back(std::move(value)); }

  template <typename... Args>
  T& emplace_back(Args&&... args) {
    if (m_size < m_capacity) {
      new (data() + m_size) T(std::forward<Args>(args)...);
      return data()[m_size++];
    }

    // The arguments may refer to elements of this vector: the new element is
    // built in the new block before the old elements move out.
    const uint32_t capacity = grownCapacity(size_t(m_size) + 1);
    T* block = std::allocator<T>().allocate(capacity);
    try {
      new (block + m_size) T(std::forward<Args>(args)...);
    } catch (...) {
      std::allocator<T>().deallocate(block, capacity);
      throw;
    }
    try {
      relocate(block);
    } catch (...) {
      block[m_size].~T();
      std::allocator<T>().deallocate(block, capacity);
      throw;
    }
    adopt(block, capacity);
    return block[m_size++];
  }

  void pop_back() noexcept { data()[--m_size].~T(); }

  // New elements are value-initialised, or copies of the given value.
  void resize(size_t count) { resizeWith(count); }
  void resize(size_t count, const T& value) {
    if (count > m_capacity) {
      // The value may be an element, which growing moves.
      const T copy(value);
      resizeWith(count, copy);
    } else {
      resizeWith(count, value);
    }
  }

  void clear() noexcept {
    T* elements = data();
    for (uint32_t i = 0; i < m_size; i++)
      elements[i].~T();
    m_size = 0;
  }

private:
  bool onHeap() const noexcept { return m_capacity > N; }

  T* localData() noexcept { return std::launder(reinterpret_cast<T*>(m_storage.local)); }
  const T* localData() const noexcept {
    return std::launder(reinterpret_cast<const T*>(m_storage.local));
  }

  void freeHeap() noexcept {
    if (onHeap())
      std::allocator<T>().deallocate(m_storage.heap, m_capacity);
  }

  uint32_t grownCapacity(size_t wanted) const {
    if (wanted > MaxCapacity)
      throw std::length_error("small_vector: capacity beyond 2^31 elements");

    // 64-bit arithmetic: doubling a 32-bit capacity past 2^31 would wrap to
    // 0 and never reach the wanted count.
    uint64_t capacity = m_capacity;
    while (capacity < wanted)
      capacity *= 2;
    return uint32_t(capacity < MaxCapacity ? capacity : MaxCapacity);
  }

  // Moves the elements into the block and ends the old ones. Where the move
  // may throw, elements are copied, so a failure leaves them all in place.
  void relocate(T* block) {
    T* elements = data();

    if constexpr (std::is_trivially_copyable_v<T>) {
      if (m_size)
        std::memcpy(static_cast<void*>(block), elements, sizeof(T) * m_size);
    } else {
      uint32_t moved = 0;
      try {
        for (; moved < m_size; moved++)
          new (block + moved) T(std::move_if_noexcept(elements[moved]));
      } catch (...) {
        for (uint32_t i = 0; i < moved; i++)
          block[i].~T();
        throw;
      }

      for (uint32_t i = 0; i < m_size; i++)
        elements[i].~T();
    }
  }

  void adopt(T* block, uint32_t capacity) noexcept {
    freeHeap();
    m_capacity = capacity;
    m_storage.heap = block;
  }

  void append(const small_vector& other) {
    reserve(other.m_size);
    for (const T& element : other) {
      new (data() + m_size) T(element);
      m_size++;
    }
  }

  // Expects an empty vector on inline storage.
  void take(small_vector& other) {
    if (other.onHeap()) {
      m_capacity = std::exchange(other.m_capacity, uint32_t(N));
      m_size = std::exchange(other.m_size, 0);
      m_storage.heap = other.m_storage.heap;
      return;
    }

    for (T& element : other) {
      new (localData() + m_size) T(std::move(element));
      m_size++;
    }
    other.clear();
  }

  template <typename... Value>
  void resizeWith(size_t count, const Value&... value) {
    while (m_size > count)
      pop_back();

    reserve(count);
    while (m_size < count) {
      new (data() + m_size) T(value...);
      m_size++;
    }
  }

  uint32_t m_capacity = N;
  uint32_t m_size = 0;

  union Storage {
    alignas(T) std::byte local[sizeof(T) * N];
    T* heap;
  } m_storage;
};

}  // namespace vexa
