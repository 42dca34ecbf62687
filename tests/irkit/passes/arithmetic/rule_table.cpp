/*
 * Runs one rule group on the op %r of a tiny shader and compares everything the visit can change
 * with a table row. The shader is fixed declarations and values followed by the row's code; it is
 * printed before and after the visit, with ids turned back into names so that goldens stay
 * readable. The result's progress flag and continue position, the op flags and the validator's
 * verdict are then checked on the same program.
 */
#include "irkit/passes/arithmetic/rule_table.h"

#include <map>
#include <regex>
#include <sstream>

#include "irkit/ir/validator.h"

namespace irkit::test {

namespace {

constexpr const char* RuleDeclarations = R"(
  %uin = DclInput u32x4 %ep 0 0 1
  %fin = DclInput f32x4 %ep 1 0 0
  %c0 = Constant u32 0
  %c1 = Constant u32 1
  %c2 = Constant u32 2
)";

// %q must stay last, since printing starts after its line. It gets id 20, so a case's first op is
// %21; Return and FunctionEnd take the two ids after the case's last op, and ops added by a rule
// follow. A case with one op thus sees its first new op as %24, and another value here would shift
// the numbers in every golden that has them.
constexpr const char* RuleValues = R"(
  %u = InputLoad u32x4 %uin null
  %x = CompositeExtract u32 %u %c0
  %y = CompositeExtract u32 %u %c1
  %z = CompositeExtract u32 %u %c2
  %f = InputLoad f32x4 %fin null
  %a = CompositeExtract f32 %f %c0
  %b = CompositeExtract f32 %f %c1
  %c = CompositeExtract f32 %f %c2
  %i = Cast i32 %x
  %j = Cast i32 %y
  %p = ULt bool %x %y
  %q = ULt bool %y %z
)";

// Gives "r" for a named def and "27" for an unnamed new one, the two forms a row's continue
// position can take.
std::string nameOf(const IrProgram& program, ir::SsaDef def) {
  for (const auto& [name, named] : program.names) {
    if (named == def)
      return name;
  }
  return std::to_string(def.getId());
}

// The code after %q up to the Return, defs printed by their names where
// they have one.
std::string printCodeAfterValues(const IrProgram& program) {
  std::map<std::string, std::string> names;
  // When two names share a def, emplace keeps the first one met. An inline %k1 = Constant u32 1 is
  // the same def as %c1, and goldens show it as %c1.
  for (const auto& [name, def] : program.names)
    names.emplace(std::to_string(def.getId()), name);
  std::stringstream printed(printIr(program.builder));
  // The trailing " =" ends the number, so %20 can't match a line that defines %200.
  std::string qLine = "%" + std::to_string(program["q"].getId()) + " =";
  std::string line, out;
  bool after = false;
  static const std::regex reference("%([0-9]+)");
  while (std::getline(printed, line)) {
    if (after && line.find("= Return") != std::string::npos)
      break;
    if (after) {
      std::string renamed;
      std::sregex_iterator it(line.begin(), line.end(), reference), end;
      size_t last = 0;
      for (; it != end; ++it) {
        // Copies the text between references unchanged and swaps only the ids; `last` marks where
        // the copied part ends.
        renamed += line.substr(last, it->position() - last);
        auto entry = names.find((*it)[1].str());
        renamed += "%" + (entry != names.end() ? entry->second : (*it)[1].str());
        last = it->position() + it->length();
      }
      out += renamed + line.substr(last) + "\n";
    }
    // Set at the end of the loop body so that the line of %q itself isn't printed.
    after = after || line.rfind(qLine, 0) == 0;
  }
  return out;
}

}

void expectRuleCase(const RuleCase& c, RuleGroup group) {
  IrProgram program = parseShaderBlock(RuleDeclarations, std::string(RuleValues) + c.code);
  for (const auto& [name, flags] : c.flags) {
    ir::Op op = program.builder.getOp(program[name]);
    op.setFlags(flags);
    program.builder.rewriteOp(program[name], std::move(op));
  }
  // Taken after the flags are set and before the pass runs; an empty golden is compared with this
  // text.
  std::string before = printCodeAfterValues(program);

  ir::ArithmeticPass pass(program.builder, allArithmeticHelpers());
  ir::ArithmeticPass::OptimizeResult result;
  for (uint32_t visit = 0; visit < c.visits; visit++)
    result = (pass.*group)(program["r"]);
  std::string after = printCodeAfterValues(program);

  EXPECT_EQ(normalizeIr(*c.golden ? c.golden : before), normalizeIr(after));
  EXPECT_EQ(*c.next != 0, result.progress) << after;
  if (result.progress) {
    EXPECT_EQ(c.next, nameOf(program, result.next)) << after;
  }
  // Flags don't show in the goldens, so a lost or wrongly added one is noticed only here.
  for (const auto& [name, flags] : c.expectedFlags)
    EXPECT_EQ(uint32_t(flags), uint32_t(program.builder.getOp(program[name]).getFlags())) << name;
  EXPECT_EQ(std::vector<std::string> { }, ir::Validator(program.builder).collectErrors()) << printIr(program.builder);
}

}
