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

// A pixel shader reading u32x4 %u (components %x %y %z %w) and f32x4 %f
// (components %a %b %c %d), writing u32x4 %uout and f32x4 %fout, with the
// case's declarations and code.
IrProgram parseLoweringShader(const std::string& declarations, const std::string& code);

// Expects the lowered program to validate, to give what the reference
// gives on random environments, to lower to SPIR-V and to pass spirv-val.
void expectLoweringKeepsResults(const IrProgram& reference, IrProgram lowered,
  const interp::DifferentialOptions& options = { });

// A program of parseLoweringShader and what one lowering run leaves.
struct LoweringCase {
  const char* name;
  const char* declarations;
  const char* code;
  // printIr of the result; empty for "unchanged", null for not compared.
  const char* golden;
  // An op given the precise flag before the run.
  const char* preciseOp = nullptr;
  // Random floats of the differential run stay within this; 0: no limit.
  double floatLimit = 0.0;
  interp::Tolerance tolerance = { };
  // False where the lowering leaves ops the SPIR-V lowering refuses.
  bool lowersToSpirv = true;

  friend void PrintTo(const LoweringCase& c, std::ostream* os) { *os << c.name; }
};

// Runs the lowering once and expects the golden, no validator error, the
// reference's results on 300 random environments and a valid SPIR-V module.
void expectLoweringCase(const LoweringCase& c, const PassRun& pass);

struct LoweringCaseName {
  std::string operator()(const testing::TestParamInfo<LoweringCase>& info) const { return info.param.name; }
};

}
