#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace irkit::util {

// A vector that keeps its first N elements inline. Types, ops and use lists
// of ordinary size therefore need no heap block of their own; past N the
// elements move to a heap block whose capacity doubles as it grows.
template<typename T, uint32_t N>
class small_vector {
  static_assert(N > 0, "small_vector needs at least one inline element");

public:
  using value_type = T;
  using size_type = uint32_t;
  using iterator = T*;
  using const_iterator = const T*;

  small_vector() noexcept {}

  small_vector(std::initializer_list<T> items) {
    reserve(static_cast<uint32_t>(items.size()));
    for (const T& item : items)
      push_back(item);
  }

  small_vector(const small_vector& other) requires std::is_copy_constructible_v<T> {
    reserve(other.m_size);
    for (const T& item : other)
      new (data() + m_size++) T(item);
  }

  small_vector(small_vector&& other) noexcept {
    takeFrom(other);
  }

  small_vector& operator=(const small_vector& other) requires std::is_copy_constructible_v<T> {
    if (this != &other) {
      clear();
      reserve(other.m_size);
      for (const T& item : other)
        new (data() + m_size++) T(item);
    }
    return *this;
  }

  small_vector& operator=(small_vector&& other) noexcept {
    if (this != &other) {
      clear();
      takeFrom(other);
    }
    return *this;
  }

  ~small_vector() {
    clear();
  }

  uint32_t size() const noexcept { return m_size; }
  uint32_t capacity() const noexcept { return m_capacity; }
  bool empty() const noexcept { return m_size == 0; }
  bool isInline() const noexcept { return m_capacity <= N; }

  T* data() noexcept { return isInline() ? inlineData() : m_storage.heap; }
  const T* data() const noexcept { return isInline() ? inlineData() : m_storage.heap; }

  T& operator[](uint32_t index) noexcept { return data()[index]; }
  const T& operator[](uint32_t index) const noexcept { return data()[index]; }

  T& front() noexcept { return data()[0]; }
  const T& front() const noexcept { return data()[0]; }
  T& back() noexcept { return data()[m_size - 1]; }
  const T& back() const noexcept { return data()[m_size - 1]; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + m_size; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + m_size; }

  void reserve(uint32_t count) {
    if (count <= m_capacity)
      return;

    uint64_t capacity = m_capacity;
    while (capacity < count)
      capacity *= 2;
    if (capacity > std::numeric_limits<uint32_t>::max())
      throw std::length_error("small_vector: capacity exceeds 32 bits");

    std::allocator<T> allocator;
    T* block = allocator.allocate(capacity);
    T* source = data();
    for (uint32_t i = 0; i < m_size; i++) {
      new (block + i) T(std::move(source[i]));
      source[i].~T();
    }
    releaseHeap();
    m_storage.heap = block;
    m_capacity = static_cast<uint32_t>(capacity);
  }

  T& push_back(const T& value) {
    return emplace_back(value);
  }

  T& push_back(T&& value) {
    return emplace_back(std::move(value));
  }

  template<typename... Args>
  T& emplace_back(Args&&... args) {
    if (m_size == m_capacity) {
      // The argument may live inside this vector: build it before growing.
      T value(std::forward<Args>(args)...);
      reserve(m_size + 1);
      return *new (data() + m_size++) T(std::move(value));
    }
    return *new (data() + m_size++) T(std::forward<Args>(args)...);
  }

  template<uint32_t M>
  void append(const small_vector<T, M>& other) {
    reserve(m_size + other.size());
    for (const T& item : other)
      push_back(item);
  }

  void pop_back() noexcept {
    data()[--m_size].~T();
  }

  // Removes one element and moves the later ones down, keeping their order.
  void erase(uint32_t index) {
    T* items = data();
    for (uint32_t i = index; i + 1 < m_size; i++)
      items[i] = std::move(items[i + 1]);
    pop_back();
  }

  void resize(uint32_t count) requires std::is_default_constructible_v<T> {
    while (m_size > count)
      pop_back();
    reserve(count);
    while (m_size < count)
      emplace_back();
  }

  // Destroys the elements and returns to inline storage.
  void clear() noexcept {
    T* items = data();
    for (uint32_t i = 0; i < m_size; i++)
      items[i].~T();
    m_size = 0;
    releaseHeap();
    m_capacity = N;
  }

private:
  uint32_t m_capacity = N;
  uint32_t m_size = 0;

  union Storage {
    Storage() noexcept {}
    ~Storage() {}
    alignas(T) std::byte items[sizeof(T) * N];
    T* heap;
  } m_storage;

  T* inlineData() noexcept { return std::launder(reinterpret_cast<T*>(m_storage.items)); }
  const T* inlineData() const noexcept { return std::launder(reinterpret_cast<const T*>(m_storage.items)); }

  void releaseHeap() noexcept {
    if (!isInline())
      std::allocator<T>().deallocate(m_storage.heap, m_capacity);
  }

  // Leaves other empty with inline capacity; this must be empty and inline.
  void takeFrom(small_vector& other) noexcept {
    if (other.isInline()) {
      T* source = other.inlineData();
      for (uint32_t i = 0; i < other.m_size; i++) {
        new (inlineData() + i) T(std::move(source[i]));
        source[i].~T();
      }
    } else {
      m_storage.heap = other.m_storage.heap;
      m_capacity = other.m_capacity;
    }
    m_size = other.m_size;
    other.m_size = 0;
    other.m_capacity = N;
  }
};

template<typename T, uint32_t N, uint32_t M>
bool operator==(const small_vector<T, N>& a, const small_vector<T, M>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end());
}

}
