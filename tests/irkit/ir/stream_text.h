#pragma once

#include <sstream>
#include <string>

// What a value's stream operator writes, so names compare as strings.
template<typename T>
std::string print(const T& value) {
  std::stringstream stream;
  stream << value;
  return stream.str();
}
