#pragma once

#include <cstdint>
#include <string>

#include "irkit/ir/builder.h"
#include "irkit/util/small_vector.h"

namespace irkit::ir {

// One interface variable of a stage, in two bytes: the location byte (a
// location, or 0x80 | BuiltIn; 0x40 marks a patch constant) and the mask of
// covered components or array elements.
struct IoKey {
  uint8_t location = 0;
  uint8_t mask = 0;

  static constexpr uint8_t PatchBit = 0x40u;
  static constexpr uint8_t BuiltInBit = 0x80u;
  static constexpr uint8_t FlagBits = 0xc0u;

  static IoKey fromBits(uint16_t bits) { return IoKey { uint8_t(bits), uint8_t(bits >> 8) }; }
  uint16_t getBits() const { return uint16_t(location | (mask << 8)); }

  bool isBuiltIn() const { return (location & BuiltInBit) != 0; }
  uint32_t getLocation() const { return location & 0x3fu; }

  // Index of the first covered component, 0 for an empty mask.
  uint32_t getFirstComponent() const;

  // Orders keys by location byte, then by first component.
  uint16_t getSortValue() const;

  bool operator==(const IoKey&) const = default;
};

struct IoSemantic {
  std::string name;
  uint32_t index = 0;
};

// The built-ins that are arrays of scalars (one mask bit per element).
bool isArrayBuiltIn(BuiltIn builtIn);

// Names equal when only ASCII letters differ in case.
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b);

// The inputs or outputs of one stage: keys sorted for the compatibility
// scan, semantics of the named ones in the order they were added.
class IoMap {
public:
  struct Entry {
    IoKey key;
    uint16_t semanticIndex = 0;
    std::string semanticName;
  };

  struct KeyLookup {
    IoKey key;
    bool found = false;
  };

  IoMap() = default;

  // Goes in front of equal keys; a named semantic gets an entry.
  void add(IoKey key, IoSemantic&& semantic);

  IoSemantic findSemantic(IoKey key) const;
  KeyLookup findKeyBySemantic(const std::string& name, uint32_t index) const;

  static IoMap forInputs(const Builder& builder);
  static IoMap forOutputs(const Builder& builder, uint32_t stream);

  static bool checkStageCompatibility(ShaderStage producerStage, const IoMap& producer, ShaderStage consumerStage,
    const IoMap& consumer, bool matchSemantics);

  static bool isIgnoredBuiltIn(BuiltIn builtIn, ShaderStage producerStage, ShaderStage consumerStage);

  util::small_vector<IoKey, 32> keys;
  util::small_vector<Entry, 16> entries;
};

IoKey computeBuiltInIoKey(const Op& declaration);
IoKey computeIoKey(ShaderStage stage, const Op& declaration);
IoKey computeDeclarationIoKey(ShaderStage stage, const Op& declaration);

IoSemantic findDeclarationSemantic(const Builder& builder, const Op& declaration);

// Stage of the first EntryPoint, 0 without one.
ShaderStage getShaderStage(const Builder& builder);

}
