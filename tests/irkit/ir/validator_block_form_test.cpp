/*
 * Feeds small programs in IR text to the validator and checks what two of its passes report:
 * collectErrors for the general rules and collectBlockFormErrors for the rules on labels,
 * terminators, merge blocks and phis. One parameterized test runs over a table of rows. It parses
 * a row's text, compares the general errors first and then asks the same Validator for the
 * block-form errors. A faulty row carries a single fault, so the test wants exactly one error and
 * looks for a piece of its text.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irkit/ir/validator.h"

#include "irkit/ir_text.h"

using namespace irkit::ir;
using irkit::test::parseIr;

namespace {

// A program in IR text and some text of the one block-form error it must
// give; empty text means the program is in block form. A reference to
// another function's block is also the one error of the general check.
struct BlockFormCase {
  // Becomes the suffix of the gtest test name, so it must be unique in the table and hold nothing
  // but letters, digits and underscores.
  const char* name;
  const char* error;
  const char* input;
  // Rows that leave this out expect the general check to find nothing, so their fault must be one
  // that the block-form check alone reports.
  const char* scopeError = "";

  // gtest finds this by argument-dependent lookup and prints the row's name; without it a failure
  // would show the raw bytes of the struct.
  friend void PrintTo(const BlockFormCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitValidatorBlockForm : public testing::TestWithParam<BlockFormCase> { };

TEST_P(IrkitValidatorBlockForm, ReportsTheFault) {
  irkit::test::IrProgram program = parseIr(GetParam().input);
  Validator validator(program.builder);
  std::vector<std::string> generalErrors = validator.collectErrors();
  // The first character decides, so an empty string means no error and a null pointer must not be
  // stored here. ASSERT_EQ leaves the test when the count is not one, which keeps the index 0
  // below in range.
  if (*GetParam().scopeError) {
    ASSERT_EQ(1u, generalErrors.size()) << testing::PrintToString(generalErrors);
    EXPECT_NE(std::string::npos, generalErrors[0].find(GetParam().scopeError)) << generalErrors[0];
  } else {
    EXPECT_EQ(std::vector<std::string> { }, generalErrors);
  }

  std::vector<std::string> errors = validator.collectBlockFormErrors();
  // A row with no expected text ends here, since errors[0] would not exist and a search for an
  // empty string matches anything.
  if (!*GetParam().error) {
    EXPECT_EQ(std::vector<std::string> { }, errors);
    return;
  }

  ASSERT_EQ(1u, errors.size()) << testing::PrintToString(errors);
  EXPECT_NE(std::string::npos, errors[0].find(GetParam().error)) << errors[0];
}

// The number that closes a Label goes with its blocks: 0 with none, 1 with a merge block, 2 with a
// merge and a continue block, so LoopLabelWithOneBlock writes 2 after a single block. In Valid,
// %merge is entered from %entry, %then and the back edge from %lc, and its phi has a pair for each
// of the three. The scopeError text holds def numbers that follow the order of definitions: %u is
// 1, %f is 2 and %other is 3, so a line put above them changes the expected message.
const BlockFormCase BlockFormCases[] = {
  { .name = "Valid", .error = "", .input = R"(
      %ep = EntryPoint void %main 1
      %u = Undef bool
      %one = Constant u32 1
      %two = Constant u32 2
      %main = Function void
      %entry = Label void %merge 1
      BranchConditional void %u %then %merge
      %then = Label void 0
      Branch void %merge
      %merge = Label void %lm %lc 2
      %p = Phi u32 %entry %one %then %two %lc %one
      Branch void %body
      %body = Label void 0
      Branch void %lc
      %lc = Label void 0
      BranchConditional void %u %merge %lm
      %lm = Label void 0
      Return void
      FunctionEnd void
    )" },
  { .name = "BlockWithoutTerminator", .error = "block has no terminator", .input = R"(
      %main = Function void
      %entry = Label void 0
      %next = Label void 0
      Return void
      FunctionEnd void
    )" },
  { .name = "OpAfterTerminator", .error = "lies outside a block", .input = R"(
      %main = Function void
      %entry = Label void 0
      Return void
      Barrier void 2 2 1
      FunctionEnd void
    )" },
  { .name = "ScopedOp", .error = "is scoped control flow", .input = R"(
      %main = Function void
      %entry = Label void 0
      %loop = ScopedLoop void null
      Return void
      FunctionEnd void
    )" },
  { .name = "LoopLabelWithOneBlock", .error = "block operands for construct", .input = R"(
      %main = Function void
      %entry = Label void %merge 2
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )" },
  { .name = "MergeBlockOfAnotherFunction", .error = "of another function", .input = R"(
      %u = Undef bool
      %f = Function void
      %other = Label void 0
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void %other 1
      BranchConditional void %u %then %then
      %then = Label void 0
      Return void
      FunctionEnd void
    )", .scopeError = "operand 0 names %3 Label of function %2" },
  { .name = "SelectionHeaderEndingInBranch", .error = "selection header ends in Branch", .input = R"(
      %main = Function void
      %entry = Label void %merge 1
      Branch void %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )" },
  { .name = "CaseValueNotConstant", .error = "is not a Constant", .input = R"(
      %u = Undef u32
      %main = Function void
      %entry = Label void %merge 1
      Switch void %u %merge %u %merge
      %merge = Label void 0
      Return void
      FunctionEnd void
    )" },
  { .name = "PhiAfterOtherOp", .error = "follows a non-phi op", .input = R"(
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      Branch void %next
      %next = Label void 0
      Barrier void 2 2 1
      %p = Phi u32 %entry %one
      Return void
      FunctionEnd void
    )" },
  { .name = "PhiOfANonPredecessor", .error = "is not a predecessor", .input = R"(
      %one = Constant u32 1
      %main = Function void
      %entry = Label void 0
      Branch void %next
      %next = Label void 0
      %p = Phi u32 %entry %one %next %one
      Return void
      FunctionEnd void
    )" },
  { .name = "PhiMissingAPredecessor", .error = "has no pair for predecessor", .input = R"(
      %u = Undef bool
      %one = Constant u32 1
      %main = Function void
      %entry = Label void %next 1
      BranchConditional void %u %then %next
      %then = Label void 0
      Branch void %next
      %next = Label void 0
      %p = Phi u32 %entry %one
      Return void
      FunctionEnd void
    )" },
};

INSTANTIATE_TEST_SUITE_P(Cases, IrkitValidatorBlockForm, testing::ValuesIn(BlockFormCases),
  [] (const testing::TestParamInfo<BlockFormCase>& info) { return std::string(info.param.name); });

}
