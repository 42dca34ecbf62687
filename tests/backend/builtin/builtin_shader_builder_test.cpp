// The finishing step: dump, IR log and the refusal of programs that cannot
// become a module, through a recording sink.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "backend/builtin/builtin_descriptors.h"
#include "backend/builtin/builtin_helpers.h"
#include "backend/builtin/builtin_shader_builder.h"
#include "backend/builtin/builtin_test_support.h"
#include "backend/builtin/builtin_vector_ops.h"

namespace vexa {
namespace {

using irkit::ir::BasicType;
using irkit::ir::Builder;
using irkit::ir::BuiltIn;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::ScalarType;
using irkit::ir::SsaDef;
using irkit::ir::Type;
using test::RecordingShaderSink;

// A compute shader that stores its thread's x id into a typed buffer.
std::vector<uint32_t> generate(RecordingShaderSink& sink, const std::string& name, VkFormat format,
    Builder* kept = nullptr) {
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), name, sink);
  Builder builder;
  const VexaBuiltInComputeIds ids = context.beginComputeShader(builder, 64, 1, 1);
  const SsaDef buffer = declareBufferUav(builder, 0, "buf", format);
  const SsaDef value = emitFormatComponents(builder, format,
    emitBroadcast(builder, BasicType(ScalarType::U32, 4), ids.localIndex));
  builder.add(Op(OpCode::BufferStore, Type()).addOperand(buffer).addOperand(ids.localIndex).addOperand(value)
    .addOperand(uint64_t(0)));
  std::vector<uint32_t> words = context.finish(builder);
  if (kept)
    *kept = builder;
  return words;
}

std::string bytesOf(const std::vector<uint32_t>& words) {
  std::string bytes(words.size() * sizeof(uint32_t), '\0');
  std::memcpy(bytes.data(), words.data(), bytes.size());
  return bytes;
}

TEST(BuiltInShaderDump, WritesTheModuleUnderItsName) {
  RecordingShaderSink sink(LogLevel::Info, "dumps");
  const std::vector<uint32_t> words = generate(sink, "meta_cs_test", VK_FORMAT_R32_UINT);
  ASSERT_FALSE(words.empty());
  ASSERT_EQ(1u, sink.files.size());
  EXPECT_EQ("dumps/meta_cs_test.spv", sink.files.begin()->first);
  EXPECT_EQ(bytesOf(words), sink.files.begin()->second);
}

TEST(BuiltInShaderDump, NothingWithoutANameOrAFolder) {
  RecordingShaderSink unnamed(LogLevel::Info, "dumps");
  EXPECT_FALSE(generate(unnamed, "", VK_FORMAT_R32_UINT).empty());
  RecordingShaderSink noFolder(LogLevel::Info, "");
  EXPECT_FALSE(generate(noFolder, "meta_cs_test", VK_FORMAT_R32_UINT).empty());
  EXPECT_EQ(0u, unnamed.writeAttempts + noFolder.writeAttempts);
}

// The shader is still generated; the failure warns once however often it
// repeats.
TEST(BuiltInShaderDump, AFailedWriteWarnsOnce) {
  RecordingShaderSink sink(LogLevel::Info, "missing");
  sink.failWrites = true;
  EXPECT_FALSE(generate(sink, "meta_cs_a", VK_FORMAT_R32_UINT).empty());
  EXPECT_FALSE(generate(sink, "meta_cs_b", VK_FORMAT_R32_UINT).empty());
  EXPECT_EQ(2u, sink.writeAttempts);
  EXPECT_EQ(std::vector<std::string> { "VexaBuiltInShaderBuilder: Failed to write missing/meta_cs_a.spv" },
    sink.texts(LogLevel::Warn));
}

// Debug logs the optimised IR one op a line, defs by their debug names;
// Undef, non-array Constant and DebugName ops get no line of their own.
TEST(BuiltInShaderLog, OneLinePerOpAtDebug) {
  RecordingShaderSink sink(LogLevel::Debug);
  Builder builder;
  ASSERT_FALSE(generate(sink, "meta_cs_test", VK_FORMAT_R32_UINT, &builder).empty());

  uint32_t expected = 0;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    const OpCode opCode = builder.getOp(def).getOpCode();
    expected += opCode != OpCode::Constant && opCode != OpCode::Undef && opCode != OpCode::DebugName;
  }
  const std::vector<std::string> lines = sink.texts(LogLevel::Debug);
  EXPECT_EQ(expected, lines.size());
  bool named = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(std::string::npos, line.find('\n')) << line;
    EXPECT_EQ(std::string::npos, line.find('\x1b')) << line;
    named |= line.find("%GlobalThreadId") != std::string::npos || line.find("%LocalThreadIndex") != std::string::npos;
  }
  EXPECT_TRUE(named) << testing::PrintToString(lines);
}

TEST(BuiltInShaderLog, NothingAtInfo) {
  RecordingShaderSink sink(LogLevel::Info);
  ASSERT_FALSE(generate(sink, "meta_cs_test", VK_FORMAT_R32_UINT).empty());
  EXPECT_EQ(0u, sink.lines.size());
}

// A key whose format the table does not know cannot become a shader: the
// helpers read no record and finish refuses the program whole.
TEST(BuiltInShaderFinish, UnknownFormatGivesNoModule) {
  RecordingShaderSink sink(LogLevel::Info, "dumps");
  EXPECT_EQ(std::vector<uint32_t> { }, generate(sink, "meta_cs_unknown", VkFormat(0x7fffffff)));
  const std::vector<std::string> errors = sink.texts(LogLevel::Error);
  ASSERT_EQ(1u, errors.size());
  EXPECT_NE(std::string::npos, errors[0].find("meta_cs_unknown")) << errors[0];
  EXPECT_TRUE(sink.files.empty());
}

// What the lowering refuses reaches the sink, followed by the shader's name,
// and no half module comes back.
TEST(BuiltInShaderFinish, LoweringFailureGivesNoModule) {
  RecordingShaderSink sink(LogLevel::Info, "dumps");
  VexaBuiltInShaderBuilder context(VexaBuiltInResourceMapping(0), "meta_ps_broken", sink);
  Builder builder;
  context.beginPixelShader(builder);
  const SsaDef scratch = builder.add(Op(OpCode::DclScratch, Type(ScalarType::U32).addArrayDimension(4))
    .addOperand(findEntryPoint(builder)));
  const SsaDef texel = builder.add(Op(OpCode::InputTargetLoad, Type(BasicType(ScalarType::F32, 4)))
    .addOperand(scratch).addOperand(SsaDef()));
  context.storeOutput(builder, 0, texel, "color");

  EXPECT_EQ(std::vector<uint32_t> { }, context.finish(builder));
  const std::vector<std::string> errors = sink.texts(LogLevel::Error);
  ASSERT_EQ(2u, errors.size()) << testing::PrintToString(errors);
  EXPECT_NE(std::string::npos, errors[0].find("no DclInputTarget")) << errors[0];
  EXPECT_EQ("VexaBuiltInShaderBuilder: Failed to lower meta_ps_broken", errors[1]);
  EXPECT_TRUE(sink.files.empty());
}

}  // namespace
}  // namespace vexa
