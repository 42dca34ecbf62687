#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "irkit/passes/io/io_map.h"

namespace irkit::ir {

// One captured semantic of transform feedback, as the host lists them.
struct IoXfbEntry {
  std::string semanticName;
  uint8_t semanticIndex = 0;
  uint8_t componentMask = 0;
  uint8_t stream = 0;
  uint8_t buffer = 0;
  uint16_t offset = 0;
  uint16_t stride = 0;
};

// Selectors for the components 0-3 of a render target: 0-3 read a component
// of the shader's value, 4 writes one, 5 (and anything above) zero.
struct OutputSwizzle {
  std::array<uint8_t, 4> selectors = { 0, 1, 2, 3 };

  bool isIdentity() const { return selectors == std::array<uint8_t, 4> { 0, 1, 2, 3 }; }
};

// What the producer writes at one input location, and the shape the
// shader's own inputs give new declarations there.
struct InputLayoutEntry {
  ScalarType scalarType = ScalarType::Void;
  uint8_t arraySize = 0;
  uint32_t interpolation = 0;
  std::array<uint8_t, 4> componentCounts = { };
};

// (owner, count) per output location while transform feedback is placed.
using XfbLocationTable = std::array<std::pair<uint8_t, uint8_t>, 32>;

// Adapts one shader's inputs and outputs to the pipeline it goes into. Each
// run method edits the Builder in place; the host calls those the pipeline
// needs, in its fixed order.
class IoPass {
public:
  explicit IoPass(Builder& builder);
  ~IoPass() = default;

  IoPass(const IoPass&) = delete;
  IoPass& operator=(const IoPass&) = delete;

  SsaDef getEntryPoint() const { return m_entryPoint; }
  ShaderStage getStage() const { return m_stage; }

  IoMap::KeyLookup findIoBySemantic(const std::string& name, uint32_t index, bool output, uint32_t stream) const;

  void enableSampleRateShading();
  void forceFlatInputs(uint32_t locationMask);
  bool changeGsInputPrimitive(PrimitiveType primitive);
  void lowerSampleCountInput(uint32_t specId);

  bool assignPatchConstantLocations(const IoMap& hullOutputs);

  bool demoteUnmappedOutputs(const IoMap& keep);
  SsaDef demoteOutput(Builder& builder, SsaDef declaration);

  bool lowerTransformFeedback(uint32_t count, const IoXfbEntry* entries, int32_t rasterizedStream);
  const IoXfbEntry* findXfbEntry(uint32_t count, const IoXfbEntry* entries, Builder& builder, SsaDef declaration) const;
  bool lowerXfbOutput(uint32_t count, const IoXfbEntry* entries, Builder& builder, SsaDef declaration,
    XfbLocationTable& table);
  void updateGsStreams();

  bool applyOutputSwizzles(uint32_t count, const OutputSwizzle* swizzles);

  bool demoteMultisampledSrvs();

  void redirectInputComponent(const Op& declaration, uint32_t component, SsaDef source, SsaDef sourceIndex);
  bool linkInputsBySemantic(const IoMap& producerOutputs);
  bool matchInputsToProducer(ShaderStage producerStage, const IoMap& producerOutputs);
  void splitAllVectorInputLoads();
  void splitVectorInputLoads(SsaDef declaration);
  void redeclareInputLocation(bool patch, uint32_t location, InputLayoutEntry entry);
  SsaDef matchBuiltInInput(ShaderStage producerStage, const IoMap& producerOutputs, SsaDef declaration);
  void guardBuiltInInputReads(SsaDef declaration, uint32_t firstMissing);

  void widenPixelOutputs();
  void widenPixelOutput(SsaDef declaration);
  uint8_t computeWrittenComponentMask(SsaDef declaration) const;

  // The new buffer's declaration: null when the program has no
  // specialization constants, std::nullopt (program unchanged) when the
  // host's `idCount` dwords cannot hold them.
  std::optional<SsaDef> lowerSpecConstants(uint32_t registerSpace, uint32_t registerIndex, uint32_t idCount);

  void lowerBuiltInInputToCbv(BuiltIn builtIn, uint32_t registerSpace, uint32_t registerIndex);

private:
  Builder& m_builder;
  SsaDef m_entryPoint;
  ShaderStage m_stage = ShaderStage(0);
};

// The stream of an output declaration, 0 when it names none.
uint32_t getOutputStream(const Op& declaration);

// InputLoad and the three interpolation ops: the reads of an input.
bool isInputReadOpCode(OpCode opCode);

bool isVectorOrArrayBuiltInInput(const Op& declaration);

// The free slot for the buffer's next component as (location, component),
// or (-1, -1) when none is left.
std::pair<int32_t, int32_t> allocateXfbLocation(XfbLocationTable& table, uint8_t buffer);

}
