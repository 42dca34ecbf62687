#pragma once

#include <cstdint>

namespace vexa {

// Access kind of a tracked GPU use. Each kind counts in its own field of a
// resource's use counter, so the kind is also the field index.
enum class VexaAccess : uint32_t {
  None = 0,
  Read = 1,
  Write = 2,
  Relocate = 3,
};

}  // namespace vexa
