/*
 * Translates between typed values and raw bytes for the interpreter. Addresses are resolved to a
 * scalar position and a byte offset in step, while reading and writing share one list of scalar
 * offsets, so what writeBytes stores readBytes finds again.
 */
#include "irkit/interp/interp_address.h"

namespace irkit::test::interp {

// Follows the indices from the outermost type inwards; a null address selects the whole base. An
// undefined index, or one applied to a scalar, clears valid and ends the walk, while an index past
// the end only clears inRange.
AddressedPart resolveAddress(const ir::Type& base, const Value* address) {
  AddressedPart part;
  part.type = base;
  if (!address)
    return part;

  for (const Scalar& index : address->scalars) {
    if (!index.defined) {
      part.valid = false;
      return part;
    }
    uint64_t i = index.bits;
    ir::Type& type = part.type;
    if (type.isArrayType()) {
      // A size of 0 means runtime-sized, so no bound can be checked here.
      uint32_t size = type.getArraySize(type.getDimensionCount() - 1);
      if (size && i >= size)
        part.inRange = false;
    } else if (type.isStructType() || type.isVectorType()) {
      // Member lookups need a member that exists, hence the reset to 0. An array index can stay as
      // it is because all elements have the same type.
      if (i >= type.computeTopLevelMemberCount()) {
        part.inRange = false;
        i = 0;
      }
    } else {
      part.valid = false;
      return part;
    }
    // Index 2 and then 1 in an array of three-component vectors gives 2 * 3 + 1 = 7.
    part.firstScalar += uint32_t(i) * (type.isArrayType() ? type.getSubType(0).computeFlattenedScalarCount() : 0)
      + (type.isArrayType() ? 0 : type.computeFlattenedScalarIndex(uint32_t(i)));
    part.byteOffset += type.isArrayType() ? uint32_t(i) * type.getSubType(0).byteSize() : type.byteOffset(uint32_t(i));
    // This overwrites part.type through the reference, so both offsets must be computed before it.
    type = type.getSubType(uint32_t(i));
  }
  return part;
}

// Lists offsets in the order of a value's scalars: two 8-byte elements of two f32 each give 0, 4,
// 8, 12. A runtime-sized array gives an empty list, so callers must fix its size first.
std::vector<uint32_t> scalarByteOffsets(const ir::Type& type) {
  std::vector<uint32_t> offsets;
  if (type.isArrayType()) {
    ir::Type element = type.getSubType(0);
    std::vector<uint32_t> inner = scalarByteOffsets(element);
    uint32_t count = type.getArraySize(type.getDimensionCount() - 1);
    for (uint32_t i = 0; i < count; i++) {
      for (uint32_t offset : inner)
        offsets.push_back(i * element.byteSize() + offset);
    }
    return offsets;
  }
  for (uint32_t member = 0; member < type.getStructMemberCount(); member++) {
    ir::BasicType basic = type.getBaseType(member);
    uint32_t start = type.isStructType() ? type.byteOffset(member) : 0;
    for (uint32_t c = 0; c < basic.getVectorSize(); c++)
      offsets.push_back(start + c * ir::scalarByteSize(basic.getBaseType()));
  }
  return offsets;
}

Value readBytes(const ir::Type& type, const std::vector<uint8_t>& bytes, const std::vector<uint8_t>* defined,
    uint64_t offset) {
  Value value = Value::undefined(type);
  std::vector<uint32_t> offsets = scalarByteOffsets(type);
  for (uint32_t i = 0; i < value.scalars.size() && i < offsets.size(); i++) {
    uint32_t size = ir::scalarByteSize(value.scalarType(i));
    uint64_t start = offset + offsets[i];
    // A scalar that does not fit entirely stays undefined.
    if (!size || start + size > bytes.size())
      continue;
    uint64_t bits = 0;
    bool known = true;
    for (uint32_t b = 0; b < size; b++) {
      // The lowest byte comes first: 00 00 80 3f reads as 0x3f800000. One undefined byte makes the
      // whole scalar undefined.
      bits |= uint64_t(bytes[start + b]) << (8 * b);
      known = known && (!defined || (*defined)[start + b]);
    }
    if (known)
      value.scalars[i] = Scalar::of(normalizeBits(value.scalarType(i), bits));
  }
  return value;
}

// Never grows the buffer, and checks only the size of bytes, so defined must be at least as long.
// An undefined scalar still writes its bits but marks its bytes undefined.
void writeBytes(const Value& value, std::vector<uint8_t>& bytes, std::vector<uint8_t>& defined, uint64_t offset) {
  std::vector<uint32_t> offsets = scalarByteOffsets(value.type);
  for (uint32_t i = 0; i < value.scalars.size() && i < offsets.size(); i++) {
    uint32_t size = ir::scalarByteSize(value.scalarType(i));
    uint64_t start = offset + offsets[i];
    if (!size || start + size > bytes.size())
      continue;
    for (uint32_t b = 0; b < size; b++) {
      bytes[start + b] = uint8_t(value.scalars[i].bits >> (8 * b));
      defined[start + b] = value.scalars[i].defined ? 1 : 0;
    }
  }
}

}
