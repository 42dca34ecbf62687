/*
 * Frames a built-in shader's generation: declareEntryPoint opens the program, and finish checks,
 * optimises and lowers what the generator put in it. The builder belongs to the caller and is
 * changed in place, while the context holds the mapping, the name and the sink. Failures are
 * logged to the sink and give an empty module. The dump and the IR listing are side outputs that
 * do not affect the returned words.
 */
#include "backend/builtin/builtin_shader_builder.h"

#include "backend/builtin/builtin_unresolved.h"
#include "backend/shaders/irkit_logger.h"
#include "irkit/ir/disassembler.h"
#include "irkit/spirv/spirv_builder.h"
#include "irkit/util/logger.h"
#include "util/format.h"

namespace vexa {

using irkit::ir::Builder;
using irkit::ir::DenormMode;
using irkit::ir::Op;
using irkit::ir::OpCode;
using irkit::ir::RoundMode;
using irkit::ir::ScalarType;
using irkit::ir::ShaderStage;
using irkit::ir::SsaDef;
using irkit::ir::Type;

namespace {

// Hands what irkit reports during one finish to the generation's sink, so
// lowering failures reach the backend log instead of standard error.
class ScopedIrkitLog final : public irkit::util::Logger {
public:
  explicit ScopedIrkitLog(VexaBuiltInShaderSink& sink) : m_sink(sink) { }

  void message(irkit::util::LogLevel level, const char* text) override {
    // The level is translated first because the sink's minimum is in the backend's own scale.
    const LogLevel mapped = vexaLevelOfIrkit(level);
    if (mapped >= m_sink.getMinimumLevel())
      m_sink.log(mapped, text);
  }

  irkit::util::LogLevel getMinimumLevel() override { return irkitLevelOfVexa(m_sink.getMinimumLevel()); }

private:
  VexaBuiltInShaderSink& m_sink;
};

}  // namespace

// The mapping is copied, so the caller's may go away; the sink is kept by reference.
VexaBuiltInShaderBuilder::VexaBuiltInShaderBuilder(const VexaBuiltInResourceMapping& mapping, std::string name,
    VexaBuiltInShaderSink& sink)
: m_mapping(mapping), m_name(std::move(name)), m_sink(sink) { }

// Call it once per program, since findEntryPoint stops at the first entry point it meets.
SsaDef VexaBuiltInShaderBuilder::declareEntryPoint(Builder& builder, ShaderStage stage) {
  const SsaDef function = builder.add(Op::Function(Type()));
  builder.add(Op::DebugName(function, "main"));
  const SsaDef label = builder.add(Op::Label());
  builder.add(Op(OpCode::Return, Type()));
  builder.add(Op::FunctionEnd());

  // Function, then stage: getEntryPointFunction and getEntryStage read them by these positions.
  const SsaDef entry = builder.add(Op(OpCode::EntryPoint, Type()).addOperand(function).addOperand(stage));
  builder.add(Op::DebugName(entry, m_name.c_str()));
  builder.add(Op(OpCode::SetFpMode, Type(ScalarType::F32)).addOperand(entry)
    .addOperand(RoundMode::NearestEven).addOperand(DenormMode::Flush));

  // Code added from here on lands between the label and the Return. Without this step it would not
  // go into the function's block.
  builder.setCursor(label);
  return entry;
}

std::vector<uint32_t> VexaBuiltInShaderBuilder::finish(Builder& builder) {
  // Stays alive until finish returns, so it covers both the passes and the lowering.
  ScopedIrkitLog irkitLog(m_sink);

  // A helper that met a format without a table record left a hole instead
  // of guessing; such a key cannot become a shader.
  if (const Op* hole = findUnresolvedOperand(builder)) {
    m_sink.log(LogLevel::Error, str::format("VexaBuiltInShaderBuilder: Failed to generate ", m_name, ": ",
      hole->getOpCode(), " ", hole->getDef(), " lacks an operand"));
    return { };
  }

  // The passes rewrite the caller's builder, so defs the generator still holds should not be used
  // after this.
  runPasses(builder);

  const irkit::spirv::SpirvBuilder::Options options = {
    .includeDebugNames = true,
    .maxUniformBufferSize = 0,
    .maxUniformBufferCount = -1,
    .tessFactorLimit = 64.0f,
  };
  irkit::spirv::SpirvBuilder spirv(builder, m_mapping, options);
  if (!spirv.buildSpirvBinary()) {
    m_sink.log(LogLevel::Error, str::format("VexaBuiltInShaderBuilder: Failed to lower ", m_name));
    return { };
  }
  std::vector<uint32_t> words = spirv.getSpirvBinary();

  // Reached only after a successful lowering, so a failed shader leaves neither a dump nor an IR
  // listing.
  dumpSpirv(uint32_t(words.size()), words.data());
  logIr(LogLevel::Debug, builder);
  return words;
}

void VexaBuiltInShaderBuilder::dumpSpirv(uint32_t wordCount, const uint32_t* words) {
  if (m_name.empty())
    return;
  const std::string folder = m_sink.getDumpFolder();
  if (folder.empty())
    return;

  // The name alone picks the file, so a later shader of the same name replaces the earlier dump.
  const std::string path = str::format(folder, "/", m_name, ".spv");
  // The size is widened before the multiplication; 300 words give 1200 bytes. The warning is
  // claimed only after a failed write, because claiming it first would let a successful dump use
  // up the sink's single warning.
  if (!m_sink.writeFile(path, words, size_t(wordCount) * sizeof(uint32_t)) && m_sink.claimDumpWarning())
    m_sink.log(LogLevel::Warn, str::format("VexaBuiltInShaderBuilder: Failed to write ", path));
}

void VexaBuiltInShaderBuilder::logIr(LogLevel level, const Builder& builder) {
  // The analyses behind the annotations cost more than the shader's
  // generation, so nothing is built unless the lines are wanted.
  if (level < m_sink.getMinimumLevel())
    return;

  const irkit::ir::Disassembler disassembler(builder, irkit::ir::Disassembler::Options {
    .useDebugNames = true,
    .showEnumNames = true,
    .inlineConstants = true,
    .showConstants = false,
    .showDebugNames = false,
    .sortDeclarations = true,
    .showDivergence = true,
    .useColors = false,
  });
  // The walk ends at the null def that follows the last op.
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def)) {
    std::string line = disassembler.disassembleOp(builder.getOp(def));
    // Trailing line breaks are cut because each op is logged as a message of its own, and ops that
    // print as nothing are skipped.
    while (!line.empty() && line.back() == '\n')
      line.pop_back();
    if (!line.empty())
      m_sink.log(level, line);
  }
}

}  // namespace vexa
