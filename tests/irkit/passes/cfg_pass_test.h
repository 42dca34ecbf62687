#pragma once

#include <optional>
#include <string>

#include "irkit/passes/pass_test.h"

namespace irkit::test {

// The validator's and its block-form check's errors, empty when both pass.
std::vector<std::string> collectBlockFormErrors(const ir::Builder& builder);

// expectPassResult for the control-flow passes: the result must also be in
// block form.
void expectBlockFormResult(IrProgram& program, const PassRun& pass, const std::string& golden,
  std::optional<bool> expectedFlag = std::nullopt);

void expectBlockFormCase(const PassCase& c, const PassRun& pass);

}
