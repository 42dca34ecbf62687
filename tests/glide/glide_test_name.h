#pragma once

// Test names made from library file names and probe arguments, which gtest
// takes only without their dots and dashes.

#include <string>

namespace vexa::test {

inline std::string GlideTestName(std::string text) {
  for (char& ch : text)
    if (ch == '.' || ch == '-')
      ch = '_';
  return text;
}

}  // namespace vexa::test
