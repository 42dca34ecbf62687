#pragma once

#include <ostream>
#include <sstream>
#include <string>
#include <type_traits>

// Vulkan values in messages print by name.
#include "vulkan/vulkan_print.h"

namespace str {

namespace detail {

template <typename T>
void formatArg(std::ostream& stream, const T& arg) {
  if constexpr (std::is_convertible_v<const T&, const char*>) {
    // A null text puts the stream in its error state, so it and everything
    // after it add nothing; the standard leaves streaming null undefined.
    const char* text = arg;
    if (text)
      stream << text;
    else
      stream.setstate(std::ios_base::badbit);
  } else {
    stream << arg;
  }
}

}  // namespace detail

// Concatenates the arguments' stream texts, with nothing between them:
// str::format("Failed to create image: ", result) or
// str::format("usage: 0x", std::hex, usage, std::dec).
template <typename... Args>
std::string format(const Args&... args) {
  std::stringstream stream;
  (detail::formatArg(stream, args), ...);
  return stream.str();
}

}  // namespace str
