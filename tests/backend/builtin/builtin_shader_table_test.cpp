// Shaders composed from the emit helpers the way the built-in generators
// compose them, each finished into a module that spirv-val accepts, with
// IR that still validates after the finishing passes.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "backend/builtin/builtin_conditional.h"
#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_io.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_shader_table.h"
#include "backend/builtin/builtin_test_support.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::Op;
using irkit::ir::OpCode;
using test::BuiltInShaderCase;

class BuiltInShaderTable : public testing::TestWithParam<BuiltInShaderCase> { };

TEST_P(BuiltInShaderTable, FinishesIntoAValidModule) {
  const BuiltInShaderCase& c = GetParam();
  test::RecordingShaderSink sink;
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(c.layoutFlags), c.name, sink);
  Builder builder;
  c.generate(context, builder);

  const std::vector<uint32_t> words = context.finish(builder);
  // A clean generation has nothing to say at the default level.
  EXPECT_EQ(0u, sink.lines.size()) << (sink.lines.empty() ? "" : sink.lines.front().text);
  ASSERT_FALSE(words.empty()) << test::printProgram(builder);
  EXPECT_EQ(0x07230203u, words[0]);
  EXPECT_TRUE(irkit::test::passesSpirvVal(words)) << test::printProgram(builder);
  EXPECT_EQ(std::vector<std::string> { }, test::validateProgram(builder)) << test::printProgram(builder);
  if (c.check)
    c.check(builder);
}

INSTANTIATE_TEST_SUITE_P(Generated, BuiltInShaderTable, testing::ValuesIn(test::getBuiltInShaderCases()),
  [] (const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vexa
