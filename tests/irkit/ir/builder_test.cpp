/*
 * Builds small IR programs, edits them and checks program order, use lists, def numbering and
 * constant sharing afterwards. Many of the builder tests parse a text program, look up its defs by
 * their % names, apply an edit and compare the result with a list written by hand; the validator
 * then checks the structure as a whole. A def freed by an edit can be handed out again, so a name
 * looked up after a removal may stand for a newer op. The last tests work on SsaDefTable alone and
 * check its growth, its copies and the lifetime of its records.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "irkit/ir/builder.h"
#include "irkit/ir/validator.h"
#include "irkit/util/logger.h"

#include "irkit/ir_text.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::normalizeIr;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// A compute shader skeleton: declarations, then one function with a block.
constexpr const char* Skeleton = R"(
  %ep = EntryPoint void %main 32
  %c1 = Constant f32 1.0
  %c2 = Constant f32 2.0
  %main = Function void
  %block = Label void 0
  %sum = FAdd f32 %c1 %c2
  %twice = FMul f32 %sum %sum
  %ret = Return void
  %end = FunctionEnd void
)";

// Follows the next links until a null def ends the walk, so the result is program order, which
// differs from numeric order once ops are inserted or ids reused.
std::vector<SsaDef> order(const Builder& builder) {
  std::vector<SsaDef> defs;
  for (SsaDef def = builder.getFirstDef(); def; def = builder.getNextDef(def))
    defs.push_back(def);
  return defs;
}

// Copies the use list into a vector that can be compared as a whole. A user stands in it once,
// even if several of its operands name the def.
std::vector<SsaDef> uses(const Builder& builder, SsaDef def) {
  auto range = builder.getUses(def);
  return std::vector<SsaDef>(range.begin(), range.end());
}

Op u32Op(OpCode opCode, std::initializer_list<SsaDef> operands) {
  Op op(opCode, ScalarType::U32);
  for (SsaDef operand : operands)
    op.addOperand(operand);
  return op;
}


// Every test ends with a validated program; failures show the program.
class IrkitBuilder : public testing::Test {
protected:
  // Prints the program along with the errors, and does not end the test, so it can also be called
  // before further checks.
  void expectValid(const Builder& builder) {
    std::vector<std::string> errors = Validator(builder).collectErrors();
    EXPECT_TRUE(errors.empty()) << testing::PrintToString(errors) << "\n" << printIr(builder);
  }
};

}

TEST_F(IrkitBuilder, NewBuilderIsEmpty) {
  Builder builder;
  EXPECT_EQ(0u, builder.getMaxDef());
  EXPECT_EQ(SsaDef(), builder.getFirstDef());
  EXPECT_EQ(SsaDef(), builder.getLastDef());
  EXPECT_EQ(SsaDef(), builder.getCodeStart());
  EXPECT_EQ(SsaDef(), builder.getCursor());
  // The null def reads as an empty op, and numbering starts at 1.
  EXPECT_EQ(Op(), builder.getOp(SsaDef()));
  EXPECT_EQ(SsaDef(1), builder.add(Op::Label()));
}

TEST_F(IrkitBuilder, DefsFillPagesInOrder) {
  Builder builder;
  SsaDef def;
  // The values must differ, or deduplication would return an earlier def. Value i lands in def i,
  // which is why def 4095 reads back 4095.
  for (uint32_t i = 1; i <= 4096; i++)
    def = builder.makeConstantU32(i);
  EXPECT_EQ(SsaDef(4096), def);
  EXPECT_EQ(4096u, builder.getMaxDef());
  EXPECT_EQ(4095u, builder.getOp(SsaDef(4095)).getOperand(0).getValue());
  EXPECT_EQ(SsaDef(4095), builder.getPrevDef(SsaDef(4096)));
}

TEST_F(IrkitBuilder, FreedDefsAreReusedLastFreedFirst) {
  Builder builder;
  for (uint32_t i = 0; i < 8; i++)
    builder.add(Op::Label());

  // Freed defs form a stack: 5 and then 7 go in, so 7 comes out first and 5 second. With the stack
  // empty, the next add takes a new number, 9 after the eight labels.
  builder.remove(SsaDef(5));
  builder.remove(SsaDef(7));
  EXPECT_EQ(SsaDef(7), builder.add(Op::Label()));
  EXPECT_EQ(SsaDef(5), builder.add(Op::Label()));
  EXPECT_EQ(SsaDef(9), builder.add(Op::Label()));
  EXPECT_EQ(9u, builder.getMaxDef());
  expectValid(builder);
}

TEST_F(IrkitBuilder, ConstantsAreDeduplicated) {
  Builder builder;
  Op one = Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(1));
  SsaDef a = builder.add(one);
  EXPECT_EQ(a, builder.add(one));
  EXPECT_EQ(1u, order(builder).size());

  // Flags and type are part of a constant's identity, so the same literal 1 gives three separate
  // defs here.
  Op flagged = one;
  flagged.setFlags(OpFlag::Precise);
  Op typed = Op(OpCode::Constant, ScalarType::I32).addOperand(uint64_t(1));
  SsaDef b = builder.add(flagged);
  SsaDef c = builder.add(typed);
  EXPECT_NE(a, b);
  EXPECT_NE(a, c);
  EXPECT_NE(b, c);

  SsaDef undef = builder.add(Op(OpCode::Undef, ScalarType::F32));
  EXPECT_EQ(undef, builder.add(Op(OpCode::Undef, ScalarType::F32)));

  // Removal must also drop the constant from the lookup; otherwise the next add would return a def
  // that no longer holds an op.
  builder.remove(a);
  SsaDef again = builder.add(one);
  EXPECT_EQ(one, builder.getOp(again));
  // The four are the constant added again, the flagged one, the I32 one and the undef.
  EXPECT_EQ(4u, order(builder).size());
  expectValid(builder);
}

TEST_F(IrkitBuilder, DeclarationsGoBeforeCodeInOrder) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;
  SsaDef main = p["main"];

  // The builder already holds code, yet each of these three must land behind the last declaration
  // and before main, in the order of the calls. The debug name may refer to main although main
  // comes later.
  SsaDef d1 = builder.add(Op::DclParam(ScalarType::F32));
  SsaDef d2 = builder.makeConstantU32(77);
  SsaDef d3 = builder.add(Op::DebugName(main, "main"));

  std::vector<SsaDef> expected = { p["ep"], p["c1"], p["c2"], d1, d2, d3, main, p["block"],
    p["sum"], p["twice"], p["ret"], p["end"] };
  EXPECT_EQ(expected, order(builder));
  EXPECT_EQ(main, builder.getCodeStart());
  expectValid(builder);
}

TEST_F(IrkitBuilder, CursorPlacesCodeAndFollowsRemovals) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;

  // An added op goes directly after the cursor and becomes the new cursor, so consecutive adds
  // keep their order: sum, a, b, twice.
  builder.setCursor(p["sum"]);
  SsaDef a = builder.add(Op::FNeg(ScalarType::F32, p["c1"]));
  SsaDef b = builder.add(Op::FNeg(ScalarType::F32, p["c2"]));
  EXPECT_EQ(b, builder.getCursor());
  EXPECT_EQ(a, builder.getNextDef(p["sum"]));
  EXPECT_EQ(b, builder.getNextDef(a));
  EXPECT_EQ(p["twice"], builder.getNextDef(b));

  // Removing the cursor op moves the cursor back to its predecessor, so later code continues at
  // the same place.
  builder.remove(b);
  EXPECT_EQ(a, builder.getCursor());

  // Removing the cursor op whose predecessor is a declaration clears it.
  SsaDef first = builder.addBefore(p["main"], Op::Label());
  builder.setCursor(first);
  builder.remove(first);
  EXPECT_EQ(SsaDef(), builder.getCursor());

  // With no cursor set, code is appended at the end of the program.
  SsaDef appended = builder.add(Op::Unreachable());
  EXPECT_EQ(appended, builder.getLastDef());
  expectValid(builder);
}

TEST_F(IrkitBuilder, AddBeforeAndAfterWithoutReference) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;
  builder.setCursor(p["sum"]);

  // A null reference means the end of the program for addBefore and its start for addAfter.
  // Neither call moves the cursor, which still stands at sum afterwards.
  SsaDef last = builder.addBefore(SsaDef(), Op::Unreachable());
  EXPECT_EQ(last, builder.getLastDef());

  SsaDef first = builder.addAfter(SsaDef(), Op(OpCode::Undef, ScalarType::U32));
  EXPECT_EQ(first, builder.getFirstDef());
  EXPECT_EQ(p["sum"], builder.getCursor());

  // Repeated inserts before the same op keep the order of the calls (x, y, twice), while repeated
  // inserts after the same op reverse it (block, s, r).
  SsaDef x = builder.addBefore(p["twice"], Op::FNeg(ScalarType::F32, p["sum"]));
  SsaDef y = builder.addBefore(p["twice"], Op::FNeg(ScalarType::F32, x));
  EXPECT_EQ(y, builder.getNextDef(x));
  EXPECT_EQ(p["twice"], builder.getNextDef(y));

  SsaDef r = builder.addAfter(p["block"], Op::FNeg(ScalarType::F32, p["c1"]));
  SsaDef s = builder.addAfter(p["block"], Op::FNeg(ScalarType::F32, p["c2"]));
  EXPECT_EQ(s, builder.getNextDef(p["block"]));
  EXPECT_EQ(r, builder.getNextDef(s));
  expectValid(builder);
}

TEST_F(IrkitBuilder, CodeStartFollowsFirstCodeOp) {
  Builder builder;
  SsaDef decl = builder.add(Op::DclParam(ScalarType::F32));
  // Declarations alone leave the code start null; the first code op sets it.
  EXPECT_EQ(SsaDef(), builder.getCodeStart());

  SsaDef code = builder.add(Op::Function(Type()));
  EXPECT_EQ(code, builder.getCodeStart());
  SsaDef second = builder.add(Op::FunctionEnd());

  // The return value is the def that followed the removed op, so a loop can remove while it walks.
  // It is null when the last op goes.
  EXPECT_EQ(second, builder.remove(code));
  EXPECT_EQ(second, builder.getCodeStart());
  EXPECT_EQ(SsaDef(), builder.remove(second));
  EXPECT_EQ(SsaDef(), builder.getCodeStart());
  EXPECT_EQ(decl, builder.getFirstDef());
  EXPECT_EQ(decl, builder.getLastDef());

  // A code op placed directly before code start takes the marker.
  SsaDef third = builder.add(Op::FunctionEnd());
  SsaDef before = builder.addBefore(third, Op::Function(Type()));
  EXPECT_EQ(before, builder.getCodeStart());
  expectValid(builder);
}

TEST_F(IrkitBuilder, RewriteDefRedirectsEveryOccurrence) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;
  SsaDef sum = p["sum"];
  SsaDef twice = p["twice"];
  SsaDef c1 = p["c1"];

  // The rewrite removes sum once its users point to c1, and returns the op after it.
  EXPECT_EQ(twice, builder.rewriteDef(sum, c1));
  EXPECT_EQ(Op(), builder.getOp(sum));
  EXPECT_EQ(c1, builder.getOp(twice).getOperandDef(0));
  EXPECT_EQ(c1, builder.getOp(twice).getOperandDef(1));
  // The user twice appears once although both its operands name c1, and sum, which also used c1,
  // has left the list.
  EXPECT_EQ(std::vector<SsaDef>({ twice }), uses(builder, c1));
  expectValid(builder);
}

TEST_F(IrkitBuilder, RewriteDefAppendsUsersInOrder) {
  IrProgram p = parseIr(R"(
    %a = Constant u32 1
    %b = Constant u32 2
    %f = Function void
    %l = Label void 0
    %u1 = IAdd u32 %b %b
    %u2 = IAdd u32 %a %a
    %u3 = IMul u32 %b %a
    %u4 = ISub u32 %a %b
  )");
  Builder& builder = p.builder;

  builder.rewriteDef(p["a"], p["b"]);
  // Before the rewrite b is used by u1, u3 and u4, and a by u2, u3 and u4. Those that already use
  // b keep their places, so only u2 is appended.
  EXPECT_EQ(std::vector<SsaDef>({ p["u1"], p["u3"], p["u4"], p["u2"] }), uses(builder, p["b"]));
  expectValid(builder);
}

// Removals from the front, the back, walking forward and at random, with
// reads and additions between them, leave the users of a def with thousands
// of users in the order a plain list gives.
TEST_F(IrkitBuilder, ManyRemovalsKeepUseOrder) {
  Builder builder;
  SsaDef value = builder.makeConstantU32(7);
  builder.add(Op::Function(Type()));
  builder.add(Op::Label());

  std::vector<SsaDef> model;
  // Both operands name the value, yet the model gets a single entry. Freed numbers come back for
  // new users, so the list is ordered by time of addition and not by def.
  auto addUser = [&] {
    model.push_back(builder.add(u32Op(OpCode::IAdd, { value, value })));
  };
  auto removeUser = [&] (size_t index) {
    builder.remove(model[index]);
    model.erase(model.begin() + ptrdiff_t(index));
  };

  for (uint32_t i = 0; i < 3000; i++)
    addUser();

  // A fixed seed makes each run repeat the same removals. The shift drops the low bits, which have
  // short periods in a generator of this kind.
  uint32_t random = 12345;
  for (uint32_t round = 0; round < 4; round++) {
    for (uint32_t i = 0; i < 100; i++)
      removeUser(0);
    for (uint32_t i = 0; i < 100; i++)
      removeUser(model.size() - 1u);
    // Each erase shifts the rest down by one, so index 500 + i hits every second user of the
    // stretch: those first at 500, 502, 504 and so on. A round removes 500 users and adds 34,
    // which leaves 1602 at the start of the fourth, enough for index 699.
    for (uint32_t i = 0; i < 200; i++)
      removeUser(500 + i);
    EXPECT_EQ(model, uses(builder, value));

    for (uint32_t i = 0; i < 100; i++) {
      random = random * 1103515245u + 12345u;
      removeUser((random >> 8) % model.size());
      // Reading in the middle of the removals matters, as a list that puts off its cleanup must
      // give the right order at any point.
      if (i % 10 == 0) {
        EXPECT_EQ(model, uses(builder, value));
      }
      if (i % 3 == 0)
        addUser();
    }
    EXPECT_EQ(model, uses(builder, value));
  }
  expectValid(builder);
}

TEST_F(IrkitBuilder, RewriteDefOfItselfChangesNothing) {
  IrProgram p = parseIr(Skeleton);
  // Returns the following op like any other rewrite, but must not remove sum, which would still be
  // in use.
  EXPECT_EQ(p["twice"], p.builder.rewriteDef(p["sum"], p["sum"]));
  EXPECT_EQ(OpCode::FAdd, p.builder.getOp(p["sum"]).getOpCode());
  expectValid(p.builder);
}

TEST_F(IrkitBuilder, RewriteOpUpdatesUseLists) {
  IrProgram p = parseIr(R"(
    %d = Constant u32 1
    %e = Constant u32 2
    %f = Function void
    %l = Label void 0
    %x = IAdd u32 %d %d
    %y = IMul u32 %d %d
  )");
  Builder& builder = p.builder;
  EXPECT_EQ(std::vector<SsaDef>({ p["x"], p["y"] }), uses(builder, p["d"]));

  // Keeping the reference to d moves x to the end of d's use list.
  builder.rewriteOp(p["x"], u32Op(OpCode::IAdd, { p["d"], p["e"] }));
  EXPECT_EQ(std::vector<SsaDef>({ p["y"], p["x"] }), uses(builder, p["d"]));
  EXPECT_EQ(std::vector<SsaDef>({ p["x"] }), uses(builder, p["e"]));

  // Here y gives up both references to d and joins the users of e behind x.
  builder.rewriteOp(p["y"], u32Op(OpCode::IMul, { p["e"], p["e"] }));
  EXPECT_EQ(std::vector<SsaDef>({ p["x"] }), uses(builder, p["d"]));
  EXPECT_EQ(std::vector<SsaDef>({ p["x"], p["y"] }), uses(builder, p["e"]));
  expectValid(builder);
}

TEST_F(IrkitBuilder, RewritingAConstantKeepsDeduplicationHonest) {
  Builder builder;
  SsaDef one = builder.makeConstantU32(1);
  // The def keeps its number while its value changes from 1 to 2, so the lookup must forget 1 and
  // find this def under 2.
  builder.rewriteOp(one, Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(2)));

  EXPECT_EQ(one, builder.makeConstantU32(2));
  SsaDef newOne = builder.makeConstantU32(1);
  EXPECT_NE(one, newOne);
  EXPECT_EQ(1u, builder.getOp(newOne).getOperand(0).getValue());

  // A rewrite onto an existing value keeps the original as the shared def.
  builder.rewriteOp(newOne, Op(OpCode::Constant, ScalarType::U32).addOperand(uint64_t(2)));
  EXPECT_EQ(one, builder.makeConstantU32(2));
  // Removing the shared def leaves newOne holding the same value. Whether the next request gets
  // newOne or a fresh def is left open; only the value is checked.
  builder.remove(one);
  SsaDef two = builder.makeConstantU32(2);
  EXPECT_EQ(2u, builder.getOp(two).getOperand(0).getValue());
  // A freed number may be reused here, so a stale lookup entry would show up as a wrong value.
  SsaDef three = builder.makeConstantU32(3);
  EXPECT_EQ(3u, builder.getOp(three).getOperand(0).getValue());
  expectValid(builder);
}

TEST_F(IrkitBuilder, RemovingAUsedOpRedirectsItsUsers) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;
  // Has to exist before the removal to record its message.
  irkit::test::RecordingLogger log;

  builder.remove(p["sum"]);
  // Stops the test when there is no message, since the next line reads the first one.
  ASSERT_EQ(1u, log.texts.size());
  EXPECT_NE(std::string::npos, log.texts[0].find("still use it"));
  // The users stay in the program, with a null def in place of the removed operand.
  EXPECT_EQ(SsaDef(), builder.getOp(p["twice"]).getOperandDef(0));

  // The freed def goes to a new op, which must not inherit the old users.
  SsaDef reused = builder.add(Op::Label());
  EXPECT_EQ(p["sum"], reused);
  EXPECT_TRUE(builder.getUses(reused).empty());
  expectValid(builder);
}

TEST_F(IrkitBuilder, SelfReferencingPhiIsRemovedCleanly) {
  IrProgram p = parseIr(R"(
    %c = Constant u32 1
    %f = Function void
    %entry = Label void 0
    Branch void %loop
    %loop = Label void 0
    %phi = Phi u32 %entry %c %loop %phi
    Branch void %loop
  )");
  Builder& builder = p.builder;
  // The phi is its own only user, so the rewrite has to deal with a user that is also the op being
  // removed.
  EXPECT_EQ(std::vector<SsaDef>({ p["phi"] }), uses(builder, p["phi"]));

  builder.rewriteDef(p["phi"], p["c"]);
  EXPECT_EQ(Op(), builder.getOp(p["phi"]));
  // The phi was the only user of c. Redirecting its own operand to c must not leave an entry for
  // the removed phi behind.
  EXPECT_TRUE(uses(builder, p["c"]).empty());
  expectValid(builder);
}

TEST_F(IrkitBuilder, MoveRangeKeepsCodeStart) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;

  // Placing a range directly before the code start makes its first op the new start.
  builder.moveRangeBefore(builder.getCodeStart(), p["sum"], p["twice"]);
  EXPECT_EQ(p["sum"], builder.getCodeStart());
  EXPECT_EQ(p["main"], builder.getNextDef(p["twice"]));

  // A null reference moves the range to the end. As the range held the code start, the marker
  // passes to main, the first op left behind.
  builder.moveRangeBefore(SsaDef(), p["sum"], p["twice"]);
  EXPECT_EQ(p["main"], builder.getCodeStart());
  EXPECT_EQ(p["twice"], builder.getLastDef());

  builder.moveRangeAfter(p["block"], p["sum"], p["twice"]);
  EXPECT_EQ(p["sum"], builder.getNextDef(p["block"]));
  EXPECT_EQ(p["end"], builder.getLastDef());

  // The last move puts both ops back where they began, so the text must match a fresh parse.
  std::string expected = normalizeIr(printIr(parseIr(Skeleton).builder));
  EXPECT_EQ(expected, normalizeIr(printIr(builder)));
  expectValid(builder);
}

TEST_F(IrkitBuilder, UseQueries) {
  IrProgram p = parseIr(R"(
    %c = Constant f32 1.0
    %f = Function void
    DebugName void %c "one"
    %l = Label void 0
    %x = FAdd f32 %c %c
    %y = FMul f32 %c %c
  )");
  Builder& builder = p.builder;

  irkit::util::small_vector<SsaDef, 256> list;
  list.push_back(SsaDef(99));
  // Appends to the list without clearing it: 99 stays in front, followed by the debug name, x and
  // y, which puts x at index 2.
  builder.getUses(p["c"], list);
  ASSERT_EQ(4u, list.size());
  EXPECT_EQ(SsaDef(99), list[0]);
  EXPECT_EQ(p["x"], list[2]);

  EXPECT_FALSE(builder.isOnlyUsedBy(p["c"], p["x"]));
  builder.remove(p["y"]);
  // The debug name still refers to c at this point, so debug ops do not count as users in this
  // query.
  EXPECT_TRUE(builder.isOnlyUsedBy(p["c"], p["x"]));
  // Without any users the answer is true, even when asked about a null def.
  EXPECT_TRUE(builder.isOnlyUsedBy(p["x"], SsaDef()));

  EXPECT_EQ(builder.getOp(p["c"]), builder.getOperandOp(builder.getOp(p["x"]), 1));
  // The add has operands 0 and 1; index 2 is past the end and gives an empty op.
  EXPECT_EQ(Op(), builder.getOperandOpOfDef(p["x"], 2));
}

TEST_F(IrkitBuilder, DeclarationAndCodeRanges) {
  IrProgram p = parseIr(Skeleton);
  std::vector<OpCode> declarations;
  for (const Op& op : p.builder.getDeclarations())
    declarations.push_back(op.getOpCode());
  EXPECT_EQ(std::vector<OpCode>({ OpCode::EntryPoint, OpCode::Constant, OpCode::Constant }), declarations);

  uint32_t code = 0;
  for (const Op& op : p.builder.getCode())
    code += op.isDeclarative() ? 0u : 1u;
  // The six are main, block, sum, twice, ret and end. A declaration inside the range would add
  // nothing to the count.
  EXPECT_EQ(6u, code);

  Builder empty;
  // With no code start, the range has to be empty and must not run over declarations.
  EXPECT_TRUE(empty.getCode().begin() == empty.getCode().end());
}

TEST_F(IrkitBuilder, LookupsBeyondTheTableReadEmpty) {
  IrProgram p = parseIr(Skeleton);
  const Builder& builder = p.builder;
  uint32_t maxDef = builder.getMaxDef();

  EXPECT_EQ(Op(), builder.getOp(SsaDef(maxDef + 1)));
  EXPECT_EQ(Op(), builder.getOp(SsaDef(100000)));
  EXPECT_TRUE(builder.getUses(SsaDef(100000)).empty());
  EXPECT_EQ(SsaDef(), builder.getNextDef(SsaDef(0xffffffffu)));
  // Lookups must not grow the table, however large the def they ask for.
  EXPECT_EQ(maxDef, builder.getMaxDef());
}

TEST_F(IrkitBuilder, EditsOfDefsWithoutAnOpChangeNothing) {
  IrProgram p = parseIr(Skeleton);
  Builder& builder = p.builder;
  uint32_t maxDef = builder.getMaxDef();
  std::string before = printIr(builder);

  // None of the three edits may create the def they name. The unchanged highest def and the
  // unchanged text together show that nothing was added or redirected.
  builder.rewriteOp(SsaDef(maxDef + 5), Op::Label());
  EXPECT_EQ(SsaDef(), builder.remove(SsaDef(maxDef + 5)));
  builder.rewriteDef(SsaDef(maxDef + 5), p["c1"]);
  EXPECT_EQ(maxDef, builder.getMaxDef());
  EXPECT_EQ(before, printIr(builder));

  // Removing twice must not put the def on the free list twice.
  builder.remove(p["ret"]);
  EXPECT_EQ(SsaDef(), builder.remove(p["ret"]));
  SsaDef first = builder.add(Op::Unreachable());
  SsaDef second = builder.add(Op::Unreachable());
  EXPECT_EQ(p["ret"], first);
  EXPECT_NE(first, second);
  expectValid(builder);
}

TEST_F(IrkitBuilder, CopiesAreIndependent) {
  IrProgram p = parseIr(Skeleton);
  Builder copy;
  copy = p.builder;

  // These edits touch an existing op and add a new def, so that ops or numbering shared with the
  // source would show.
  copy.rewriteOp(p["sum"], Op::FSub(ScalarType::F32, p["c1"], p["c2"]));
  copy.makeConstantU32(5);
  EXPECT_EQ(OpCode::FAdd, p.builder.getOp(p["sum"]).getOpCode());
  EXPECT_EQ(OpCode::FSub, copy.getOp(p["sum"]).getOpCode());
  EXPECT_NE(p.builder.getMaxDef(), copy.getMaxDef());

  // Assigning a fresh Builder empties the target.
  copy = Builder();
  EXPECT_EQ(0u, copy.getMaxDef());
  EXPECT_EQ(SsaDef(), copy.getFirstDef());
  // The old contents of the copy included a constant 5. Getting def 1 shows that the constant
  // lookup was emptied together with the ops.
  EXPECT_EQ(SsaDef(1), copy.makeConstantU32(5));

  Builder copied(p.builder);
  EXPECT_EQ(printIr(p.builder), printIr(copied));
  expectValid(copied);
  expectValid(p.builder);
}

TEST(IrkitSsaDefTable, DefaultRecordBeyondTheTable) {
  SsaDefTable<uint32_t> table(10);
  table[SsaDef(10)] = 7;
  // Access through a const reference only reads: an index past the end gives a default record. The
  // non-const operator extends the table instead.
  const SsaDefTable<uint32_t>& view = table;
  EXPECT_EQ(7u, view[SsaDef(10)]);
  EXPECT_EQ(0u, view[SsaDef(11)]);
  EXPECT_EQ(0u, view[SsaDef(1u << 20)]);
  EXPECT_FALSE(view.contains(SsaDef(11)));

  // Writing extends the table, pages included.
  table[SsaDef(9000)] = 3;
  EXPECT_EQ(9000u, table.getHighestIndex());
  EXPECT_EQ(3u, view[SsaDef(9000)]);
  EXPECT_EQ(7u, view[SsaDef(10)]);
}

namespace {

// Counts the records alive, so a test sees which a table built.
struct LiveRecord {
  // Shared by all records in the process, so the test resets it before its first table.
  static inline int32_t alive = 0;
  uint32_t value = 0;

  LiveRecord() { alive++; }
  // Declaring this suppresses the implicit move constructor, so a record that is moved is copied
  // and counted too.
  LiveRecord(const LiveRecord& other) : value(other.value) { alive++; }
  // Assignment neither creates nor ends a record, so the count stays as it is.
  LiveRecord& operator=(const LiveRecord&) = default;
  ~LiveRecord() { alive--; }
};

}

// Records exist up to the highest index only, not to the end of its page
// (index 1000 lies in the page of 512 to 1023), and every one that a table
// built, copied, moved or grew is ended exactly once.
TEST(IrkitSsaDefTable, RecordsEndAtTheHighestIndex) {
  LiveRecord::alive = 0;
  {
    SsaDefTable<LiveRecord> table(1000);
    // Index 0 has a record as well, hence 1001 for a highest index of 1000.
    EXPECT_EQ(1001, LiveRecord::alive);
    table[SsaDef(1000)].value = 4;

    SsaDefTable<LiveRecord> copy(table);
    EXPECT_EQ(2002, LiveRecord::alive);
    EXPECT_EQ(4u, copy[SsaDef(1000)].value);

    copy[SsaDef(1500)].value = 6;
    // Growing from 1000 to 1500 builds 500 records: 1001 in the table and 1501 in the copy.
    EXPECT_EQ(2502, LiveRecord::alive);
    table = copy;
    // The assigned table now has 1501 records like its source, 3002 in all.
    EXPECT_EQ(3002, LiveRecord::alive);
    SsaDefTable<LiveRecord> moved(std::move(copy));
    // Moving a table takes over its pages, so no record is built or ended.
    EXPECT_EQ(3002, LiveRecord::alive);
    EXPECT_EQ(6u, moved[SsaDef(1500)].value);
    moved = SsaDefTable<LiveRecord>(10);
    // The 1501 records of the old target end and 11 take their place, next to the 1501 in table.
    EXPECT_EQ(1512, LiveRecord::alive);
  }
  EXPECT_EQ(0, LiveRecord::alive);
}

// Every record on both sides of each page boundary keeps its own value, a
// reference taken before the table grew still names the same record, and a
// copy owns its pages.
TEST(IrkitSsaDefTable, PageBoundariesReferencesAndCopies) {
  // On Windows records of 4 bytes double up to pages of 4096 and keep that
  // size from 8192 on.
  const uint32_t ids[] = { 1, 63, 64, 65, 127, 128, 255, 256, 511, 512, 4095, 4096, 8191, 8192,
    12287, 12288, 16383, 16384, 65535, 65536, 70000 };
  SsaDefTable<uint32_t> table;
  // Taken before the table grows to index 70000. Growth must leave existing records where they
  // are, or this reference would dangle.
  uint32_t& first = table[SsaDef(1)];
  // The values are never 0 for these ids, so a lost record cannot pass for a default one.
  for (uint32_t id : ids)
    table[SsaDef(id)] = id * 3u + 1u;

  first = 5;
  EXPECT_EQ(5u, table[SsaDef(1)]);
  EXPECT_EQ(70000u, table.getHighestIndex());

  SsaDefTable<uint32_t> copy(table);
  // Cleared after the copy was made; a page shared by both tables would show up as zeros in the
  // copy.
  for (uint32_t id : ids)
    table[SsaDef(id)] = 0;
  const SsaDefTable<uint32_t>& view = copy;
  EXPECT_EQ(5u, view[SsaDef(1)]);
  for (uint32_t id : ids) {
    // Record 1 was set to 5 through the reference, so the formula does not hold for it.
    if (id != 1) {
      EXPECT_EQ(id * 3u + 1u, view[SsaDef(id)]) << id;
    }
  }
  // Neighbors of the written ids must still read 0, and 70001 lies past the highest index.
  for (uint32_t untouched : { 2u, 62u, 66u, 129u, 257u, 4097u, 69999u, 70001u })
    EXPECT_EQ(0u, view[SsaDef(untouched)]) << untouched;
}
