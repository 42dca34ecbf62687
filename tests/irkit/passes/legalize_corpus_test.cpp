#include <gtest/gtest.h>

#include "irkit/ir/validator.h"
#include "irkit/passes/io/io_pass.h"
#include "irkit/passes/legalize_corpus.h"
#include "irkit/passes/pass_test.h"
#include "irkit/passes/sync/sync_test_support.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::LegalizeCorpusEntry;

namespace {

bool isLegalType(const Type& type) {
  for (uint32_t i = 0; i < type.getStructMemberCount(); i++) {
    ScalarType scalar = type.getBaseType(i).getBaseType();
    if (scalar == ScalarType::Unknown || (scalar >= ScalarType::MinI16 && scalar <= ScalarType::MinF10))
      return false;
  }
  return true;
}

// What legalisation must have removed.
std::vector<std::string> findLeftovers(const Builder& builder) {
  std::vector<std::string> leftovers;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    OpCode opCode = op.getOpCode();
    bool scoped = opCode >= OpCode::ScopedIf && opCode <= OpCode::ScopedEndSwitch;
    if (scoped || opCode == OpCode::ConsumeAs || opCode == OpCode::DclTmp || !isLegalType(op.getType()))
      leftovers.push_back(irkit::test::printOpAt(builder, def));
  }
  return leftovers;
}

std::vector<std::string> collectErrors(const Builder& builder) {
  Validator validator(builder);
  std::vector<std::string> errors = validator.collectErrors();
  for (std::string& error : validator.collectBlockFormErrors())
    errors.push_back(std::move(error));
  return errors;
}

// Parsed, and for a captured vertex shader through the I/O steps the host
// runs before legalisation.
IrProgram parseEntry(const LegalizeCorpusEntry& entry) {
  IrProgram program = irkit::test::parseIr(entry.text);
  irkit::test::resolveDescriptorTypes(program);
  if (entry.transformFeedback) {
    IoXfbEntry captured = { .semanticName = "texcoord", .semanticIndex = 0, .componentMask = 0x3, .stream = 0,
      .buffer = 0, .offset = 16, .stride = 32 };
    IoPass io(program.builder);
    EXPECT_TRUE(io.lowerTransformFeedback(1, &captured, 0));
    io.demoteMultisampledSrvs();
  }
  return program;
}

class IrkitLegalizeCorpus : public testing::TestWithParam<LegalizeCorpusEntry> { };

TEST_P(IrkitLegalizeCorpus, LegalizesLowersAndKeepsResults) {
  IrProgram original = parseEntry(GetParam());
  IrProgram program = parseEntry(GetParam());

  ASSERT_TRUE(legalize(program.builder, irkit::test::getCorpusOptions()));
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

  if (GetParam().interpret) {
    EXPECT_EQ("", irkit::test::compareOnRandomInputs(original.builder, program.builder)) << text;
  }

  // A second run on a copy gives the same module word for word.
  IrProgram again = parseEntry(GetParam());
  ASSERT_TRUE(legalize(again.builder, irkit::test::getCorpusOptions()));
  EXPECT_EQ(lowered.words, irkit::test::lowerProgram(again.builder).words);
}

std::string nameEntry(const testing::TestParamInfo<LegalizeCorpusEntry>& info) {
  return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Programs, IrkitLegalizeCorpus, testing::ValuesIn(irkit::test::getLegalizeCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(ComputedComponents, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getComputedComponentCorpus()), nameEntry);
INSTANTIATE_TEST_SUITE_P(AtomicSignedness, IrkitLegalizeCorpus,
  testing::ValuesIn(irkit::test::getAtomicSignednessCorpus()), nameEntry);

}
