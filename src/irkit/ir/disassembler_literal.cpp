/*
 * Prints the literal operands of an op, the part of a line that follows its references.
 * printLiteral tries its rules in a fixed order: strings, constant values read by the op's type,
 * enumeration names if the option is on, and last plain numbers. findEnumKind picks the
 * enumeration from the opcode and the operand index alone, and printEnum turns that choice into
 * text. A rule that returns true has settled the operand even if it wrote nothing, so no later
 * rule runs.
 */
#include "irkit/ir/disassembler.h"

#include <bit>
#include <sstream>

#include "irkit/ir/color_guard.h"
#include "irkit/util/half.h"

namespace irkit::ir {

namespace {

// How a literal operand prints by name; Number falls through to the number
// rule, Silent prints nothing at all.
enum class EnumKind {
  Number,
  Silent,
  ShaderStage,
  // Kinds ending in Set hold a bit mask that printSet takes apart; the other enumeration kinds
  // hold a single value for printWhole.
  ShaderStageSet,
  PrimitiveType,
  TessWindingOrder,
  TessPartitioning,
  RoundMode,
  DenormMode,
  InterpolationModeSet,
  BuiltIn,
  ResourceKind,
  UavFlagSet,
  Construct,
  Scope,
  MemoryTypeSet,
  AtomicOp,
  DerivativeMode,
  RovScope,
};

// Gives the listed kinds to consecutive operands starting at index first, and the fallback to
// operands before or after that run. With first = 1 and three kinds, index 3 gets the third kind,
// while indices 0 and 4 get the fallback.
EnumKind pick(uint32_t index, std::initializer_list<EnumKind> kinds, uint32_t first, EnumKind otherwise) {
  if (index >= first && index - first < kinds.size())
    return kinds.begin()[index - first];
  return otherwise;
}

EnumKind findEnumKind(const Op& op, uint32_t index) {
  // Used where the enumeration is the first literal, whose position the op itself reports. The
  // other cases name operand indices counted from 0 with references included, so a changed operand
  // layout must be repeated here.
  uint32_t literal = op.getFirstLiteralOperandIndex();

  switch (op.getOpCode()) {
    case OpCode::EntryPoint:
      return index == literal ? EnumKind::ShaderStage : EnumKind::Number;
    case OpCode::SetGsInputPrimitive:
    case OpCode::SetGsOutputPrimitive:
    case OpCode::SetTessDomain:
      return pick(index, { EnumKind::PrimitiveType }, 1u, EnumKind::Number);
    case OpCode::SetTessPrimitive:
      return pick(index, { EnumKind::PrimitiveType, EnumKind::TessWindingOrder, EnumKind::TessPartitioning }, 1u, EnumKind::Number);
    case OpCode::SetFpMode:
      return pick(index, { EnumKind::RoundMode, EnumKind::DenormMode }, 1u, EnumKind::Number);
    case OpCode::DclInput:
      return pick(index, { EnumKind::InterpolationModeSet }, 3u, EnumKind::Number);
    case OpCode::DclInputBuiltIn:
      return pick(index, { EnumKind::BuiltIn, EnumKind::InterpolationModeSet }, 1u, EnumKind::Number);
    case OpCode::DclOutputBuiltIn:
      return pick(index, { EnumKind::BuiltIn }, 1u, EnumKind::Number);
    case OpCode::DclPushData:
      return pick(index, { EnumKind::ShaderStageSet }, 2u, EnumKind::Number);
    case OpCode::DclSrv:
      // Operand 3, the array size that getDescriptorArraySize reads, stays a number; the resource
      // kind comes after it.
      return pick(index, { EnumKind::ResourceKind }, 4u, EnumKind::Number);
    case OpCode::DclUav:
      return pick(index, { EnumKind::ResourceKind, EnumKind::UavFlagSet }, 4u, EnumKind::Number);
    case OpCode::Label:
      return index == literal ? EnumKind::Construct : EnumKind::Number;
    case OpCode::Barrier:
      return pick(index, { EnumKind::Scope, EnumKind::Scope, EnumKind::MemoryTypeSet }, 0u, EnumKind::Number);
    case OpCode::LdsAtomic:
    case OpCode::BufferAtomic:
    case OpCode::ImageAtomic:
    case OpCode::CounterAtomic:
    case OpCode::MemoryAtomic:
      return index == literal ? EnumKind::AtomicOp : EnumKind::Number;
    case OpCode::Pointer:
      // With Silent as the fallback, literals beyond the listed ones vanish from the line when
      // enumeration names are on. With names off this function is not consulted and they print as
      // numbers.
      return pick(index, { EnumKind::UavFlagSet }, 1u, EnumKind::Silent);
    case OpCode::DerivX:
    case OpCode::DerivY:
      return pick(index, { EnumKind::DerivativeMode }, 1u, EnumKind::Silent);
    case OpCode::RovScopedLockBegin:
      return pick(index, { EnumKind::MemoryTypeSet, EnumKind::RovScope }, 0u, EnumKind::Silent);
    case OpCode::RovScopedLockEnd:
      return pick(index, { EnumKind::MemoryTypeSet }, 0u, EnumKind::Silent);
    case OpCode::FRound:
      return pick(index, { EnumKind::RoundMode }, 1u, EnumKind::Silent);
    default:
      // An opcode not listed above prints its literals as numbers, even if they hold enumeration
      // values.
      return EnumKind::Number;
  }
}

template<typename E>
void printWhole(std::ostream& stream, bool colors, E value) {
  ColorGuard blue(stream, colors, TextColor::Blue);
  stream << value;
}

// Each set bit separately, lowest first.
template<typename E>
void printSet(std::ostream& stream, bool colors, uint32_t bits) {
  // An empty mask has no bit for the loop to name, so it gets a word of its own instead of a
  // blank.
  if (!bits) {
    ColorGuard blue(stream, colors, TextColor::Blue);
    stream << "None";
    return;
  }

  bool first = true;
  for (uint32_t bit = 0; bit < 32u; bit++) {
    if (!(bits & (1u << bit)))
      continue;
    if (!first)
      stream << "|";
    first = false;

    ColorGuard blue(stream, colors, TextColor::Blue);
    // Each name is looked up for a one-bit value: a mask of 5 prints the names of 1 and 4, joined
    // by a bar.
    stream << E(1u << bit);
  }
}

// The value of one constant scalar, floats in the default stream format;
// false for kinds without a value form.
bool formatScalar(std::ostream& text, ScalarType scalar, uint64_t value) {
  // Literals are 64 bits wide, so each integer case first cuts the value to the width it prints:
  // 0xff gives -1 as I8 and 255 as U8. The 8-bit kinds are then widened, because a stream would
  // print them as characters.
  switch (scalar) {
    case ScalarType::Bool:
      text << (value ? "True" : "False");
      return true;
    case ScalarType::I8:
      text << int32_t(int8_t(value));
      return true;
    case ScalarType::I16:
      text << int32_t(int16_t(value));
      return true;
    case ScalarType::I32:
    // The minimum-precision kinds handled here are read as 32-bit literals: MinI16 like I32,
    // MinU16 like U32 and MinF16 as the bits of a 32-bit float.
    case ScalarType::MinI16:
      text << int32_t(value);
      return true;
    case ScalarType::I64:
      text << int64_t(value);
      return true;
    case ScalarType::U8:
      text << uint32_t(uint8_t(value));
      return true;
    case ScalarType::U16:
      text << uint32_t(uint16_t(value));
      return true;
    case ScalarType::U32:
    case ScalarType::MinU16:
      text << uint32_t(value);
      return true;
    case ScalarType::U64:
      text << value;
      return true;
    case ScalarType::F16:
      // The literal holds half-float bits, so 0x3c00 prints as 1.
      text << util::f16tof32(uint16_t(value));
      return true;
    case ScalarType::F32:
    case ScalarType::MinF16:
      text << std::bit_cast<float>(uint32_t(value));
      return true;
    case ScalarType::F64:
      text << std::bit_cast<double>(value);
      return true;
    default:
      // Nothing has been written at this point, so the caller can still print the raw number.
      return false;
  }
}

}

void Disassembler::printLiteral(std::ostream& stream, const Op& op, uint32_t index) const {
  // Strings come first because their literals are packed text, which the rules below would print
  // as numbers.
  if (printString(stream, op, index))
    return;

  if (op.getOpCode() == OpCode::Constant) {
    printConstantValue(stream, op, index);
    return;
  }

  if (m_options.showEnumNames && printEnum(stream, op, index))
    return;

  printNumber(stream, op.getOperand(index).getValue());
}

// A string fills the literals from its first one on; the continuation
// words print nothing.
bool Disassembler::printString(std::ostream& stream, const Op& op, uint32_t index) const {
  uint32_t start = op.getFirstLiteralOperandIndex();

  switch (op.getOpCode()) {
    case OpCode::DebugName:
      break;
    case OpCode::Semantic:
    case OpCode::DebugMemberName:
      // In these two ops one literal stands before the string. It fails the index check below and
      // goes on to the later rules, as any ordinary literal does.
      start++;
      break;
    default:
      return false;
  }

  if (index < start)
    return false;

  if (index == start) {
    stream << "\"";
    {
      ColorGuard green(stream, m_options.useColors, TextColor::Green);
      // The whole string is read from its first word, which is why the later words have nothing
      // left to print.
      stream << op.getLiteralString(start);
    }
    stream << "\"";
  }
  return true;
}

void Disassembler::printConstantValue(std::ostream& stream, const Op& op, uint32_t index) const {
  const Type& type = op.getType();
  // A type without members offers no scalar kind by which to read the literal.
  if (!type.isArrayType() && !type.getStructMemberCount())
    return;

  uint64_t value = op.getOperand(index).getValue();

  // A stream of its own keeps the caller's base and precision out of the value, and lets the
  // colour wait until a value form is known to exist.
  std::ostringstream text;
  // The operand index serves as the flattened scalar index, because a Constant has no references
  // and holds one literal per scalar, as makeConstantZero builds it.
  if (!formatScalar(text, type.resolveFlattenedScalarType(index), value)) {
    printNumber(stream, value);
    return;
  }

  ColorGuard red(stream, m_options.useColors, TextColor::Red);
  stream << text.str();
}

bool Disassembler::printEnum(std::ostream& stream, const Op& op, uint32_t index) const {
  uint64_t value = op.getOperand(index).getValue();
  uint32_t low = uint32_t(value);
  bool colors = m_options.useColors;

  // There is no default label, so a compiler that checks switches over enumerations can report a
  // kind added to EnumKind but not handled here; such a kind would print as a number.
  switch (findEnumKind(op, index)) {
    case EnumKind::Number: return false;
    case EnumKind::Silent: return true;
    case EnumKind::ShaderStage: printWhole(stream, colors, ShaderStage(low)); return true;
    case EnumKind::ShaderStageSet: printSet<ShaderStage>(stream, colors, low); return true;
    case EnumKind::PrimitiveType: printWhole(stream, colors, PrimitiveType(low)); return true;
    case EnumKind::TessWindingOrder: printWhole(stream, colors, TessWindingOrder(low)); return true;
    case EnumKind::TessPartitioning: printWhole(stream, colors, TessPartitioning(low)); return true;
    case EnumKind::RoundMode: printWhole(stream, colors, RoundMode(low)); return true;
    case EnumKind::DenormMode: printWhole(stream, colors, DenormMode(low)); return true;
    case EnumKind::InterpolationModeSet: printSet<InterpolationMode>(stream, colors, low); return true;
    case EnumKind::BuiltIn: printWhole(stream, colors, BuiltIn(low)); return true;
    case EnumKind::ResourceKind: printWhole(stream, colors, ResourceKind(low)); return true;
    case EnumKind::UavFlagSet: printSet<UavFlag>(stream, colors, low); return true;
    case EnumKind::Construct: printWhole(stream, colors, Construct(low)); return true;
    case EnumKind::Scope: printWhole(stream, colors, Scope(uint8_t(value))); return true;
    case EnumKind::MemoryTypeSet: printSet<MemoryType>(stream, colors, low); return true;
    case EnumKind::AtomicOp: printWhole(stream, colors, AtomicOp(low)); return true;
    case EnumKind::DerivativeMode: printWhole(stream, colors, DerivativeMode(low)); return true;
    case EnumKind::RovScope: printWhole(stream, colors, RovScope(low)); return true;
  }
  return false;
}

void Disassembler::printNumber(std::ostream& stream, uint64_t value) const {
  ColorGuard red(stream, m_options.useColors, TextColor::Red);
  // 65535 prints in decimal and 65536 as 0x10000; a sign-extended -1 is a large unsigned value
  // here and prints as sixteen f digits. Decimal is restored afterwards, or later numbers on the
  // same stream would come out in hexadecimal.
  if (value <= 0xffffu)
    stream << std::dec << value;
  else
    stream << "0x" << std::hex << value << std::dec;
}

}
