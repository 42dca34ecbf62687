#pragma once

#include <cstdint>
#include <string>

#include "util/small_vector.h"

namespace vexa {

constexpr int32_t VexaNoBuiltIn = 0x7fffffff;

// One input or output variable of a shader stage.
struct VexaShaderIoVar {
  int32_t builtIn = VexaNoBuiltIn;
  // Bits 0-4 the location, bits 5-7 the dual-source blend index.
  uint8_t location = 0;
  uint8_t component = 0;
  uint8_t componentCount = 0;
  uint8_t isPatch = 0;
  uint32_t semanticIndex = 0;
  std::string semanticName;

  bool isBuiltIn() const { return builtIn != VexaNoBuiltIn; }

  // Built-ins first by number, then user variables by location byte (so
  // dual-source index 1 after every index 0) and component.
  bool operator<(const VexaShaderIoVar& other) const;
  bool operator==(const VexaShaderIoVar& other) const = default;
};

// The inputs or outputs of one stage, kept sorted so that two stages match
// in one pass. Room for 32 variables inline covers ordinary shaders.
class VexaShaderIo {
public:
  uint32_t size() const { return uint32_t(m_vars.size()); }
  uint32_t capacity() const { return uint32_t(m_vars.capacity()); }
  const VexaShaderIoVar& operator[](uint32_t index) const { return m_vars[index]; }
  const VexaShaderIoVar* begin() const { return m_vars.begin(); }
  const VexaShaderIoVar* end() const { return m_vars.end(); }

  // Inserts at the sorted position, before any equal variables.
  void add(VexaShaderIoVar var);

  // One bit per user variable's location; built-ins and the dual-source
  // index take no part.
  uint32_t getLocationMask() const;

  static VexaShaderIo forLocationMask(uint32_t mask);

  // Whether the consumer stage can read this built-in without the producer
  // writing it.
  static bool isSystemValue(uint32_t consumerStage, uint32_t producerStage, int32_t builtIn);

  // Whether every input of the consumer that needs a producer is written
  // by the producer's outputs.
  static bool checkCompatibility(uint32_t consumerStage, const VexaShaderIo& inputs, uint32_t producerStage,
                                 const VexaShaderIo& outputs, bool matchSemantics);

  bool operator==(const VexaShaderIo& other) const;

private:
  small_vector<VexaShaderIoVar, 32> m_vars;
};

}  // namespace vexa
