#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/ir_text.h"

namespace irkit::test {

// One run of a pass: its progress flag, or nullopt for a pass without one.
using PassRun = std::function<std::optional<bool>(ir::Builder&)>;

// A program in IR text and what one run of a pass must leave of it, printed
// by printIr (defs by number). An empty golden means "unchanged".
struct PassCase {
  const char* name;
  const char* input;
  const char* golden;

  friend void PrintTo(const PassCase& c, std::ostream* os) { *os << c.name; }
};

// A pixel shader whose entry function %main has the block %entry holding
// the code, which may open further blocks; the Return closes the last one.
IrProgram parseShaderBlock(const std::string& declarations, const std::string& code);

// Runs the pass once and expects: the flag set exactly when the text
// changed unless another flag is expected (a pass without a flag is judged
// by the text alone), no validator error, the golden; then a second run
// that reports and makes no change.
void expectPassResult(IrProgram& program, const PassRun& pass, const std::string& golden,
  std::optional<bool> expectedFlag = std::nullopt);

void expectPassCase(const PassCase& c, const PassRun& pass);

// The ops after `from` up to the next Return, "OpCode type" each, joined by
// " | ": what a lowering put in place of one op.
std::string listOpsAfter(const ir::Builder& builder, ir::SsaDef from);

// What differs between two programs on 100 random environments of the
// reference; empty when every output and buffer agrees.
std::string compareOnRandomInputs(const ir::Builder& reference, const ir::Builder& candidate,
  const interp::Tolerance& tolerance = interp::Tolerance::exact(), uint32_t environments = 100);

// Names each case of a table after its name field.
struct PassCaseName {
  std::string operator()(const testing::TestParamInfo<PassCase>& info) const { return info.param.name; }
};

}
