#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <spirv/unified1/spirv.hpp11>

#include "irkit/ir/builder.h"
#include "irkit/ir_text.h"
#include "irkit/spirv/spirv_builder.h"
#include "irkit/util/logger.h"
#include "irkit/recording_logger.h"

namespace irkit::spirv {

// Reaches the builder's internal emitters, for the shared helpers that the
// dispatch does not call on its own.
class SpirvBuilderTestAccess {
public:
  explicit SpirvBuilderTestAccess(SpirvBuilder& builder) : m_builder(builder) { }

  // Every section as it stands, built or not.
  std::vector<uint32_t> getWords() const {
    std::vector<uint32_t> words;
    for (std::span<const uint32_t> part : m_builder.getModuleParts())
      words.insert(words.end(), part.begin(), part.end());
    return words;
  }

  uint32_t getTypeId(const ir::Type& type) { return m_builder.getTypeId(type); }
  uint32_t defineType(const ir::Type& type, bool layout) { return m_builder.defineType(type, layout, ir::SsaDef()); }
  uint32_t getNullConstantId(uint32_t typeId) { return m_builder.getNullConstantId(typeId); }
  uint32_t getConstantU32Id(uint32_t value) { return m_builder.getConstantU32Id(value); }
  uint32_t getFunctionTypeId(const SpirvFunctionTypeKey& key) { return m_builder.getFunctionTypeId(key); }
  uint32_t getComponentId(ir::SsaDef def, uint32_t component) { return m_builder.getComponentId(def, component); }
  uint32_t getIdForDef(ir::SsaDef def) { return m_builder.getIdForDef(def); }
  uint32_t findIdForDef(ir::SsaDef def) const { return m_builder.findIdForDef(def); }
  uint32_t allocateId() { return m_builder.allocateId(); }
  bool enableCapability(spv::Capability capability) { return m_builder.enableCapability(capability); }
  uint32_t getGlslStd450Id() { return m_builder.getGlslStd450Id(); }
  void emitInstruction(const ir::Op& op) { m_builder.emitInstruction(op); }
  uint32_t emitSampledImage(ir::SsaDef image, ir::SsaDef sampler) { return m_builder.emitSampledImage(image, sampler); }
  void decorateFloatMode(const ir::Op& op, uint32_t id, uint32_t extra) { m_builder.decorateFloatMode(op, id, extra); }
  void decorateFloatModeIfApplicable(const ir::Op& op, uint32_t id, uint32_t extra) {
    m_builder.decorateFloatModeIfApplicable(op, id, extra);
  }
  void emitPushDataMemberName(const PushDataMember& member, uint32_t structTypeId, uint32_t number) {
    m_builder.emitPushDataMemberName(member, structTypeId, number);
  }
  void collectDebugNames() { m_builder.collectDebugNames(); }
  const PushDataLayout& getPushDataLayout() const { return m_builder.m_pushDataMembers; }

  ir::Type getAddressedType(const ir::Type& type, ir::SsaDef address) const {
    return m_builder.getAddressedType(type, address);
  }

private:
  SpirvBuilder& m_builder;
};

}

namespace irkit::test {

// One decoded instruction of a module.
struct SpirvInstruction {
  spv::Op op = spv::Op::OpNop;
  std::vector<uint32_t> operands;

