/*
 * Writes types as short text, such as f32x4, {f32,u32} or f32[4][3]. The operators build on each
 * other: a Type prints its members as BasicTypes, and a BasicType prints its scalar kind first.
 * Array sizes follow storage order, innermost first, so f32[4][3] is three arrays of four.
 * Printing a number switches the stream to decimal and leaves it so.
 */
#include "irkit/ir/type.h"

#include <ostream>

namespace irkit::ir {

std::ostream& operator<<(std::ostream& os, ScalarType type) {
  switch (type) {
    case ScalarType::Void: return os << "void";
    case ScalarType::Unknown: return os << "?";
    case ScalarType::Bool: return os << "bool";
    case ScalarType::I8: return os << "i8";
    case ScalarType::I16: return os << "i16";
    case ScalarType::I32: return os << "i32";
    case ScalarType::I64: return os << "i64";
    case ScalarType::U8: return os << "u8";
    case ScalarType::U16: return os << "u16";
    case ScalarType::U32: return os << "u32";
    case ScalarType::U64: return os << "u64";
    case ScalarType::F16: return os << "f16";
    case ScalarType::F32: return os << "f32";
    case ScalarType::F64: return os << "f64";
    case ScalarType::MinI16: return os << "mini16";
    case ScalarType::MinU16: return os << "minu16";
    case ScalarType::MinF16: return os << "minf16";
    case ScalarType::MinF10: return os << "minf10";
    case ScalarType::Sampler: return os << "sampler";
    case ScalarType::Cbv: return os << "cbv";
    case ScalarType::Srv: return os << "srv";
    case ScalarType::Uav: return os << "uav";
    case ScalarType::UavCounter: return os << "uav_ctr";
    case ScalarType::InputTarget: return os << "input_target";
  }
  // Reached by values without a name, such as 18, which the five scalar bits of a BasicType can
  // hold; the cast prints a number, where a uint8_t would come out as a character.
  return os << "ScalarType(" << std::dec << uint32_t(type) << ")";
}

std::ostream& operator<<(std::ostream& os, BasicType type) {
  os << type.getBaseType();
  if (type.isVector())
    os << "x" << std::dec << type.getVectorSize();
  return os;
}

std::ostream& operator<<(std::ostream& os, const Type& type) {
  uint32_t members = type.getStructMemberCount();
  if (!members) {
    os << "void";
  } else if (members == 1) {
    os << type.getBaseType(0);
  } else {
    os << "{";
    for (uint32_t i = 0; i < members; i++)
      os << (i ? "," : "") << type.getBaseType(i);
    os << "}";
  }

  uint32_t dimensions = type.getDimensionCount();
  for (uint32_t i = 0; i < dimensions; i++) {
    uint32_t size = type.getArraySize(i);
    // Only the last, outermost dimension prints as []; a runtime size further in shows as [0].
    if (!size && i + 1 == dimensions)
      os << "[]";
    else
      os << "[" << std::dec << size << "]";
  }
  return os;
}

}
