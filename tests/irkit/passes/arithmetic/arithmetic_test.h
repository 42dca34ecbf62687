#pragma once

#include <string>

#include "irkit/interp/differential.h"
#include "irkit/ir_text.h"
#include "irkit/passes/arithmetic/arithmetic_pass.h"
#include "irkit/passes/pass_test.h"

namespace irkit::test {

// Every helper and lowering of the arithmetic pass switched on.
ir::ArithmeticPass::Options allArithmeticHelpers();

PassRun earlyLowering(const ir::ArithmeticPass::Options& options = allArithmeticHelpers());
PassRun lateLowering(const ir::ArithmeticPass::Options& options = allArithmeticHelpers());
PassRun optimizationRound(const ir::ArithmeticPass::Options& options = allArithmeticHelpers());

// The Function named by a DebugName; null without one.
ir::SsaDef findFunction(const ir::Builder& builder, const std::string& name);

// Runs the pass on a copy of the program and expects the copy to validate,
// to give what the program gives on random environments (within the
// tolerance), to lower to SPIR-V and to pass spirv-val.
void expectLoweringKeepsResults(const std::string& text, const PassRun& pass,
  const interp::Tolerance& tolerance = interp::Tolerance::exact());

}
