#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "irkit/interp/interpreter.h"
#include "irkit/ir_text.h"
#include "irkit/passes/io/io_pass.h"

namespace irkit::test {

// Scalars of a stage interface by (location, component); a missing entry is
// a component nobody wrote (outputs) or supplies (inputs).
using ComponentValues = std::map<std::pair<uint32_t, uint32_t>, uint64_t>;

// A shader of the given stage: %ep, the declarations, and %main whose block
// %entry holds the code and returns.
IrProgram parseStage(uint32_t stage, const std::string& declarations, const std::string& code);

// The program as its defs print, for golden comparisons.
std::string printProgram(const ir::Builder& builder);

// The defined scalars of every unarrayed DclOutput, component by component.
ComponentValues outputsByComponent(const ir::Builder& builder, const interp::RunResult& result);

// Inputs for every unarrayed DclInput of the program, each component taken
// from the values or zero where they hold none.
interp::Environment inputsFromComponents(const ir::Builder& builder, const ComponentValues& values);

// Runs the entry point with the input at location 0 holding the floats
// 1, 2, 3 and 4, and returns its outputs by component.
ComponentValues runWithCountingInput(const ir::Builder& builder);

// Runs the entry point and stops the test on any status but Ok.
interp::RunResult runShader(const ir::Builder& builder, const interp::Environment& environment);

// The program has no validator error, lowers to SPIR-V and passes spirv-val.
testing::AssertionResult lowersToValidSpirv(const ir::Builder& builder);

}
