#pragma once

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

using RuleGroup = ir::ArithmeticPass::OptimizeResult (ir::ArithmeticPass::*)(ir::SsaDef);

// One visit of a rule group to the op %r of a small pixel shader. The code
// starts after these values: u32 %x %y %z, f32 %a %b %c, i32 %i %j (casts
// of %x and %y) and bools %p %q; Constants may be written inline.
struct RuleCase {
  const char* name;
  const char* code;
  // The code after %q once the group ran, with names kept and new defs
  // numbered; empty for "unchanged".
  const char* golden;
  // Where the driver goes on: a name or a number; empty for no progress.
  const char* next;
  // Flags set on named ops before the visit.
  std::vector<std::pair<const char*, ir::OpFlag>> flags = { };
  // Visits made at %r, each where the previous one continued is ignored.
  uint32_t visits = 1;
  // Flags expected afterwards on named ops.
  std::vector<std::pair<const char*, ir::OpFlag>> expectedFlags = { };

  friend void PrintTo(const RuleCase& c, std::ostream* os) { *os << c.name; }
};

// Runs the group as the case says and expects the golden, the progress
// flag, the continue position, the flags and no validator error.
void expectRuleCase(const RuleCase& c, RuleGroup group);

struct RuleCaseName {
  std::string operator()(const testing::TestParamInfo<RuleCase>& info) const { return info.param.name; }
};

}
