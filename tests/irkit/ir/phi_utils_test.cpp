/*
 * Each case parses a small program, redirects or drops one predecessor in its phis, checks the
 * operands that result and validates the whole builder. Phi operands alternate block and value, so
 * operand 0 is the first block and operand 1 its value. Passing SsaDef() as the new block removes
 * the pair instead of renaming it. A removed op reads back as a default Op().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "irkit/ir/phi_utils.h"
#include "irkit/ir/validator.h"

#include "irkit/ir_text.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// Blocks a and b both reach the join block, which merges two values.
constexpr const char* Diamond = R"(
  %c1 = Constant u32 1
  %c2 = Constant u32 2
  %t = Constant bool 1
  %f = Function void
  %entry = Label void 0
  BranchConditional void %t %a %b
  %a = Label void 0
  Branch void %join
  %b = Label void 0
  Branch void %join
  %join = Label void 0
  %phi = Phi u32 %a %c1 %b %c2
  %use = IAdd u32 %phi %phi
  Branch void %other
  %other = Label void 0
  %phi2 = Phi u32 %a %c2 %b %c1
  Return void
  FunctionEnd void
)";

void expectValid(const Builder& builder) {
  std::vector<std::string> errors = Validator(builder).collectErrors();
  EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors) << "\n" << printIr(builder);
}

}

TEST(IrkitPhiUtils, RenamingAPredecessorRewritesInPlace) {
  IrProgram p = parseIr(Diamond);
  rewritePhiPredecessor(p.builder, p["a"], p["entry"]);

  const Op& phi = p.builder.getOp(p["phi"]);
  EXPECT_EQ(OpCode::Phi, phi.getOpCode());
  EXPECT_EQ(p["entry"], phi.getOperandDef(0));
  EXPECT_EQ(p["c1"], phi.getOperandDef(1));
  // phi2 sits in other, not in join: the call without a block argument reaches phis wherever they
  // name a.
  EXPECT_EQ(p["entry"], p.builder.getOp(p["phi2"]).getOperandDef(0));
  expectValid(p.builder);
}

TEST(IrkitPhiUtils, DroppingAnEdgeLeavesTheOtherValue) {
  IrProgram p = parseIr(Diamond);
  rewritePhiPredecessor(p.builder, p["a"], SsaDef());

  // Only the pair b, c2 is left, so the phi goes away and both operands of use must now name c2
  // directly.
  EXPECT_EQ(Op(), p.builder.getOp(p["phi"]));
  EXPECT_EQ(p["c2"], p.builder.getOp(p["use"]).getOperandDef(0));
  EXPECT_EQ(p["c2"], p.builder.getOp(p["use"]).getOperandDef(1));
  expectValid(p.builder);
}

TEST(IrkitPhiUtils, ASinglePairPhiIsReplacedByItsValue) {
  IrProgram p = parseIr(Diamond);
  rewritePhiPredecessor(p.builder, p["a"], SsaDef());
  rewritePhiPredecessor(p.builder, p["b"], p["entry"]);
  EXPECT_EQ(Op(), p.builder.getOp(p["phi2"]));
  expectValid(p.builder);
}

TEST(IrkitPhiUtils, APhiWithoutPairsBecomesUndef) {
  IrProgram p = parseIr(R"(
    %c1 = Constant u32 1
    %f = Function void
    %entry = Label void 0
    Branch void %join
    %join = Label void 0
    %phi = Phi u32 %entry %c1
    %use = IAdd u32 %phi %c1
    Return void
  )");
  // The only pair goes, yet use still needs an operand, so an Undef of the phi's own type takes
  // its place.
  rewritePhiPredecessor(p.builder, p["entry"], SsaDef());

  const Op& replacement = p.builder.getOperandOpOfDef(p["use"], 0);
  EXPECT_EQ(OpCode::Undef, replacement.getOpCode());
  EXPECT_EQ(Type(ScalarType::U32), replacement.getType());
  expectValid(p.builder);
}

TEST(IrkitPhiUtils, ASelfReferencingPhiBecomesUndef) {
  IrProgram p = parseIr(R"(
    %c1 = Constant u32 1
    %f = Function void
    %entry = Label void 0
    Branch void %loop
    %loop = Label void 0
    %phi = Phi u32 %entry %c1 %loop %phi
    %use = IAdd u32 %phi %c1
    Branch void %loop
  )");
  // What remains is the pair loop, phi. Replacing the phi by that value would leave use naming a
  // removed op, hence Undef.
  rewritePhiPredecessor(p.builder, p["entry"], SsaDef());

  EXPECT_EQ(Op(), p.builder.getOp(p["phi"]));
  EXPECT_EQ(OpCode::Undef, p.builder.getOperandOpOfDef(p["use"], 0).getOpCode());
  expectValid(p.builder);
}

TEST(IrkitPhiUtils, InBlockLeavesOtherBlocksAlone) {
  IrProgram p = parseIr(Diamond);
  // Only phis inside join are rewritten; phi2 names a as well but must keep it.
  rewritePhiPredecessorInBlock(p.builder, p["join"], p["a"], p["entry"]);

  EXPECT_EQ(p["entry"], p.builder.getOp(p["phi"]).getOperandDef(0));
  EXPECT_EQ(p["a"], p.builder.getOp(p["phi2"]).getOperandDef(0));
  expectValid(p.builder);
}
