#pragma once

#include <map>
#include <string>

#include "irkit/ir/builder.h"

namespace irkit::test {

// Test-only text form of IR programs, one op a line:
//
//   %name = OpCode type operand...
//
// Types are written as they print (f32, u32x2, {f32x4,u32}[4][], void).
// Operands are references (%name, or null), integers (decimal, 0x hex or
// negative), floats with a point (stored as f32 bits) or "strings". Lines
// are added in order through Builder::add, so declarations must come first;
// references to later lines (branch targets, phis) are resolved afterwards.
struct IrProgram {
  ir::Builder builder;
  std::map<std::string, ir::SsaDef> names;

  ir::SsaDef operator[](const std::string& name) const;
};

IrProgram parseIr(const std::string& text);

// Prints the program in program order in the same form, with each def's
// number as its name, so that the output parses again.
std::string printIr(const ir::Builder& builder);

// Collapses runs of blanks and drops empty lines, for golden comparisons.
std::string normalizeIr(const std::string& text);

}
