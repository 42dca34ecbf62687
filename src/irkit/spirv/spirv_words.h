#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include <spirv/unified1/spirv.hpp11>

namespace irkit::spirv {

// Word writers for the sections of a module. A section is any container of
// 32-bit words with push_back; instructions are always appended whole.

constexpr uint32_t makeInstructionHeader(spv::Op op, uint32_t wordCount) {
  return (wordCount << spv::WordCountShift) | uint32_t(op);
}

// A literal string takes its characters and a terminating zero byte, four
// bytes a word, so a length that is a multiple of four ends in a zero word.
constexpr uint32_t getLiteralStringWordCount(std::string_view str) {
  return uint32_t(str.size() / 4u) + 1u;
}

// Operands are ids, literals or SPIR-V enumerants, all written as words.
template<typename T>
constexpr uint32_t toWord(T value) {
  return static_cast<uint32_t>(value);
}

template<typename Section, typename... Operands>
void pushInstruction(Section& section, spv::Op op, Operands... operands) {
  section.push_back(makeInstructionHeader(op, uint32_t(1u + sizeof...(Operands))));
  (section.push_back(toWord(operands)), ...);
}

template<typename Section>
void pushWords(Section& section, std::span<const uint32_t> words) {
  for (uint32_t word : words)
    section.push_back(word);
}

// An instruction whose operand words were gathered beforehand.
template<typename Section>
void pushInstructionWords(Section& section, spv::Op op, std::span<const uint32_t> operands) {
  section.push_back(makeInstructionHeader(op, uint32_t(1u + operands.size())));
  pushWords(section, operands);
}

// First character in the lowest byte, zero-padded.
template<typename Section>
void pushLiteralString(Section& section, std::string_view str) {
  uint32_t count = getLiteralStringWordCount(str);
  for (uint32_t i = 0; i < count; i++) {
    uint32_t word = 0;
    for (uint32_t j = 0; j < 4u; j++) {
      size_t index = 4u * i + j;
      if (index < str.size())
        word |= uint32_t(uint8_t(str[index])) << (8u * j);
    }
    section.push_back(word);
  }
}

// An instruction whose fixed operands are followed by one literal string.
template<typename Section, typename... Operands>
void pushStringInstruction(Section& section, spv::Op op, std::string_view str, Operands... operands) {
  uint32_t wordCount = 1u + uint32_t(sizeof...(Operands)) + getLiteralStringWordCount(str);
  section.push_back(makeInstructionHeader(op, wordCount));
  (section.push_back(toWord(operands)), ...);
  pushLiteralString(section, str);
}

}
