/*
 * Reads SPIR-V words as instructions and resolves ids to their declarations, ending with an error
 * on damaged input. Both the building of the id map and its lookups go through readSpirvOp, which
 * checks the bounds. The map holds word offsets, so inserting or erasing words ahead of a
 * declaration makes it stale.
 */
#include "backend/shaders/spirv_walk.h"

#include "util/error.h"

namespace vexa {

// The first word is read before any check, so offset must already be below wordCount(), as the
// walking loops ensure. The 64-bit sum cannot wrap.
SpirvOp readSpirvOp(const VexaSpirvCodeBuffer& code, uint32_t offset) {
  SpirvOp op{code.data(), offset, code.data()[offset] >> 16};
  if (op.count == 0u || uint64_t(offset) + op.count > code.wordCount())
    throw VexaError("SPIR-V instruction at word " + std::to_string(offset) + " has an invalid word count of " +
                    std::to_string(op.count));
  return op;
}

uint32_t spirvStringWords(const SpirvOp& op, uint32_t firstOperand) {
  for (uint32_t i = firstOperand; i < op.count; i++) {
    uint32_t word = op.operand(i);
    for (uint32_t shift = 0; shift < 32u; shift += 8u) {
      // Four characters share a word and the zero byte counts too, so "main" takes two words and
      // "abc" one.
      if (((word >> shift) & 0xffu) == 0u)
        return i - firstOperand + 1u;
    }
  }
  return op.count > firstOperand ? op.count - firstOperand : 0u;
}

std::string readSpirvString(const SpirvOp& op, uint32_t firstOperand) {
  std::string text;
  for (uint32_t i = firstOperand; i < op.count; i++) {
    uint32_t word = op.operand(i);
    for (uint32_t shift = 0; shift < 32u; shift += 8u) {
      char c = char((word >> shift) & 0xffu);
      if (!c)
        return text;
      text += c;
    }
  }
  return text;
}

SpirvIdMap::SpirvIdMap(const VexaSpirvCodeBuffer& code) {
  for (uint32_t at = firstSpirvOp(code); at < code.wordCount();) {
    SpirvOp op = readSpirvOp(code, at);
    uint32_t opcode = op.opcode();
    if (opcode == SpvOpFunction)
      break;
    // Strings and types carry their result id at operand 1, constants and variables at operand 2,
    // after their type.
    if (opcode == SpvOpString || (opcode >= SpvOpTypeVoid && opcode <= SpvOpTypeFunction))
      m_offsets.emplace(op.operand(1), at);
    else if (opcode == SpvOpConstant || opcode == SpvOpVariable)
      m_offsets.emplace(op.operand(2), at);
    at = op.end();
  }
}

const uint32_t* SpirvIdMap::find(uint32_t id) const {
  auto entry = m_offsets.find(id);
  return entry == m_offsets.end() ? nullptr : &entry->second;
}

SpirvOp SpirvIdMap::get(const VexaSpirvCodeBuffer& code, uint32_t id) const {
  const uint32_t* offset = find(id);
  if (!offset)
    throw VexaError("SPIR-V id " + std::to_string(id) + " is not declared");
  return readSpirvOp(code, *offset);
}

bool removeFromInterface(VexaSpirvCodeBuffer& code, const SpirvOp& entryPoint, uint32_t id) {
  uint32_t first = 3u + spirvStringWords(entryPoint, 3u);
  for (uint32_t i = first; i < entryPoint.count; i++) {
    if (entryPoint.operand(i) == id) {
      code.setCursor(entryPoint.offset + i);
      code.eraseWords(1u);
      // The upper 16 bits hold the word count; left unchanged, it would swallow the next
      // instruction's first word. The caller's entryPoint still has the old count.
      code.data()[entryPoint.offset] -= 1u << 16;
      return true;
    }
  }
  return false;
}

}  // namespace vexa
