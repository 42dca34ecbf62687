/*
 * Runs a control-flow pass against its golden text, then validates the IR it leaves.
 */
#include "irkit/passes/cfg_pass_test.h"

#include "irkit/ir/validator.h"

namespace irkit::test {

std::vector<std::string> collectBlockFormErrors(const ir::Builder& builder) {
  ir::Validator validator(builder);
  std::vector<std::string> errors = validator.collectErrors();
  // Runs even when the first check found errors, so one failure reports both lists.
  std::vector<std::string> blockErrors = validator.collectBlockFormErrors();
  errors.insert(errors.end(), blockErrors.begin(), blockErrors.end());
  return errors;
}

void expectBlockFormResult(IrProgram& program, const PassRun& pass, const std::string& golden,
    std::optional<bool> expectedFlag) {
  expectPassResult(program, pass, golden, expectedFlag);
  // Comparing with an empty vector, not testing empty(), makes gtest print the errors themselves.
  EXPECT_EQ(std::vector<std::string> { }, collectBlockFormErrors(program.builder)) << printIr(program.builder);
}

void expectBlockFormCase(const PassCase& c, const PassRun& pass) {
  IrProgram program = parseIr(c.input);
  expectBlockFormResult(program, pass, c.golden);
}

}
