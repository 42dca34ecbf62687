#pragma once

// Non-dispatchable Vulkan handles are pointers in 64-bit builds and 64-bit
// integers in 32-bit ones; code that names a handle by its value or makes
// one up goes through these, so both builds compile the same code.

#include <cstdint>
#include <type_traits>

namespace vexa {

template <typename Handle>
Handle handleFromValue(uint64_t value) {
  if constexpr (std::is_pointer_v<Handle>)
    return reinterpret_cast<Handle>(uintptr_t(value));
  else
    return Handle(value);
}

template <typename Handle>
uint64_t handleValue(Handle handle) {
  if constexpr (std::is_pointer_v<Handle>)
    return uint64_t(reinterpret_cast<uintptr_t>(handle));
  else
    return uint64_t(handle);
}

}  // namespace vexa
