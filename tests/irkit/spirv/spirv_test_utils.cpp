// Instruction names for failure messages.
#define SPV_ENABLE_UTILITY_CODE

#include "irkit/spirv/spirv_test_utils.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

#if !defined(_WIN32)
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace irkit::test {

// The high half of an instruction's first word is its length in words, that word included, and the
// low half is the opcode. The word 0x00020011 therefore means opcode 17 with one operand. A module
// of five words or fewer gives an empty list.
std::vector<SpirvInstruction> decodeSpirv(const std::vector<uint32_t>& words) {
  std::vector<SpirvInstruction> instructions;
  size_t i = 5;
  while (i < words.size()) {
    uint32_t count = words[i] >> spv::WordCountShift;
    // A length of zero would keep the loop on the same word forever, and one that runs past the
    // end would read outside the vector. Decoding stops there and keeps the instructions found so
    // far, so a damaged module can still be described.
    if (!count || i + count > words.size())
      break;

    SpirvInstruction instruction;
    instruction.op = spv::Op(words[i] & spv::OpCodeMask);
    instruction.operands.assign(words.begin() + i + 1, words.begin() + i + count);
    instructions.push_back(std::move(instruction));
    i += count;
  }
  return instructions;
}

std::vector<SpirvInstruction> findInstructions(const std::vector<uint32_t>& words, spv::Op op) {
  std::vector<SpirvInstruction> result;
  // The decoded list is a temporary that lives as long as the loop, so its matching entries can be
  // moved out instead of copied.
  for (SpirvInstruction& instruction : decodeSpirv(words)) {
    if (instruction.op == op)
      result.push_back(std::move(instruction));
  }
  return result;
}

// Characters are packed four to a word, lowest byte first, and the first zero byte ends the
// string. Without a zero byte the text runs to the last operand.
std::string readLiteralString(const std::vector<uint32_t>& operands, size_t first) {
  std::string text;
  for (size_t i = first; i < operands.size(); i++) {
    for (uint32_t j = 0; j < 4u; j++) {
      char c = char(operands[i] >> (8u * j));
      if (!c)
        return text;
      text.push_back(c);
    }
  }
  return text;
}

// The extra word guarantees room for the terminating zero: "abc" fits in one word with its zero,
// while "main" fills one word and needs a second that is all zero.
std::vector<uint32_t> makeLiteralString(const std::string& text) {
  std::vector<uint32_t> words(text.size() / 4u + 1u, 0u);
  // The cast through uint8_t keeps a negative char from being sign-extended, which would set the
  // bits of the bytes above it.
  for (size_t i = 0; i < text.size(); i++)
    words[i / 4u] |= uint32_t(uint8_t(text[i])) << (8u * (i % 4u));
  return words;
}

namespace {

// Prints operands as plain decimal words, so ids, literals and packed strings all look alike in
// this form.
std::string listInstructions(const std::vector<uint32_t>& words) {
  std::ostringstream text;
  for (const SpirvInstruction& instruction : decodeSpirv(words)) {
    text << spv::OpToString(instruction.op);
    for (uint32_t operand : instruction.operands)
      text << " " << operand;
    text << "\n";
  }
  return text.str();
}

#if !defined(_WIN32)

// The exit code and the combined output of a tool. The status stays -1 when the temporary file
// could not be created or fully written, when popen failed, or when the process did not exit
// normally.
struct ToolResult {
  int status = -1;
  std::string output;
};

// Runs a SPIRV-Tools program on the module, written to a temporary file.
ToolResult runTool(const std::string& command, const std::vector<uint32_t>& words) {
  // mkstemp replaces the X characters in place, so this must be a writable array, and it holds the
  // real file name afterwards.
  char path[] = "/tmp/irkit-spirv-XXXXXX";
  int fd = mkstemp(path);
  if (fd < 0)
    return { };

  const char* bytes = reinterpret_cast<const char*>(words.data());
  size_t size = words.size() * sizeof(uint32_t);
  // A short write counts as a failure, so the tool is not started on a truncated module.
  bool written = write(fd, bytes, size) == ssize_t(size);
  close(fd);

  ToolResult result;
  if (written) {
    // The tool's error stream is joined to its output, because diagnostics written there have to
    // reach the failure message.
    std::string line = command + " " + path + " 2>&1";
    if (FILE* pipe = popen(line.c_str(), "r")) {
      char buffer[512];
      size_t n;
      // The pipe is read to its end before pclose. Closing it earlier would lose output and could
      // end the tool with a broken pipe, which would change its status.
      while ((n = fread(buffer, 1, sizeof(buffer), pipe)))
        result.output.append(buffer, n);
      int status = pclose(pipe);
      result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
  }

  // Reached whether or not the write or the tool succeeded, and after pclose has waited for the
  // tool, so the file is still there while it is being read.
  unlink(path);
  return result;
}

#endif

}

// Falls back to the plain listing when spirv-dis reports an error too, for example on a module it
// cannot parse. Raw ids keep the numbers in the text equal to those the tests compare.
std::string describeSpirv(const std::vector<uint32_t>& words) {
#if !defined(_WIN32)
  ToolResult result = runTool("spirv-dis --raw-id --no-color", words);
  if (result.status == 0)
    return result.output;
#endif
  return listInstructions(words);
}

SpirvValidation validateSpirv(const std::vector<uint32_t>& words, bool scalarBlockLayout) {
  SpirvValidation validation;
#if !defined(_WIN32)
  ToolResult result = runTool(
    scalarBlockLayout ? "spirv-val --target-env vulkan1.3 --scalar-block-layout" : "spirv-val --target-env vulkan1.3",
    words);
  // A status of -1 means no verdict, 0 means accepted, and a positive exit code means the command
  // ran and did not accept the module.
  validation.ran = result.status >= 0;
  validation.passed = result.status == 0;
  validation.output = result.output;
#endif
  return validation;
}

// Newlines are added around both inserted texts, so callers may pass them with or without their
// own. The entry point names %main before the function is defined, and the closing Return means
// that a body should not end the block itself.
std::string makeShader(uint32_t stage, const std::string& declarations, const std::string& body) {
  return "%ep = EntryPoint void %main " + std::to_string(stage) + "\n" + declarations
    + "\n%main = Function void\n%main_block = Label void 0\n" + body
    + "\nReturn void\nFunctionEnd void\n";
}

std::string computeShader(const std::string& declarations, const std::string& body) {
  return makeShader(32, "SetCsWorkgroupSize void %ep 1 1 1\n" + declarations, body);
}

// %lds and %pair are placed ahead of the caller's text, so the caller's declarations and body can
// refer to them but must not define those names again.
std::string ldsComputeShader(const std::string& declarations, const std::string& body) {
  return computeShader("%lds = DclLds u32x2 %ep\n" + declarations, "%pair = LdsLoad u32x2 %lds\n" + body);
}

// Works in two passes, collecting the loads first and rewriting them afterwards, so that the walk
// over the defs does not run while ops are being replaced.
void resolveDescriptorTypes(IrProgram& program) {
  std::vector<ir::SsaDef> loads;
  for (ir::SsaDef def = program.builder.getFirstDef(); def; def = program.builder.getNextDef(def)) {
    if (program.builder.getOp(def).getOpCode() == ir::OpCode::DescriptorLoad)
      loads.push_back(def);
  }

  for (ir::SsaDef def : loads) {
    ir::Op op = program.builder.getOp(def);
    // A load that already has a type is left alone, which makes a second call on the same program
    // harmless.
    if (!op.getType().isVoidType())
      continue;

    // Operand 0 of the load is the declaration, and its opcode decides the type. The continue in
    // the default case belongs to the enclosing loop, so a load from something else skips the
    // rewrite below.
    switch (program.builder.getOperandOp(op, 0).getOpCode()) {
      case ir::OpCode::DclSampler: op.setType(ir::ScalarType::Sampler); break;
      case ir::OpCode::DclCbv: op.setType(ir::ScalarType::Cbv); break;
      case ir::OpCode::DclSrv: op.setType(ir::ScalarType::Srv); break;
      case ir::OpCode::DclUav: op.setType(ir::ScalarType::Uav); break;
      case ir::OpCode::DclUavCounter: op.setType(ir::ScalarType::UavCounter); break;
      default: continue;
    }
    program.builder.rewriteOp(def, std::move(op));
  }
}

// The checks run from the broadest to the narrowest: the build fails, no words are returned, one
// error is logged, and that error holds both the builder's own prefix and the requested text. Each
// mismatch has its own message, so a test shows which rule was broken.
testing::AssertionResult failsToLower(const std::string& text, const std::string& error,
    const spirv::SpirvBuilder::Options& options) {
  IrProgram program = parseIr(text);
  resolveDescriptorTypes(program);

  // The log is not passed to the builder, yet its errors are read after the build, so it has to
  // exist before lowering starts.
  RecordingLogger log;
  spirv::BasicResourceMapping mapping;
  spirv::SpirvBuilder builder(program.builder, mapping, options);

  if (builder.buildSpirvBinary())
    return testing::AssertionFailure() << "the lowering succeeded:\n" << describeSpirv(builder.getSpirvBinary());
  if (!builder.getSpirvBinary().empty())
    return testing::AssertionFailure() << "a failed lowering gave a module";
  if (log.errors.size() != 1u)
    return testing::AssertionFailure() << log.errors.size() << " errors: " << testing::PrintToString(log.errors);
  if (log.errors[0].find("SpirvBuilder: Failed to lower") == std::string::npos
   || log.errors[0].find(error) == std::string::npos)
    return testing::AssertionFailure() << "the error is: " << log.errors[0];
  return testing::AssertionSuccess();
}

// No verdict counts as a pass; a failure needs a validator that ran. The message puts the
// validator's output ahead of the disassembly.
testing::AssertionResult passesSpirvVal(const std::vector<uint32_t>& words, bool scalarBlockLayout) {
  SpirvValidation validation = validateSpirv(words, scalarBlockLayout);
  if (validation.ran && !validation.passed)
    return testing::AssertionFailure() << validation.output << describeSpirv(words);
  return testing::AssertionSuccess();
}

Lowering lowerProgram(const ir::Builder& builder, const spirv::SpirvBuilder::Options& options) {
  spirv::BasicResourceMapping mapping;
  return lowerProgram(builder, mapping, options);
}

// The result has its own words and errors, so it stays usable after the builder and the log in
// this function are gone.
Lowering lowerProgram(const ir::Builder& builder, spirv::ResourceMapping& mapping,
    const spirv::SpirvBuilder::Options& options) {
  RecordingLogger log;
  spirv::SpirvBuilder spirvBuilder(builder, mapping, options);

  Lowering lowering;
  lowering.succeeded = spirvBuilder.buildSpirvBinary();
  lowering.words = spirvBuilder.getSpirvBinary();
  lowering.errors = log.errors;
  return lowering;
}

// Delegates to the constructor below. The lambda runs before any member exists, so the program is
// parsed and resolved in a local and then handed over.
SpirvLowering::SpirvLowering(const std::string& text, const spirv::SpirvBuilder::Options& options,
    spirv::ResourceMapping* mapping)
: SpirvLowering([&text] {
    IrProgram parsed = parseIr(text);
    resolveDescriptorTypes(parsed);
    return parsed;
  }(), options, mapping) { }

// Members are initialised in the order the class declares them, not in the order written here.
// program, basicMapping and log must stay declared ahead of builder, and builder ahead of access,
// because the later ones use the earlier ones. A mapping passed by the caller has to outlive this
// object's use of its builder.
SpirvLowering::SpirvLowering(IrProgram ir, const spirv::SpirvBuilder::Options& options,
    spirv::ResourceMapping* mapping)
: program(std::move(ir)),
  builder(program.builder, mapping ? *mapping : basicMapping, options),
  access(builder) {
  succeeded = builder.buildSpirvBinary();
  // After a failed build the sections emitted so far are taken instead, so describe() can show how
  // far the lowering got.
  words = succeeded ? builder.getSpirvBinary() : access.getWords();
}

uint32_t SpirvLowering::id(const std::string& name) const {
  return access.findIdForDef(program[name]);
}

// The result id is operand 0 for instructions without a result type, such as OpTypeFloat, and
// operand 1 after the type for those with one, such as OpSampledImage. The id is searched for in
// words, so anything emitted later is found only after words has been refreshed.
SpirvInstruction SpirvLowering::definition(uint32_t id) const {
  for (const SpirvInstruction& instruction : decodeSpirv(words)) {
    bool hasResult = false;
    bool hasResultType = false;
    spv::HasResultAndType(instruction.op, &hasResult, &hasResultType);

    size_t index = hasResultType ? 1u : 0u;
    if (hasResult && index < instruction.operands.size() && instruction.operands[index] == id)
      return instruction;
  }
  return { };
}

// The target is dropped from each entry: an array stride of 8 gives the decoration followed by 8.
std::vector<std::vector<uint32_t>> SpirvLowering::decorations(uint32_t id) const {
  std::vector<std::vector<uint32_t>> result;
  for (const SpirvInstruction& instruction : find(spv::Op::OpDecorate)) {
    if (instruction.operands.at(0) == id)
      result.emplace_back(instruction.operands.begin() + 1, instruction.operands.end());
  }
  return result;
}

// Compares the decoration itself and ignores its operands, so a test that cares about a stride or
// an offset has to use the full lists.
bool SpirvLowering::hasDecoration(uint32_t id, spv::Decoration decoration) const {
  for (const std::vector<uint32_t>& entry : decorations(id)) {
    if (entry.at(0) == uint32_t(decoration))
      return true;
  }
  return false;
}

// Each entry starts with the member index, then the decoration and its operands, such as 1,
// Offset, 4.
std::vector<std::vector<uint32_t>> SpirvLowering::memberDecorations(uint32_t structId) const {
  std::vector<std::vector<uint32_t>> result;
  for (const SpirvInstruction& instruction : find(spv::Op::OpMemberDecorate)) {
    if (instruction.operands.at(0) == structId)
      result.emplace_back(instruction.operands.begin() + 1, instruction.operands.end());
  }
  return result;
}

std::string SpirvLowering::name(uint32_t id) const {
  for (const SpirvInstruction& instruction : find(spv::Op::OpName)) {
    if (instruction.operands.at(0) == id)
      return readLiteralString(instruction.operands, 1);
  }
  return { };
}

std::vector<uint32_t> SpirvLowering::capabilities() const {
  std::vector<uint32_t> result;
  for (const SpirvInstruction& instruction : find(spv::Op::OpCapability))
    result.push_back(instruction.operands.at(0));
  return result;
}

std::vector<std::string> SpirvLowering::extensions() const {
  std::vector<std::string> result;
  for (const SpirvInstruction& instruction : find(spv::Op::OpExtension))
    result.push_back(readLiteralString(instruction.operands, 0));
  return result;
}

// The entry point id is dropped, so modes of several entry points would be mixed in one list.
// Decoding once and testing for both opcodes keeps module order, where two separate searches would
// group the modes by opcode.
std::vector<std::vector<uint32_t>> SpirvLowering::executionModes() const {
  std::vector<std::vector<uint32_t>> result;
  for (const SpirvInstruction& instruction : decodeSpirv(words)) {
    if (instruction.op == spv::Op::OpExecutionMode || instruction.op == spv::Op::OpExecutionModeId)
      result.emplace_back(instruction.operands.begin() + 1, instruction.operands.end());
  }
  return result;
}

bool hasCapability(const SpirvLowering& lowering, spv::Capability capability) {
  // Kept in a local because capabilities() returns a new vector on each call, and the two
  // iterators compared below must come from the same one.
  auto capabilities = lowering.capabilities();
  return std::ranges::find(capabilities, uint32_t(capability)) != capabilities.end();
}

}
