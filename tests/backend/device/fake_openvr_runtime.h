#pragma once

// A stand-in OpenVR runtime library for the OpenVR provider tests: the
// runtime's three entry points and a compositor whose two extension queries
// sit at their virtual-table slots. The test loads it by path to hold it,
// sets its answers, and reads back what the provider called.

#include <cstdint>

namespace vexa::test {

struct FakeOpenVrSetup {
  // The compositor is there before VR_InitInternal, as when a VR game
  // already runs the runtime.
  bool running = false;
  // The error VR_InitInternal reports; 0 starts the runtime.
  int32_t initError = 0;
  // The error of a compositor request once the runtime runs.
  int32_t compositorError = 0;
  // The texts the queries write, terminating zero included.
  const char* instanceText = "";
  const char* deviceText = "";
  // Bytes the writing call claims beyond what it was given room for.
  uint32_t overclaim = 0;
};

struct FakeOpenVrCalls {
  uint32_t inits = 0;
  uint32_t shutdowns = 0;
  uint32_t instanceQueries = 0;
  // Device queries with the last physical device handle they named.
  uint32_t deviceQueries = 0;
  uint64_t lastDevice = 0;
};

using FakeOpenVrSetupFn = void (*)(const FakeOpenVrSetup* setup);
using FakeOpenVrCallsFn = void (*)(FakeOpenVrCalls* calls);

}  // namespace vexa::test
