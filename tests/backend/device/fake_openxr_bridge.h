#pragma once

// A stand-in for Wine's OpenXR bridge ("wineopenxr.dll") for the OpenXR
// provider tests: its two extension queries, with answers the test sets.

#include <cstdint>

namespace vexa::test {

struct FakeOpenXrSetup {
  // What the size call and the writing call return; 0 is success.
  int32_t sizeResult = 0;
  int32_t textResult = 0;
  // The texts, terminating zero included.
  const char* instanceText = "";
  const char* deviceText = "";
  // Bytes the writing call claims beyond the capacity it was given.
  uint32_t overclaim = 0;
};

using FakeOpenXrSetupFn = void (*)(const FakeOpenXrSetup* setup);

}  // namespace vexa::test
