/*
 * Takes each corpus program through the IR validator, the lowering and spirv-val in turn, once
 * with debug names and once without. The lowering's success is a fatal check, because the words it
 * yields are what spirv-val reads next.
 */
#include <gtest/gtest.h>

#include "irkit/ir/validator.h"
#include "irkit/spirv/spirv_corpus.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit;
using irkit::spirv::SpirvBuilder;
using irkit::test::CorpusProgram;

namespace {

class SpirvCorpus : public testing::TestWithParam<std::tuple<CorpusProgram, bool>> { };

}

// Every program of the corpus is well-formed IR, lowers without a failure
// and gives a module that the Vulkan 1.3 validator accepts, with and
// without debug names.
TEST_P(SpirvCorpus, LowersToAValidModule) {
  const auto& [program, names] = GetParam();
  test::IrProgram p = test::parseCorpusProgram(program);

  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(p.builder).collectErrors()) << test::printIr(p.builder);

  test::Lowering lowering = test::lowerProgram(p.builder, SpirvBuilder::Options { .includeDebugNames = names });
  ASSERT_TRUE(lowering.succeeded) << testing::PrintToString(lowering.errors) << "\n" << test::printIr(p.builder);
  EXPECT_TRUE(lowering.errors.empty());

  test::SpirvValidation validation = test::validateSpirv(lowering.words);
  if (!validation.ran)
    GTEST_SKIP() << "spirv-val runs in the host build only";
  EXPECT_TRUE(validation.passed) << validation.output << test::describeSpirv(lowering.words);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SpirvCorpus,
  testing::Combine(testing::ValuesIn(test::getCorpus().begin(), test::getCorpus().end()), testing::Bool()),
  [] (const auto& info) {
    // The suffix keeps the two runs of one program apart, since gtest needs unique names within a
    // suite. Bool() yields false first, so a program's _plain case comes before its _named one.
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_named" : "_plain");
  });
