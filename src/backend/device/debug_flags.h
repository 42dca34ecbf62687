#pragma once

#include <cstdint>
#include <string>

namespace vexa {

// Bits of the instance's debug mask. Each device copies the mask when it is
// created, and the capability corrections read the instance's mask.
enum class VexaDebugFlag : uint32_t {
  Validation = 1,
  Capture = 2,
  Markers = 4,
  Hang = 8,
};

constexpr bool hasDebugFlag(uint32_t mask, VexaDebugFlag flag) {
  return (mask & uint32_t(flag)) != 0;
}

// Labels of the command-buffer regions in which the context leaves out the
// barriers between overlapping writes of draws or dispatches, as the
// application allowed; the write-only one still orders reads after writes.
// Both begin with the first, by which the validation messages about those
// writes are told apart.
inline constexpr const char* RelaxedSyncLabel = "Relaxed sync";
inline constexpr const char* RelaxedWriteOnlySyncLabel = "Relaxed sync (write-only)";

// The label of a context's relaxed region: the kind's label and the
// region's number in the context, so that the validation messages tell a
// write of the same region from one of the region before.
inline std::string relaxedSyncRegionLabel(const char* kind, uint32_t number) {
  return std::string(kind) + " " + std::to_string(number);
}

}  // namespace vexa
