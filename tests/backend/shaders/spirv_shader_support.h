#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "backend/pipelines/binding_lookup.h"
#include "backend/shaders/spirv_fixtures.h"
#include "backend/shaders/spirv_shader.h"

namespace vexa::test {

// A pipeline's binding map reduced to two tables, standing in until the
// pipeline bindings build real ones.
class BindingTable : public VexaBindingLookup {
public:
  void map(VexaBindingKey from, uint8_t set, uint16_t binding) {
    m_bindings[from.toU32()] = {from.stage, set, binding};
  }
  void mapPushData(uint32_t stage, uint32_t offset, uint32_t to) { m_pushData[{stage, offset}] = to; }

  const VexaBindingKey* findBinding(VexaBindingKey key) const override {
    auto found = m_bindings.find(key.toU32());
    return found == m_bindings.end() ? nullptr : &found->second;
  }
  uint32_t findPushDataOffset(uint32_t stageMask, uint32_t offset) const override {
    for (const auto& [from, to] : m_pushData) {
      if ((from.first & stageMask) && from.second == offset)
        return to;
    }
    return NoPushDataOffset;
  }

private:
  std::map<uint32_t, VexaBindingKey> m_bindings;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_pushData;
};

inline Rc<VexaSpirvShader> makeSpirvShader(std::vector<uint32_t> words, const VexaShaderCreateInfo& info = {}) {
  return new VexaSpirvShader(info, VexaSpirvCodeBuffer(std::move(words)));
}

inline Rc<VexaSpirvShader> makeSpirvShader(const std::string& fixture, const VexaShaderCreateInfo& info = {}) {
  return makeSpirvShader(spirvFixture(fixture.c_str()), info);
}

// A linkage whose producer writes everything the shader reads, so that only
// the parts a test sets take effect.
inline VexaShaderLinkage fullLinkage(const VexaShader& shader) {
  VexaShaderLinkage linkage;
  linkage.producerOutputs = shader.metadata().inputs;
  return linkage;
}

// Word index of the first instruction with this opcode whose operands start
// with the given ones; 0 when there is none.
inline uint32_t findWords(const std::vector<uint32_t>& words, uint32_t opcode,
                          std::initializer_list<uint32_t> operands = {}) {
  for (uint32_t at = 5; at < words.size() && (words[at] >> 16);) {
    uint32_t count = words[at] >> 16;
    bool match = (words[at] & 0xffffu) == opcode && operands.size() < count;
    uint32_t i = 1;
    for (uint32_t operand : operands)
      match = match && words[at + i++] == operand;
    if (match)
      return at;
    at += count;
  }
  return 0;
}

// The target of the first OpDecorate with this decoration and literal.
inline uint32_t findDecorated(const std::vector<uint32_t>& words, uint32_t decoration, uint32_t literal) {
  for (uint32_t at = 5; at < words.size() && (words[at] >> 16);) {
    if ((words[at] & 0xffffu) == 71u && (words[at] >> 16) == 4u && words[at + 2] == decoration &&
        words[at + 3] == literal)
      return words[at + 1];
    at += words[at] >> 16;
  }
  return 0;
}

}  // namespace vexa::test
