// The built-in pass sequence over the SPIR-V corpus: the programs stay
// valid after every pass, still lower, and the modules pass spirv-val.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irkit/ir/validator.h"
#include "irkit/passes/built_in_passes.h"
#include "irkit/spirv/spirv_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::test::CorpusProgram;

namespace {

class IrkitBuiltInPasses : public testing::TestWithParam<CorpusProgram> { };

// Lowered as the built-in shader builder lowers, with debug names.
test::Lowering lower(const ir::Builder& builder) {
  return test::lowerProgram(builder, spirv::SpirvBuilder::Options { .includeDebugNames = true });
}

std::vector<uint32_t> optimiseAndLower(const CorpusProgram& program) {
  test::IrProgram p = test::parseCorpusProgram(program);
  ir::runBuiltInPasses(p.builder);
  return lower(p.builder).words;
}

}

TEST_P(IrkitBuiltInPasses, KeepTheProgramValidAndLowerable) {
  test::IrProgram p = test::parseCorpusProgram(GetParam());
  ir::runBuiltInPasses(p.builder, [&p] (const char* pass) {
    EXPECT_EQ(std::vector<std::string> { }, ir::Validator(p.builder).collectErrors())
      << "after " << pass << ":\n" << test::printIr(p.builder);
  });

  test::Lowering lowering = lower(p.builder);
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << "\n" << test::printIr(p.builder);
  EXPECT_TRUE(lowering.errors.empty());
  EXPECT_TRUE(test::passesSpirvVal(lowering.words)) << test::printIr(p.builder);
}

// Shader caches key on the words: the same program gives the same module.
TEST_P(IrkitBuiltInPasses, AreDeterministic) {
  std::vector<uint32_t> first = optimiseAndLower(GetParam());
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first, optimiseAndLower(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, IrkitBuiltInPasses,
  testing::ValuesIn(test::getCorpus().begin(), test::getCorpus().end()),
  [] (const auto& info) { return std::string(info.param.name); });
