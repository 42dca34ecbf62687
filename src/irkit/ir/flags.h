#pragma once

#include <type_traits>

namespace irkit::ir {

// Enumerations whose values are bits that literals combine into sets opt in
// to the bitwise operators through this trait.
template<typename E>
struct IsFlagEnum : std::false_type { };

template<typename E>
concept FlagEnum = std::is_enum_v<E> && IsFlagEnum<E>::value;

template<FlagEnum E>
constexpr E operator|(E a, E b) {
  return E(std::underlying_type_t<E>(a) | std::underlying_type_t<E>(b));
}

template<FlagEnum E>
constexpr E operator&(E a, E b) {
  return E(std::underlying_type_t<E>(a) & std::underlying_type_t<E>(b));
}

template<FlagEnum E>
constexpr E operator~(E a) {
  return E(~std::underlying_type_t<E>(a));
}

template<FlagEnum E>
constexpr E& operator|=(E& a, E b) {
  return a = a | b;
}

template<FlagEnum E>
constexpr E& operator&=(E& a, E b) {
  return a = a & b;
}

// True when any bit of flags is set in set.
template<FlagEnum E>
constexpr bool hasAnyFlag(E set, E flags) {
  return std::underlying_type_t<E>(set & flags) != 0;
}

}
