/*
 * Validates the embedded dummy fragment shader as SPIR-V and searches its instructions for exactly
 * one fragment entry point and no variables.
 */
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "backend/shaders/dummy_fragment_shader.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

TEST(DummyFragmentShaderTest, IsAValidFragmentModuleThatDeclaresNothing) {
  const std::vector<uint32_t> words(std::begin(VexaDummyFragmentShader), std::end(VexaDummyFragmentShader));
  EXPECT_TRUE(irkit::test::passesSpirvVal(words));
  EXPECT_TRUE(irkit::test::findInstructions(words, spv::Op::OpVariable).empty());
  const auto entries = irkit::test::findInstructions(words, spv::Op::OpEntryPoint);
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ(uint32_t(spv::ExecutionModel::Fragment), entries[0].operands[0]);
  // The name starts at operand 2, after the model and the function; with its terminator "main"
  // takes five bytes and so two words.
  EXPECT_EQ("main", irkit::test::readLiteralString(entries[0].operands, 2));
  // Model, function and two words of name: no interface variables.
  EXPECT_EQ(4u, entries[0].operands.size());
}

}  // namespace
}  // namespace vexa
