#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include <spirv/unified1/spirv.h>

#include "backend/shaders/spirv_code_buffer.h"

namespace vexa {

// Walking and looking up a module that may come from anywhere: every
// instruction must lie inside the module and every id a pass follows must
// be declared, or the walk ends with a VexaError that says where.

// One instruction, checked to lie within its module. Operands past its
// word count read as 0.
struct SpirvOp {
  const uint32_t* words = nullptr;
  uint32_t offset = 0;
  uint32_t count = 0;

  uint32_t opcode() const { return words[offset] & 0xffffu; }
  uint32_t operand(uint32_t index) const { return index < count ? words[offset + index] : 0u; }
  bool has(uint32_t index) const { return index < count; }
  uint32_t end() const { return offset + count; }
};

// The instruction at a word index; throws VexaError for a word count of 0
// or one that reaches past the module's end, which would hang or overrun
// the walk.
SpirvOp readSpirvOp(const VexaSpirvCodeBuffer& code, uint32_t offset);

// The first instruction's word index (past the header of a whole module).
inline uint32_t firstSpirvOp(const VexaSpirvCodeBuffer& code) { return code.firstInstruction(); }

// Number of words of the literal string that starts at an operand, bounded
// by the instruction; a string without its zero byte takes the rest.
uint32_t spirvStringWords(const SpirvOp& op, uint32_t firstOperand);

// The literal string from an operand up to its zero byte or the end of the
// instruction.
std::string readSpirvString(const SpirvOp& op, uint32_t firstOperand);

// Result id to the word index of its declaration: strings, types,
// constants and variables up to the first function; the first declaration
// of an id counts.
class SpirvIdMap {
public:
  explicit SpirvIdMap(const VexaSpirvCodeBuffer& code);

  // Null when the id is not declared.
  const uint32_t* find(uint32_t id) const;

  // The declaring instruction; throws VexaError naming the id when it has
  // none, so a damaged module cannot send a pass outside the words.
  SpirvOp get(const VexaSpirvCodeBuffer& code, uint32_t id) const;

private:
  std::unordered_map<uint32_t, uint32_t> m_offsets;
};

// Removes one id from an entry point's interface list; false when it is
// not there.
bool removeFromInterface(VexaSpirvCodeBuffer& code, const SpirvOp& entryPoint, uint32_t id);

}  // namespace vexa