  bool operator==(const SpirvInstruction&) const = default;
};

// The instructions after the five header words.
std::vector<SpirvInstruction> decodeSpirv(const std::vector<uint32_t>& words);

std::vector<SpirvInstruction> findInstructions(const std::vector<uint32_t>& words, spv::Op op);

// The literal string that starts at the given operand.
std::string readLiteralString(const std::vector<uint32_t>& operands, size_t first);

// The words a literal string takes, for building expected operands.
std::vector<uint32_t> makeLiteralString(const std::string& text);

// Readable form of a module for failure messages: spirv-dis where it can
// run, the decoded instructions elsewhere.
std::string describeSpirv(const std::vector<uint32_t>& words);

// Runs spirv-val --target-env vulkan1.3 on a module, with the layout rules
// of devices that enable scalarBlockLayout when asked. Only the host build
// can run the Linux tool; elsewhere ran stays false.
struct SpirvValidation {
  bool ran = false;
  bool passed = false;
  std::string output;
};

SpirvValidation validateSpirv(const std::vector<uint32_t>& words, bool scalarBlockLayout = false);

// A shader of the given ShaderStage value in IR text: the EntryPoint, the
// declarations, and the entry function %main whose one block %main_block
// holds the body and returns.
std::string makeShader(uint32_t stage, const std::string& declarations, const std::string& body = "");

// A compute shader of one invocation.
std::string computeShader(const std::string& declarations, const std::string& body);

// A compute shader of one invocation whose body starts with %pair, a u32x2
// loaded from shared memory, so addresses and values are not constants.
std::string ldsComputeShader(const std::string& declarations, const std::string& body);

// An execution mode as the word OpExecutionMode carries.
inline uint32_t mode(spv::ExecutionMode value) {
  return uint32_t(value);
}

// Builder options that keep the IR's debug names.
inline const spirv::SpirvBuilder::Options Named = { .includeDebugNames = true };

// IR text writes every DescriptorLoad as void; this gives each the resource
// class of its declaration (cbv, srv, uav, uav_ctr, sampler), as built IR has.
void resolveDescriptorTypes(IrProgram& program);


// Lowers a program with the basic mapping unless another is given.
struct Lowering {
  bool succeeded = false;
  std::vector<uint32_t> words;
  std::vector<std::string> errors;
};

Lowering lowerProgram(const ir::Builder& builder, const spirv::SpirvBuilder::Options& options = { });
Lowering lowerProgram(const ir::Builder& builder, spirv::ResourceMapping& mapping,
  const spirv::SpirvBuilder::Options& options = { });

// The program text is refused: the build fails with no module and exactly
// one error, which contains the given text.
testing::AssertionResult failsToLower(const std::string& text, const std::string& error,
  const spirv::SpirvBuilder::Options& options = { });

// spirv-val accepts the module; always true where the tool cannot run.
testing::AssertionResult passesSpirvVal(const std::vector<uint32_t>& words, bool scalarBlockLayout = false);

// A program in IR text, lowered, with the builder kept alive so that tests
// can ask which SPIR-V id an IR def got and what the module says about it.
class SpirvLowering {
public:
  // Lowers IR text, with the descriptor types resolved.
  explicit SpirvLowering(const std::string& text, const spirv::SpirvBuilder::Options& options = { },
    spirv::ResourceMapping* mapping = nullptr);

  // Lowers a program edited after parsing.
  SpirvLowering(IrProgram program, const spirv::SpirvBuilder::Options& options,
    spirv::ResourceMapping* mapping = nullptr);

  IrProgram program;
  spirv::BasicResourceMapping basicMapping;
  RecordingLogger log;
  spirv::SpirvBuilder builder;
  spirv::SpirvBuilderTestAccess access;
  bool succeeded = false;
  std::vector<uint32_t> words;

  // The id the def of the named op stands for; 0 when it has none.
  uint32_t id(const std::string& name) const;

  std::vector<SpirvInstruction> find(spv::Op op) const { return findInstructions(words, op); }

  // The instruction that defines an id, or OpNop.
  SpirvInstruction definition(uint32_t id) const;

  // Operands after the target of every OpDecorate on the id, in order.
  std::vector<std::vector<uint32_t>> decorations(uint32_t id) const;
  bool hasDecoration(uint32_t id, spv::Decoration decoration) const;

  // OpMemberDecorate operands after the struct id.
  std::vector<std::vector<uint32_t>> memberDecorations(uint32_t structId) const;

  // The OpName of the id, empty without one.
  std::string name(uint32_t id) const;

  std::vector<uint32_t> capabilities() const;
  std::vector<std::string> extensions() const;

  // Mode and its operands, of OpExecutionMode and OpExecutionModeId alike.
  std::vector<std::vector<uint32_t>> executionModes() const;

  std::string describe() const { return describeSpirv(words); }
};

bool hasCapability(const SpirvLowering& lowering, spv::Capability capability);

}
