/*
 * Gives the pass tests their common steps: build a program from text, run a pass, and judge the
 * result by its printed form or by interpretation. expectPassCase parses a table entry and leaves
 * the checks to expectPassResult. The text is printed before the first run, since the pass changes
 * the builder in place.
 */
#include "irkit/passes/pass_test.h"

#include <sstream>
#include <vector>

#include "irkit/ir/validator.h"
#include "irkit/recording_logger.h"

namespace irkit::test {

IrProgram parseShaderBlock(const std::string& declarations, const std::string& code) {
  return parseIr("%ep = EntryPoint void %main 1\n" + declarations
    + "%main = Function void\n%entry = Label void 0\n" + code + "Return void\nFunctionEnd void\n");
}

void expectPassResult(IrProgram& program, const PassRun& pass, const std::string& golden,
    std::optional<bool> expectedFlag) {
  std::string before = printIr(program.builder);
  RecordingLogger logger(util::LogLevel::Error);
  std::optional<bool> changed = pass(program.builder);
  std::string after = printIr(program.builder);
  EXPECT_EQ(std::vector<std::string> { }, logger.errors) << after;

  std::string expected = golden.empty() ? before : golden;
  EXPECT_EQ(normalizeIr(expected), normalizeIr(after));
  if (changed) {
    // Without an expected flag, the flag must say whether the printed text changed.
    EXPECT_EQ(expectedFlag.value_or(before != after), *changed) << after;
  }
  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(program.builder).collectErrors()) << after;

  // Running the pass on its own output must change nothing, so a pass that needs two runs to
  // settle fails here.
  std::optional<bool> again = pass(program.builder);
  if (again) {
    EXPECT_FALSE(*again) << "second run";
  }
  EXPECT_EQ(after, printIr(program.builder)) << "second run";
}

void expectPassCase(const PassCase& c, const PassRun& pass) {
  IrProgram program = parseIr(c.input);
  expectPassResult(program, pass, c.golden);
}

std::string listOpsAfter(const ir::Builder& builder, ir::SsaDef from) {
  std::stringstream ops;
  for (ir::SsaDef def = builder.getNextDef(from); def; def = builder.getNextDef(def)) {
    const ir::Op& op = builder.getOp(def);
    if (op.getOpCode() == ir::OpCode::Return)
      break;
    // The stream position is 0 just for the first op, so no separator leads the list.
    ops << (ops.tellp() == 0 ? "" : " | ") << op.getOpCode() << " " << op.getType();
  }
  return ops.str();
}

std::string compareOnRandomInputs(const ir::Builder& reference, const ir::Builder& candidate,
    const interp::Tolerance& tolerance, uint32_t environments) {
  interp::DifferentialOptions options;
  options.environments = environments;
  options.tolerance = tolerance;
  return interp::compareOnRandomEnvironments(reference, candidate, options);
}

}
