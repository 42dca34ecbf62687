/*
 * Keeps the variables of a shader stage sorted and decides whether one stage's outputs cover the
 * next stage's inputs. Insertion through add keeps the order that operator< defines, and
 * checkCompatibility relies on it to walk both lists once with a single cursor. System values are
 * skipped first; every other input must find a matching output.
 */
#include "backend/shaders/shader_io.h"

#include <algorithm>
#include <utility>

namespace vexa {

namespace {

char foldAscii(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool semanticNamesMatch(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return foldAscii(x) == foldAscii(y); });
}

// Built-ins need an equal component count, while a user output may be wider than the input: three
// components feed two, but not the reverse.
bool outputFeedsInput(const VexaShaderIoVar& input, const VexaShaderIoVar& output, bool matchSemantics) {
  if (input.isBuiltIn())
    return output.builtIn == input.builtIn && output.componentCount == input.componentCount;

  if (output.isPatch != input.isPatch || output.location != input.location || output.component != input.component ||
      output.componentCount < input.componentCount)
    return false;
  return !matchSemantics ||
         (semanticNamesMatch(input.semanticName, output.semanticName) && input.semanticIndex == output.semanticIndex);
}

}  // namespace

bool VexaShaderIoVar::operator<(const VexaShaderIoVar& other) const {
  // VexaNoBuiltIn is the largest int32_t, so user variables sort after the built-ins without a
  // separate test.
  if (builtIn != other.builtIn)
    return builtIn < other.builtIn;
  if (location != other.location)
    return location < other.location;
  return component < other.component;
}

void VexaShaderIo::add(VexaShaderIoVar var) {
  uint32_t index = 0;
  while (index < size() && m_vars[index] < var)
    index++;

  m_vars.emplace_back();
  for (uint32_t i = size() - 1; i > index; i--)
    m_vars[i] = std::move(m_vars[i - 1]);
  m_vars[index] = std::move(var);
}

uint32_t VexaShaderIo::getLocationMask() const {
  uint32_t mask = 0;
  for (const VexaShaderIoVar& var : m_vars) {
    // Masking with 31 drops the blend index: location bytes 0x01 and 0x21 both set bit 1.
    if (!var.isBuiltIn())
      mask |= 1u << (var.location & 31u);
  }
  return mask;
}

VexaShaderIo VexaShaderIo::forLocationMask(uint32_t mask) {
  VexaShaderIo io;
  for (uint32_t location = 0; location < 32; location++) {
    if (mask & (1u << location)) {
      VexaShaderIoVar var;
      var.location = uint8_t(location);
      var.componentCount = 4;
      // Locations rise through the loop, so appending already keeps the list sorted.
      io.m_vars.push_back(std::move(var));
    }
  }
  return io;
}

bool VexaShaderIo::isSystemValue(uint32_t consumerStage, uint32_t producerStage, int32_t builtIn) {
  switch (builtIn) {
    case 0:  // Position
      return consumerStage == 0x10u;
    case 3:   // ClipDistance
    case 4:   // CullDistance
    case 11:  // TessLevelOuter
    case 12:  // TessLevelInner
      return false;
    case 7:  // PrimitiveId
      return producerStage == 0x1u || producerStage == 0x2u;
    default:
      return true;
  }
}

bool VexaShaderIo::checkCompatibility(uint32_t consumerStage, const VexaShaderIo& inputs, uint32_t producerStage,
                                      const VexaShaderIo& outputs, bool matchSemantics) {
  uint32_t cursor = 0;
  for (const VexaShaderIoVar& input : inputs) {
    if (input.isBuiltIn() && isSystemValue(consumerStage, producerStage, input.builtIn))
      continue;

    // The cursor never has to move back because the inputs are sorted too. For an input without a
    // producer it stops at a later output or at the end, and the check below fails.
    while (cursor < outputs.size() && outputs[cursor] < input)
      cursor++;
    if (cursor == outputs.size() || !outputFeedsInput(input, outputs[cursor], matchSemantics))
      return false;
  }
  return true;
}

bool VexaShaderIo::operator==(const VexaShaderIo& other) const {
  return std::equal(begin(), end(), other.begin(), other.end());
}

}  // namespace vexa
