#pragma once

#include <cstdint>

#include "backend/memory/descriptor.h"

namespace vexa {

struct VexaDescriptorCopyStep;

// Performs one step of a copy plan on the set starting at `set`, reading
// the raw bytes of the set's descriptor records (in descriptor order).
using VexaDescriptorCopyRoutine = void (*)(uint8_t* set, const VexaDescriptor* const* descriptors,
                                           const VexaDescriptorCopyStep& step);

// A copy step writes descriptors index to index + count - 1, `size` bytes
// each, at offset + i * size; a zero step (index 0, count 1) clears `size`
// bytes at `offset`.
struct VexaDescriptorCopyStep {
  uint16_t offset = 0;
  uint16_t index = 0;
  uint16_t count = 0;
  uint16_t size = 0;
  VexaDescriptorCopyRoutine routine = nullptr;
};

// The fixed routines write descriptor memory, which is write-combined, with
// non-temporal stores; 16-byte ones only where the address is 16-aligned,
// as a misaligned one faults. Routines of one size are the same function,
// so a plan's choice can be compared against these.
void descriptorCopyGeneric(uint8_t* set, const VexaDescriptor* const* descriptors, const VexaDescriptorCopyStep& step);
void descriptorClearPlain(uint8_t* set, const VexaDescriptor* const* descriptors, const VexaDescriptorCopyStep& step);
void descriptorZeroGeneric(uint8_t* set, const VexaDescriptor* const* descriptors, const VexaDescriptorCopyStep& step);

// Null for sizes without a fixed routine.
VexaDescriptorCopyRoutine descriptorCopyFixed(uint32_t size);
VexaDescriptorCopyRoutine descriptorZeroFixed(uint32_t size);

// The routine for a run whose offset has lowest set bit `alignment` (0 for
// offset 0), and for a gap whose end offset has lowest set bit `alignment`.
VexaDescriptorCopyRoutine chooseDescriptorCopy(uint32_t alignment, uint32_t size);
VexaDescriptorCopyRoutine chooseDescriptorZero(uint32_t alignment, uint32_t size);

// Orders the non-temporal stores before whatever publishes the sets.
void finishDescriptorStores();

}  // namespace vexa
