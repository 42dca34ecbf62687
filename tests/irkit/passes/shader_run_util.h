#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "irkit/interp/interpreter.h"
#include "irkit/ir_text.h"

namespace irkit::test {

// Every occurrence of each key replaced by its value, in order.
std::string substitute(std::string text, const std::vector<std::pair<std::string, std::string>>& pairs);

// A sample hook under which every (space, register, array element,
// coordinate) reads its own texel: component c of a sample through
// register r of space s at coordinate u is 1000 s + 10 r + c + u.x.
interp::ExternalOpHook makeDistinctSampleHook(const ir::Builder& builder);

// The results of one pixel shader run with input location 0 the f32x2
// coordinate and location 1 the selector, sampled through the hook above.
interp::RunResult runSelection(const ir::Builder& builder, const interp::Value& selector, float u);

// The opcodes of the ops right before def, oldest first, count of them.
std::vector<ir::OpCode> listOpsBefore(const ir::Builder& builder, ir::SsaDef def, uint32_t count);

uint32_t countOps(const ir::Builder& builder, ir::OpCode opCode);

// Parsed IR text whose descriptor loads carry their declarations' types.
IrProgram parseResolved(const std::string& text);

}
