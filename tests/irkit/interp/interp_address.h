#pragma once

#include <cstdint>
#include <vector>

#include "irkit/interp/interp_value.h"

namespace irkit::test::interp {

// Where an address leads within a value of a Type: one index per component
// of the address, outermost first, stepping through array dimensions, then
// struct members, then vector components, as a SPIR-V access chain does.
struct AddressedPart {
  ir::Type type;
  uint32_t firstScalar = 0;
  uint32_t byteOffset = 0;
  // False when an index lies beyond a fixed array size or member count;
  // runtime-sized dimensions are checked against the memory by the caller.
  bool inRange = true;
  // False when an undefined index or more indices than the Type has levels.
  bool valid = true;
};

// A null address names the whole value.
AddressedPart resolveAddress(const ir::Type& base, const Value* address);

// Byte offset of each flattened scalar of a Type, in the layout of
// Type::byteOffset.
std::vector<uint32_t> scalarByteOffsets(const ir::Type& type);

// Reads and writes count scalars of the Type's kinds at a byte offset in
// little-endian memory with per-byte defined bits; bytes beyond the end read
// undefined and are not written.
Value readBytes(const ir::Type& type, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>* defined,
  uint64_t offset);
void writeBytes(const Value& value, std::vector<uint8_t>& bytes, std::vector<uint8_t>& defined, uint64_t offset);

}
