#pragma once

#include <cstdint>

#include "backend/pipelines/binding_layout.h"

namespace vexa {

// What patching a shader's code for one pipeline asks of that pipeline's
// binding map: where a declared (stage, set, binding) lands, and where a
// stage's push-data byte moves. The pipeline's binding map implements it.
class VexaBindingLookup {
public:
  static constexpr uint32_t NoPushDataOffset = 0xffffffffu;

  // The mapped (stages, new set, new binding), or null when unmapped.
  virtual const VexaBindingKey* findBinding(VexaBindingKey key) const = 0;

  // The byte's offset in the pipeline's push-data range, or
  // NoPushDataOffset.
  virtual uint32_t findPushDataOffset(uint32_t stageMask, uint32_t offset) const = 0;

protected:
  ~VexaBindingLookup() = default;
};

}  // namespace vexa
