#pragma once

#include <cstdint>
#include <string>

#include "util/config.h"

namespace vexa {

// Settings of the rendering backend, read once from the option store when
// the instance is created. Each device copies the record and the rest of the
// backend reads that copy; nothing writes it afterwards.
struct VexaOptions {
  // Reads the 26 "vexa." keys; a missing or malformed value keeps its default.
  explicit VexaOptions(const Config& config);

  bool operator==(const VexaOptions& other) const = default;

  bool enableDebugUtils = false;
  Tristate enableMemoryDefrag = Tristate::Auto;
  int32_t numCompilerThreads = 0;
  Tristate enableGraphicsPipelineLibrary = Tristate::Auto;
  Tristate enableDescriptorHeap = Tristate::Auto;
  Tristate enableDescriptorBuffer = Tristate::Auto;
  bool enableUnifiedImageLayouts = true;
  Tristate trackPipelineLifetime = Tristate::Auto;
  Tristate useRawSsbo = Tristate::Auto;
  std::string hud;
  Tristate tearFree = Tristate::Auto;
  Tristate latencySleep = Tristate::Auto;
  // Microseconds.
  int32_t latencyTolerance = 1000;
  Tristate disableNvLowLatency2 = Tristate::Auto;
  bool hideIntegratedGraphics = false;
  bool zeroMappedMemory = false;
  bool allowFse = false;
  Tristate tilerMode = Tristate::Auto;
  // Bytes; the key gives mebibytes, 0 means no limit of our own.
  uint64_t maxMemoryBudget = 0;
  Tristate lowerSinCos = Tristate::Auto;
  bool enableImplicitResolves = true;
  bool enableNvRawAccessChains = true;
  bool enableNvCudaInterop = true;
  bool enablePresentTiming = false;
  bool enableDescriptorUpdateTemplates = false;
  std::string deviceFilter;
};

}  // namespace vexa
