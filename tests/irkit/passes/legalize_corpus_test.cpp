/*
 * Legalises corpus programs and checks the result from several sides: no leftover constructs, a
 * valid program, valid SPIR-V, and the same results as the source program in the interpreter. Each
 * test parses its entry twice, because legalize rewrites a program in place and the untouched
 * parse is needed as the reference. Wrapped passes validate after every step, so a broken program
 * is blamed on the pass that caused it. A second suite runs the computed-descriptor entries again
 * with chosen push data instead of random data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "irkit/ir/validator.h"
#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/legalize_corpus.h"
#include "irkit/passes/legalize_entries.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/sync/sync_test_support.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::LegalizeCorpusEntry;
namespace interp = irkit::test::interp;

namespace {

// A type without members passes, since the loop has nothing to reject. The range test relies on
// the minimum-precision scalars standing together in ScalarType, from MinI16 to MinF10; a legal
// scalar placed between them would be reported as a leftover.
bool isLegalType(const Type& type) {
  for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
    ScalarType scalar = type.getBaseType(i).getBaseType();
    if (scalar == ScalarType::Unknown || (scalar >= ScalarType::MinI16 && scalar <= ScalarType::MinF10))
      return false;
  }
  return true;
}

// The block control reaches from a label through blocks that only branch on.
SsaDef followEmptyBlocks(const Builder& builder, SsaDef block) {
  // The bound ends the walk when empty blocks branch in a circle. A chain longer than 64 blocks
  // yields the block reached so far.
  for (uint32_t steps = 0; steps < 64u; steps++) {
    // A block counts as empty only if the op right after its label is the Branch. A conditional
    // branch ends the walk too, as it has no single successor.
    const Op& next = builder.getOp(builder.getNextDef(block));
    if (next.getOpCode() != OpCode::Branch)
      break;
    block = next.getOperandDef(0);
  }
  return block;
}

// A switch whose every target leads to one block without phis decides
// nothing.
bool isEmptySwitch(const Builder& builder, const Op& op) {
  if (op.getOpCode() != OpCode::Switch || op.getOperandCount() < 2u)
    return false;
  // Operand 1 is the first target, and further targets are the second half of the pairs that start
  // at operand 2. With six operands the loop compares operands 3 and 5 with operand 1. Comparing
  // the blocks finally reached, not the labels, also catches cases that pass through different
  // empty blocks.
  SsaDef reached = followEmptyBlocks(builder, op.getOperandDef(1));
  for (uint32_t p = 3; p < op.getOperandCount(); p += 2u) {
    if (followEmptyBlocks(builder, op.getOperandDef(p)) != reached)
      return false;
  }
  // A phi there can take a different value for each incoming block, so the switch still chooses
  // something and has to stay.
  return builder.getOp(builder.getNextDef(reached)).getOpCode() != OpCode::Phi;
}

// What legalisation must have removed.
std::vector<std::string> findLeftovers(const Builder& builder) {
  std::vector<std::string> leftovers;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    OpCode opCode = op.getOpCode();
    // This is a range test on the enum: the scoped opcodes must stay contiguous between ScopedIf
    // and ScopedEndSwitch.
    bool scoped = opCode >= OpCode::ScopedIf && opCode <= OpCode::ScopedEndSwitch;
    if (scoped || opCode == OpCode::ConsumeAs || opCode == OpCode::DclTmp || !isLegalType(op.getType())
     || isEmptySwitch(builder, op))
      leftovers.push_back(irkit::test::printOpAt(builder, def));
  }
  return leftovers;
}

// Joins the general validator errors with those on block form. The final program must pass both,
// whereas the check after each single pass uses only the general ones.
std::vector<std::string> collectErrors(const Builder& builder) {
  Validator validator(builder);
  std::vector<std::string> errors = validator.collectErrors();
  for (std::string& error : validator.collectBlockFormErrors())
    errors.push_back(std::move(error));
  return errors;
}

// The library's passes, each followed by the validator: the first entry
// that leaves a broken program is named in the fault, with its errors and
// the program it left.
LegalizationPasses makeValidatingPasses(std::string& fault) {
  LegalizationPasses passes = LegalizationPasses::defaults();
  for (const auto& [member, name] : irkit::test::LegalizationEntries) {
    // The original entry has to be copied before the slot is overwritten; a wrapper that looked up
    // the slot when called would call itself without end.
    LegalizationPasses::Entry inner = passes.*member;
    // The pass and its name are captured by value because they outlive the loop, but fault by
    // reference: the caller's string must live as long as the returned passes are used.
    passes.*member = [inner, entry = name, &fault](Builder& builder, const LegalizationOptions& options) {
      bool progress = inner(builder, options);
      std::vector<std::string> errors = Validator(builder).collectErrors();
      // Only the first fault is kept, as later passes work on an already broken program and their
      // errors would hide the cause. The pass result is handed on unchanged, so validation does
      // not alter how the loops run.
      if (fault.empty() && !errors.empty()) {
        fault = std::string("after ") + entry + ": " + testing::PrintToString(errors) + "\n"
          + irkit::test::printIr(builder);
      }
      return progress;
    };
  }
  return passes;
}

// Parsed, and for a captured vertex shader through the I/O steps the host
// runs before legalisation.
IrProgram parseEntry(const LegalizeCorpusEntry& entry) {
  IrProgram program = irkit::test::parseIr(entry.text);
  irkit::test::resolveDescriptorTypes(program);
  // Mask 0x3 captures two components, which is why the test later expects two DclXfb declarations.
  if (entry.transformFeedback) {
    IoXfbEntry captured = { .semanticName = "texcoord", .semanticIndex = 0, .componentMask = 0x3, .stream = 0,
      .buffer = 0, .offset = 16, .stride = 32 };
    IoPass io(program.builder);
    // EXPECT rather than ASSERT, since a fatal assertion can only be used in a function that
    // returns void.
    EXPECT_TRUE(io.lowerTransformFeedback(1, &captured, 0));
    io.demoteMultisampledSrvs();
  }
  return program;
}

// The one OutputVertices of a hull or geometry shader's module, the
// capability of its stage and, with one stream, no GeometryStreams.
void expectCountedModes(const std::vector<uint32_t>& words, uint32_t outputVertices) {
  std::vector<uint32_t> counts;
  for (const irkit::test::SpirvInstruction& mode : irkit::test::findInstructions(words, spv::Op::OpExecutionMode)) {
    // Operand 0 of OpExecutionMode is the entry point, operand 1 the mode and operand 2 its first
    // literal, here the vertex count.
    if (mode.operands.at(1) == uint32_t(spv::ExecutionMode::OutputVertices))
      counts.push_back(mode.operands.at(2));
  }
  // Comparing the whole list fails on a missing mode and on a duplicate one, not just on a wrong
  // count.
  EXPECT_EQ(std::vector<uint32_t> { outputVertices }, counts);

  std::set<uint32_t> capabilities;
  for (const irkit::test::SpirvInstruction& capability : irkit::test::findInstructions(words, spv::Op::OpCapability))
    capabilities.insert(capability.operands.at(0));
  bool hull = false;
  for (const irkit::test::SpirvInstruction& entry : irkit::test::findInstructions(words, spv::Op::OpEntryPoint))
    hull = entry.operands.at(0) == uint32_t(spv::ExecutionModel::TessellationControl);
  EXPECT_TRUE(capabilities.count(uint32_t(hull ? spv::Capability::Tessellation : spv::Capability::Geometry)));
  EXPECT_FALSE(capabilities.count(uint32_t(spv::Capability::GeometryStreams)));
}

// The NonUniform decorations of a module, ShaderNonUniform declared
// exactly when there are any, and without them no capability of
// non-uniform indexing, which a device may lack.
void expectNonUniformDecorations(const std::vector<uint32_t>& words, uint32_t expected, const std::string& text) {
  uint32_t count = 0;
  // Operand 0 of OpDecorate is the decorated id and operand 1 the decoration, so this counts
  // decorated ids, not distinct access sites.
  for (const irkit::test::SpirvInstruction& decoration : irkit::test::findInstructions(words, spv::Op::OpDecorate))
    count += decoration.operands.at(1) == uint32_t(spv::Decoration::NonUniform) ? 1u : 0u;
  EXPECT_EQ(expected, count) << text;

  constexpr spv::Capability NonUniformIndexing[] = {
    spv::Capability::UniformBufferArrayNonUniformIndexing, spv::Capability::SampledImageArrayNonUniformIndexing,
    spv::Capability::StorageBufferArrayNonUniformIndexing, spv::Capability::StorageImageArrayNonUniformIndexing,
    spv::Capability::InputAttachmentArrayNonUniformIndexing,
    spv::Capability::UniformTexelBufferArrayNonUniformIndexing,
    spv::Capability::StorageTexelBufferArrayNonUniformIndexing,
  };
  bool declared = false;
  bool indexing = false;
  for (const irkit::test::SpirvInstruction& capability : irkit::test::findInstructions(words, spv::Op::OpCapability)) {
    declared = declared || capability.operands.at(0) == uint32_t(spv::Capability::ShaderNonUniform);
    for (spv::Capability nonUniform : NonUniformIndexing)
      indexing = indexing || capability.operands.at(0) == uint32_t(nonUniform);
  }
  // Checked in both directions: ShaderNonUniform without a decoration fails just as a decoration
  // without the capability does. The indexing capabilities below are checked only when no
  // decoration is expected.
  EXPECT_EQ(expected != 0u, declared) << text;
  if (expected == 0u) {
    EXPECT_FALSE(indexing) << text;
  }
}

class IrkitLegalizeCorpus : public testing::TestWithParam<LegalizeCorpusEntry> { };

// The steps build on each other: the printed text explains later failures, the lowered words feed
// the SPIR-V checks, and the fatal assertions stop the test where the next step would have no
// usable program.
TEST_P(IrkitLegalizeCorpus, LegalizesLowersAndKeepsResults) {
  IrProgram original = parseEntry(GetParam());
  IrProgram program = parseEntry(GetParam());

  std::string fault;
  // A pass can leave an invalid program and legalize still succeed, so the return value and the
  // fault string are checked separately.
  ASSERT_TRUE(legalize(program.builder, irkit::test::getCorpusOptions(), makeValidatingPasses(fault)));
  EXPECT_EQ("", fault);
  std::string text = irkit::test::printIr(program.builder);

  EXPECT_EQ(std::vector<std::string> { }, findLeftovers(program.builder)) << text;
  EXPECT_EQ(std::vector<std::string> { }, collectErrors(program.builder)) << text;

  if (GetParam().transformFeedback) {
    uint32_t captured = 0;
    for (const Op& op : program.builder.getDeclarations())
      captured += op.getOpCode() == OpCode::DclXfb ? 1u : 0u;
    EXPECT_EQ(2u, captured) << text;
  }

  irkit::test::Lowering lowered = irkit::test::lowerProgram(program.builder);
  ASSERT_TRUE(lowered.succeeded) << testing::PrintToString(lowered.errors) << text;
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowered.words)) << text;
  // Zero means that the entry expects no vertex count, and the check is skipped.
  if (GetParam().outputVertices)
    expectCountedModes(lowered.words, GetParam().outputVertices);
  // Tests whether an expectation is set, not whether it is nonzero: an entry with 0 still demands
  // that no NonUniform decoration appears, while an entry without a value skips the check.
  if (GetParam().nonUniformDecorations)
    expectNonUniformDecorations(lowered.words, *GetParam().nonUniformDecorations, text);

  // Compares the unlegalised parse with the legalised program on 100 random environments. Entries
  // opt in through the flag; the others are checked only statically.
  if (GetParam().interpret) {
    interp::DifferentialOptions options;
    options.environments = 100;
    options.pointSamples = true;
    EXPECT_EQ("", interp::compareOnRandomEnvironments(original.builder, program.builder, options)) << text;
  }

  // A second run on a copy gives the same module word for word.
  IrProgram again = parseEntry(GetParam());
  // This run uses the default passes without the validating wrappers, so equal words also show
  // that validating between passes left the output unchanged.
  ASSERT_TRUE(legalize(again.builder, irkit::test::getCorpusOptions()));
  EXPECT_EQ(lowered.words, irkit::test::lowerProgram(again.builder).words);
}

// GoogleTest builds test names from this, so an entry name must be unique within its corpus and
// consist of letters, digits and underscores.
std::string nameEntry(const testing::TestParamInfo<LegalizeCorpusEntry>& info) {
  return info.param.name;
}

// The instantiations share one fixture and are told apart by their prefix, so the same entry name
// may occur in two corpora.
INSTANTIATE_TEST_SUITE_P(Programs, IrkitLegalizeCorpus, testing::ValuesIn(irkit::test::getLegalizeCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(ComputedComponents, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getComputedComponentCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(AtomicSignedness, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getAtomicSignednessCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(ComputedDescriptors, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getComputedDescriptorCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(DescriptorSelections, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getDescriptorSelectionCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(Uniformity, IrkitLegalizeCorpus, testing::ValuesIn(irkit::test::getUniformityCorpus()),
  nameEntry);

// A separate fixture keeps these tests off the other corpora, whose programs need not name a load
// function's parameter "descriptor".
class IrkitLegalizeComputedDescriptor : public testing::TestWithParam<LegalizeCorpusEntry> { };

// Push data whose every word is 0, 1, 8 or 9 picks each buffer of the
// array in turn, whatever bit of which word a program takes its index from.
TEST_P(IrkitLegalizeComputedDescriptor, ReadsTheBufferThePushDataPicks) {
  IrProgram original = parseEntry(GetParam());
  IrProgram program = parseEntry(GetParam());
  ASSERT_TRUE(legalize(program.builder, irkit::test::getCorpusOptions()));
  std::string text = irkit::test::printIr(program.builder);

  // The copy became a load function, which takes the index as an argument.
  bool passed = false;
  for (const Op& op : program.builder.getDeclarations()) {
    passed = passed || (op.getOpCode() == OpCode::DebugName
      && op.getLiteralString(op.getFirstLiteralOperandIndex()) == "descriptor");
  }
  EXPECT_TRUE(passed) << text;

  // The four words cover each combination of bits 0 and 3: 0 has neither, 1 has bit 0, 8 has bit 3
  // and 9 has both.
  for (uint32_t word : { 0u, 1u, 8u, 9u }) {
    interp::Environment environment = interp::makeRandomEnvironment(original.builder, word + 1u);
    // Writes whole words only: with 10 bytes of push data it fills offsets 0 and 4 and leaves the
    // last two bytes random. Adding to i instead of subtracting from the size avoids unsigned
    // wraparound when there are fewer than four bytes.
    for (size_t i = 0; i + 4 <= environment.pushData.size(); i += 4)
      std::memcpy(&environment.pushData[i], &word, 4);

    interp::RunResult expected = interp::run(original.builder, environment);
    // The reference run must succeed first; otherwise a mismatch would say nothing about
    // legalisation.
    ASSERT_EQ(interp::Status::Ok, expected.status) << expected.message;
    interp::RunResult actual = interp::run(program.builder, environment);
    ASSERT_EQ(interp::Status::Ok, actual.status) << actual.message << "\n" << text;
    // Exact comparison, because picking the wrong buffer must not pass as a rounding difference.
    EXPECT_EQ("", interp::describeMismatch(original.builder, expected, actual, interp::Tolerance::exact()))
      << "push words " << word << "\n" << text;
  }
}

INSTANTIATE_TEST_SUITE_P(ComputedDescriptors, IrkitLegalizeComputedDescriptor,
  testing::ValuesIn(irkit::test::getComputedDescriptorCorpus()), nameEntry);

}
