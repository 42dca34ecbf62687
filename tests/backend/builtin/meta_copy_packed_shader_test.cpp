/*
 * Builds the packed-copy shader and has spirv-val check its words; an empty result ends the test
 * and prints the sink's first line, if any.
 */
#include <gtest/gtest.h>

#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/meta_copy_packed_shader.h"
#include "irkit/spirv/spirv_test_utils.h"

namespace vexa {
namespace {

TEST(MetaCopyPackedShader, FinishesIntoAValidModule) {
  test::RecordingShaderSink sink;
  const std::vector<uint32_t> words = generatePackedCopyShader(0, sink);
  ASSERT_FALSE(words.empty()) << (sink.lines.empty() ? "" : sink.lines.front().text);
  EXPECT_TRUE(irkit::test::passesSpirvVal(words, true));
}

}  // namespace
}  // namespace vexa
