/*
 * Checks the two function passes on small IR programs, either against a full golden text or by
 * querying types, operands and remaining accesses. The type resolve pass turns temporaries shared
 * between functions into parameters and return values, and its return value means success. The
 * parameter pass drops unread parameters and unused results, and its return value means that
 * something changed, so tests call it again to see it settle. Programs are parsed from text with
 * named values, and the names are used after a pass to look up the same defs in the rewritten
 * builder.
 */
#include <gtest/gtest.h>

#include "irkit/ir/validator.h"
#include "irkit/passes/function_cleanup/function_cleanup_pass.h"
#include "irkit/passes/pass_test.h"
#include "irkit/recording_logger.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// The pass reports success, not whether it changed the program, so success is expected here and
// the helper gets no answer about change.
std::optional<bool> runTypeResolve(Builder& builder) {
  EXPECT_TRUE(FunctionCleanupPass::runTypeResolvePass(builder));
  return std::nullopt;
}

// This pass does report change, so its answer is handed on and the helper can compare it with the
// expected one.
std::optional<bool> runParameters(Builder& builder) {
  return FunctionCleanupPass::runParameterPass(builder);
}

// Whether any TmpLoad or TmpStore inside the function still names the temporary.
bool touches(const Builder& builder, SsaDef function, SsaDef tmp) {
  // Starts at the op after the Function and stops at its FunctionEnd, so accesses in the functions
  // that follow are not counted.
  for (SsaDef def = builder.getNextDef(function); def; def = builder.getNextDef(def)) {
    const Op& op = builder.getOp(def);
    if (op.getOpCode() == OpCode::FunctionEnd)
      return false;
    if ((op.getOpCode() == OpCode::TmpLoad || op.getOpCode() == OpCode::TmpStore) && op.getOperandDef(0) == tmp)
      return true;
  }
  return false;
}

// The operands of a Function op are its DclParams, so the types are read from those declarations
// in order. Two u32 parameters give "u32,u32", and a function without parameters gives an empty
// string.
std::string paramTypes(const Builder& builder, SsaDef function) {
  std::stringstream text;
  const Op& op = builder.getOp(function);
  for (uint32_t i = 0; i < op.getOperandCount(); i++)
    text << (i ? "," : "") << builder.getOp(op.getOperandDef(i)).getType();
  return text.str();
}

// Goes through the stream operator of the type, so expected values are written as in the IR text,
// such as "{f32,u32}".
std::string returnType(const Builder& builder, SsaDef function) {
  std::stringstream text;
  text << builder.getOp(function).getType();
  return text.str();
}

// The E/F example: F gets a private copy, an f32 parameter and an f32
// return; E's call is wrapped in load, conversion, call, conversion, store.
TEST(IrkitFunctionCleanup, ConvertsTheCalleeAndItsCallSite) {
  // %t is touched by both %f and %main, which is what makes it cross the call. %f reads and writes
  // it, so the value has to travel in both directions.
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %t = DclTmp f32 %ep
    %two = Constant f32 2.0
    %f = Function void
    %fl = Label void 0
    %v = TmpLoad f32 %t
    %w = FMul f32 %v %two
    TmpStore void %t %w
    Return void
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    TmpStore void %t %two
    %call = FunctionCall void %f
    %r = TmpLoad f32 %t
    Return void
    FunctionEnd void
  )");
  // The value 2.0, printed as its bits 1073741824, is stored to %2, loaded and passed to the call.
  // %f puts it in its private %18, doubles it to 4.0 and returns the final load of %18, which the
  // caller stores back to %2 before %15 reads it. Numbers do not follow text order: ops that stay
  // keep their def, and %14, the void call in the input, is the new parameter here.
  irkit::test::expectPassResult(program, runTypeResolve, R"(
    %1 = EntryPoint void %11 1
    %2 = DclTmp f32 %1
    %3 = Constant f32 1073741824
    %18 = DclTmp f32 %1
    %14 = DclParam f32
    %4 = Function f32 %14
    %5 = Label void 0
    %24 = ParamLoad f32 %4 %14
    %25 = ConsumeAs f32 %24
    %26 = TmpStore void %18 %25
    %6 = TmpLoad f32 %18
    %7 = FMul f32 %6 %3
    %8 = TmpStore void %18 %7
    %27 = TmpLoad f32 %18
    %28 = ConsumeAs f32 %27
    %9 = Return f32 %28
    %10 = FunctionEnd void
    %11 = Function void
    %12 = Label void 0
    %13 = TmpStore void %2 %3
    %19 = TmpLoad f32 %2
    %20 = ConsumeAs f32 %19
    %21 = FunctionCall f32 %4 %20
    %22 = ConsumeAs f32 %21
    %23 = TmpStore void %2 %22
    %15 = TmpLoad f32 %2
    %16 = Return void
    %17 = FunctionEnd void
  )");
}

// The calls run %main to %f to %g, and %lonely is never called. %t is used by %g, %lonely and
// %main, while %p is used by %g alone.
const char* const ChainProgram = R"(
    %ep = EntryPoint void %main 1
    %t = DclTmp u32 %ep
    %p = DclTmp u32 %ep
    %one = Constant u32 1
    %g = Function void
    %gl = Label void 0
    %v = TmpLoad u32 %t
    %w = IAdd u32 %v %one
    TmpStore void %t %w
    TmpStore void %p %w
    %pv = TmpLoad u32 %p
    Return void
    FunctionEnd void
    %f = Function void
    %fl = Label void 0
    FunctionCall void %g
    Return void
    FunctionEnd void
    %lonely = Function void
    %ll = Label void 0
    TmpStore void %t %one
    Return void
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    TmpStore void %t %one
    FunctionCall void %f
    Return void
    FunctionEnd void
  )";

// F only passes T through to G, yet is converted; the temporary that only
// G touches stays shared; an uncalled function is converted without calls.
TEST(IrkitFunctionCleanup, PropagatesThroughCallersAndSkipsPrivateTemporaries) {
  IrProgram program = parseIr(ChainProgram);
  ASSERT_TRUE(FunctionCleanupPass::runTypeResolvePass(program.builder));
  const Builder& b = program.builder;

  // Each of the three ends with one u32 parameter and a u32 result, both for %t. %f has no access
  // of its own, but it has to receive the value to hand it to %g and return what comes back.
  for (const char* name : { "g", "f", "lonely" }) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(touches(b, program[name], program["t"]));
    EXPECT_EQ("u32", paramTypes(b, program[name]));
    EXPECT_EQ("u32", returnType(b, program[name]));
  }
  // %p never crosses a call, so %g goes on using the declared temporary directly.
  EXPECT_TRUE(touches(b, program["g"], program["p"]));
  // The entry is not converted. It keeps the original temporary and loads and stores it around its
  // calls.
  EXPECT_TRUE(touches(b, program["main"], program["t"]));
  EXPECT_TRUE(Validator(b).collectBlockFormErrors().empty());
}

TEST(IrkitFunctionCleanup, LeavesProgramsWithoutConvertibleFunctions) {
  // In the second program two functions share %t, but both are named by an EntryPoint, so neither
  // can take it as a parameter. The wrapper expects the pass to return true for both programs:
  // having nothing to convert is not a failure.
  const irkit::test::PassCase cases[] = {
    { .name = "OnlyTheEntry", .input = R"(
        %ep = EntryPoint void %main 1
        %t = DclTmp u32 %ep
        %one = Constant u32 1
        %main = Function void
        %entry = Label void 0
        TmpStore void %t %one
        Return void
        FunctionEnd void
      )", .golden = "" },
    { .name = "TwoEntriesShareATemporary", .input = R"(
        %ep = EntryPoint void %main 1
        %ep2 = EntryPoint void %other 32
        %t = DclTmp u32 %ep
        %one = Constant u32 1
        %main = Function void
        %entry = Label void 0
        TmpStore void %t %one
        Return void
        FunctionEnd void
        %other = Function void
        %entry2 = Label void 0
        %v = TmpLoad u32 %t
        Return void
        FunctionEnd void
      )", .golden = "" },
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    irkit::test::expectPassCase(c, runTypeResolve);
  }
}

// The crossing type follows from how F uses the temporary.
TEST(IrkitFunctionCleanup, InfersTheParameterType) {
  // The declared type is used for the temporary and its loads in %main, the body is placed inside
  // %f, and the expected type applies to both the parameter and the result.
  struct TypeCase {
    const char* name;
    const char* declared;
    const char* body;
    const char* expected;
  };
  // A ConsumeAs on a loaded or stored value is the evidence for a type. An f32 and an i32 read
  // disagree and give u32, while a u32 store with an i32 read gives i32. A stored value that was
  // reinterpreted from f16 gives f16, and a scalar against a four-component vector falls back to
  // u32. Without evidence the declared type is kept, except that an unknown type becomes u32 with
  // the same component count, so ?x2 gives u32x2.
  const TypeCase cases[] = {
    { "FloatAndIntegerReads", "u32", "%v = TmpLoad u32 %t\n%a = ConsumeAs f32 %v\n%b = ConsumeAs i32 %v", "u32" },
    { "UnsignedStoreSignedRead", "u32", "TmpStore void %t %one\n%v = TmpLoad u32 %t\n%a = ConsumeAs i32 %v", "i32" },
    { "StoreOfAHalfReinterpreted", "u32", "%c = ConsumeAs u32 %half\nTmpStore void %t %c", "f16" },
    { "ScalarAgainstVector", "u32", "TmpStore void %t %one\n%v = TmpLoad u32 %t\n%a = ConsumeAs i32x4 %v", "u32" },
    { "NoEvidence", "f32", "%v = TmpLoad f32 %t", "f32" },
    { "NoEvidenceUnknown", "?x2", "%v = TmpLoad ?x2 %t", "u32x2" },
  };
  for (const TypeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The load in %main is needed although its value is unused: without it %t would belong to %f
    // alone and would not be turned into a parameter.
    IrProgram program = parseIr(std::string(R"(
      %ep = EntryPoint void %main 1
      %t = DclTmp )") + c.declared + R"( %ep
      %one = Constant u32 1
      %half = Constant f16 0x3c00
      %f = Function void
      %fl = Label void 0
      )" + c.body + R"(
      Return void
      FunctionEnd void
      %main = Function void
      %entry = Label void 0
      %x = TmpLoad )" + c.declared + R"( %t
      FunctionCall void %f
      Return void
      FunctionEnd void
    )");
    ASSERT_TRUE(FunctionCleanupPass::runTypeResolvePass(program.builder));
    // The value leaves %f in the type it entered with, so both checks use the same expectation.
    EXPECT_EQ(c.expected, paramTypes(program.builder, program["f"]));
    EXPECT_EQ(c.expected, returnType(program.builder, program["f"]));
  }
}

// Old results are rebuilt from the first members of the widened result;
// the temporaries follow them in record order; every Return gets its loads.
TEST(IrkitFunctionCleanup, WidensReturnsAndRebuildsOldResults) {
  // %a returns a scalar from two places and uses both temporaries, while %s returns a struct from
  // one place and uses only %t1. Together they cover both ways of rebuilding an old result.
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %t1 = DclTmp u32 %ep
    %t2 = DclTmp f32 %ep
    %o = DclOutput f32 %ep 0 0
    %one = Constant u32 1
    %half = Constant f32 0.5
    %pair = Constant {f32,u32} 0.5 7
    %u = Undef bool
    %a = Function f32
    %al = Label void 0
    TmpStore void %t1 %one
    TmpStore void %t2 %half
    BranchConditional void %u %early %late
    %early = Label void 0
    Return f32 %half
    %late = Label void 0
    %v = TmpLoad f32 %t2
    Return f32 %v
    FunctionEnd void
    %s = Function {f32,u32}
    %sl = Label void 0
    TmpStore void %t1 %one
    Return {f32,u32} %pair
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %ra = FunctionCall f32 %a
    %rs = FunctionCall {f32,u32} %s
    %x = TmpLoad u32 %t1
    %y = TmpLoad f32 %t2
    OutputStore void %o null %ra
    Return void
    FunctionEnd void
  )");
  // The pass rewrites the program in place, so a second copy is parsed from the printed text
  // beforehand for the comparison at the end.
  IrProgram reference = parseIr(printIr(program.builder));
  ASSERT_TRUE(FunctionCleanupPass::runTypeResolvePass(program.builder));
  const Builder& b = program.builder;

  // %a had f32 and gains u32 for %t1 and f32 for %t2. %s had two members and gains only the u32 of
  // %t1.
  EXPECT_EQ("{f32,u32,f32}", returnType(b, program["a"]));
  EXPECT_EQ("{f32,u32,u32}", returnType(b, program["s"]));
  // The old names now denote the rebuilt results, so users such as the OutputStore of %ra need no
  // change. A scalar is extracted from the widened result, while a struct is put together again
  // from its first two members.
  EXPECT_EQ(OpCode::CompositeExtract, b.getOp(program["ra"]).getOpCode());
  EXPECT_EQ(OpCode::CompositeConstruct, b.getOp(program["rs"]).getOpCode());
  uint32_t returns = 0;
  for (const Op& op : b.getCode()) {
    // Both widened types have three members, which keeps the void Return of %main out of the
    // count. That leaves two Returns in %a and one in %s.
    if (op.getOpCode() == OpCode::Return && op.getType().getStructMemberCount() == 3) {
      returns++;
      EXPECT_EQ(OpCode::CompositeConstruct, b.getOperandOp(op, 0).getOpCode());
    }
  }
  EXPECT_EQ(3u, returns);
  EXPECT_TRUE(Validator(b).collectBlockFormErrors().empty());
  // The branch in %a depends on an undefined value, but the output does not: one arm returns 0.5
  // directly and the other loads the 0.5 just stored to %t2.
  EXPECT_EQ("", irkit::test::compareOnRandomInputs(reference.builder, b));
}

// Cycles, calls of non-functions and array returns that need a temporary
// are refused before anything changes.
TEST(IrkitFunctionCleanup, RefusesProgramsItCannotConvert) {
  // The error is a fragment looked for in the logged message, not the whole message.
  struct FailCase {
    const char* name;
    const char* text;
    const char* error;
  };
  // In CallCycle %main calls neither %f nor %g, so the cycle must be found without starting from
  // the entry. In the other two cases the faulty part sits next to a function that does share %t
  // with %main, so there is conversion work to refuse.
  const FailCase cases[] = {
    { "CallCycle", R"(
        %ep = EntryPoint void %main 1
        %t = DclTmp u32 %ep
        %f = Function void
        %fl = Label void 0
        %v = TmpLoad u32 %t
        %cg = FunctionCall void %g
        Return void
        FunctionEnd void
        %g = Function void
        %gl = Label void 0
        %cf = FunctionCall void %f
        Return void
        FunctionEnd void
        %main = Function void
        %entry = Label void 0
        %w = TmpLoad u32 %t
        Return void
        FunctionEnd void
      )", "closes a call cycle" },
    { "CallOfAConstant", R"(
        %ep = EntryPoint void %main 1
        %t = DclTmp u32 %ep
        %one = Constant u32 1
        %f = Function void
        %fl = Label void 0
        %v = TmpLoad u32 %t
        Return void
        FunctionEnd void
        %main = Function void
        %entry = Label void 0
        %w = TmpLoad u32 %t
        %c = FunctionCall void %one
        Return void
        FunctionEnd void
      )", "names no function" },
    { "ArrayReturn", R"(
        %ep = EntryPoint void %main 1
        %t = DclTmp u32 %ep
        %z = Constant u32[2] 0 0
        %f = Function u32[2]
        %fl = Label void 0
        %v = TmpLoad u32 %t
        Return u32[2] %z
        FunctionEnd void
        %main = Function void
        %entry = Label void 0
        %w = TmpLoad u32 %t
        %c = FunctionCall u32[2] %f
        Return void
        FunctionEnd void
      )", "returns an array" },
  };
  for (const FailCase& c : cases) {
    SCOPED_TRACE(c.name);
    IrProgram program = parseIr(c.text);
    std::string before = printIr(program.builder);
    // The logger is not passed to the pass; it has to exist before the call so that the errors
    // logged during it are recorded.
    irkit::test::RecordingLogger logger;
    EXPECT_FALSE(FunctionCleanupPass::runTypeResolvePass(program.builder));
    // The text must be identical after a refusal, so the pass has to detect the problem before its
    // first edit.
    EXPECT_EQ(before, printIr(program.builder));
    // Exactly one error is expected, and the assertion also protects the access to the first
    // element below.
    ASSERT_EQ(1u, logger.errors.size());
    EXPECT_NE(std::string::npos, logger.errors[0].find(c.error)) << logger.errors[0];
  }
}

// An unread first parameter leaves the function and every call.
TEST(IrkitFunctionCleanupParameters, DropsUnreadParameters) {
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %o = DclOutput u32 %ep 0 0
    %p0 = DclParam u32
    %p1 = DclParam u32
    %one = Constant u32 1
    %two = Constant u32 2
    %f = Function u32 %p0 %p1
    %fl = Label void 0
    %v = ParamLoad u32 %f %p1
    Return u32 %v
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %r = FunctionCall u32 %f %one %two
    OutputStore void %o null %r
    Return void
    FunctionEnd void
  )");
  // Parameter and argument are removed at the same position: %f keeps %4, and the call keeps %6,
  // the constant 2 that belonged to it. The declaration %3 and the constant %5 are now unused but
  // stay, since this pass does not delete them. The final argument expects the pass to report a
  // change.
  irkit::test::expectPassResult(program, runParameters, R"(
    %1 = EntryPoint void %12 1
    %2 = DclOutput u32 %1 0 0
    %3 = DclParam u32
    %4 = DclParam u32
    %5 = Constant u32 1
    %6 = Constant u32 2
    %7 = Function u32 %4
    %8 = Label void 0
    %9 = ParamLoad u32 %7 %4
    %10 = Return u32 %9
    %11 = FunctionEnd void
    %12 = Function void
    %13 = Label void 0
    %14 = FunctionCall u32 %7 %6
    %15 = OutputStore void %2 null %14
    %16 = Return void
    %17 = FunctionEnd void
  )", true);
}

// Results nobody uses make functions void, along a chain in one run when
// the inner function comes later in def order, else in the next run.
TEST(IrkitFunctionCleanupParameters, MakesFunctionsWithUnusedResultsVoid) {
  // %f returns the result of %g, and %main ignores the result of %f. So the result of %g becomes
  // unused only once %f has turned void. The flag only swaps the order of the two definitions.
  auto chain = [](bool innerFirst) {
    std::string g = R"(
      %g = Function f32 %pg
      %gl = Label void 0
      %gv = ParamLoad f32 %g %pg
      Return f32 %gv
      FunctionEnd void
    )";
    std::string f = R"(
      %f = Function f32 %pf
      %fl = Label void 0
      %fv = ParamLoad f32 %f %pf
      %fr = FunctionCall f32 %g %fv
      Return f32 %fr
      FunctionEnd void
    )";
    return std::string(R"(
      %ep = EntryPoint void %main 1
      %pg = DclParam f32
      %pf = DclParam f32
      %x = Constant f32 1.0
    )") + (innerFirst ? g + f : f + g) + R"(
      %main = Function void
      %entry = Label void 0
      %r = FunctionCall f32 %f %x
      Return void
      FunctionEnd void
    )";
  };

  for (bool innerFirst : { false, true }) {
    SCOPED_TRACE(innerFirst ? "G before F" : "G after F");
    IrProgram program = parseIr(chain(innerFirst));
    EXPECT_TRUE(FunctionCleanupPass::runParameterPass(program.builder));
    EXPECT_EQ("void", returnType(program.builder, program["f"]));
    // With %g after %f, %f is already void when %g is examined, so one run handles both. With %g
    // first, its result is still returned by %f at that moment, and %g stays f32 until the next
    // run.
    EXPECT_EQ(innerFirst ? "f32" : "void", returnType(program.builder, program["g"]));
    // A second run has work left only when %g came first. The third run must report no change in
    // either order.
    EXPECT_EQ(innerFirst, FunctionCleanupPass::runParameterPass(program.builder));
    EXPECT_EQ("void", returnType(program.builder, program["g"]));
    EXPECT_FALSE(FunctionCleanupPass::runParameterPass(program.builder));
    // The call has to follow its callee, so its own type becomes void as well.
    EXPECT_EQ("void", returnType(program.builder, program["r"]));
    for (const Op& op : program.builder.getCode()) {
      // A void function must not return a value, so the operand has to be gone from every Return,
      // including those inside %f and %g.
      if (op.getOpCode() == OpCode::Return) {
        EXPECT_EQ(0u, op.getOperandCount());
      }
    }
  }
}

// Only functions with parameters are examined; one that nobody calls
// loses its result; a load that names another function reads nothing.
TEST(IrkitFunctionCleanupParameters, ExaminesOnlyFunctionsWithParameters) {
  // %h has an unused result but no parameter. %k is never called but reads its own parameter. %m
  // loads its parameter through %k instead of %m, so that load does not count as a read, while its
  // result is stored to the output.
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %o = DclOutput f32 %ep 0 0
    %pk = DclParam f32
    %pm = DclParam f32
    %x = Constant f32 1.0
    %h = Function f32
    %hl = Label void 0
    Return f32 %x
    FunctionEnd void
    %k = Function f32 %pk
    %kl = Label void 0
    %kv = ParamLoad f32 %k %pk
    Return f32 %kv
    FunctionEnd void
    %m = Function f32 %pm
    %ml = Label void 0
    %mv = ParamLoad f32 %k %pm
    Return f32 %mv
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    %rh = FunctionCall f32 %h
    %rm = FunctionCall f32 %m %x
    OutputStore void %o null %rm
    Return void
    FunctionEnd void
  )");
  EXPECT_TRUE(FunctionCleanupPass::runParameterPass(program.builder));
  const Builder& b = program.builder;
  // %h is skipped and keeps f32 although nobody uses %rh. %k loses its result but not the
  // parameter it reads. %m is the reverse: its result is used and stays, and its parameter goes.
  EXPECT_EQ("f32", returnType(b, program["h"]));
  EXPECT_EQ("void", returnType(b, program["k"]));
  EXPECT_EQ("f32", paramTypes(b, program["k"]));
  EXPECT_EQ("f32", returnType(b, program["m"]));
  EXPECT_EQ("", paramTypes(b, program["m"]));
  // The one operand left is the callee itself; the argument %x was removed together with the
  // parameter.
  EXPECT_EQ(1u, b.getOp(program["rm"]).getOperandCount());
  EXPECT_FALSE(FunctionCleanupPass::runParameterPass(program.builder));
}

// Siblings of equal depth are converted in def order, whatever order the
// caller calls them in, so their new declarations follow that order.
TEST(IrkitFunctionCleanup, ConvertsEqualDepthsInDefOrder) {
  // %main calls %g before %f, the reverse of their definition order, so the two possible orders
  // give different results.
  IrProgram program = parseIr(R"(
    %ep = EntryPoint void %main 1
    %t = DclTmp u32 %ep
    %f = Function void
    %fl = Label void 0
    %fv = TmpLoad u32 %t
    Return void
    FunctionEnd void
    %g = Function void
    %gl = Label void 0
    %gv = TmpLoad u32 %t
    Return void
    FunctionEnd void
    %main = Function void
    %entry = Label void 0
    FunctionCall void %g
    FunctionCall void %f
    Return void
    FunctionEnd void
  )");
  ASSERT_TRUE(FunctionCleanupPass::runTypeResolvePass(program.builder));
  const Builder& b = program.builder;
  // Neither function had parameters before, so operand 0 is the one the pass declared for %t.
  SsaDef paramF = b.getOp(program["f"]).getOperandDef(0);
  SsaDef paramG = b.getOp(program["g"]).getOperandDef(0);
  std::vector<SsaDef> order;
  // Walks the declarations in program order and keeps just the two new parameters, so the vector
  // shows which function was converted first.
  for (const Op& op : b.getDeclarations()) {
    if (op.getDef() == paramF || op.getDef() == paramG)
      order.push_back(op.getDef());
  }
  EXPECT_EQ((std::vector<SsaDef> { paramF, paramG }), order);
}

}
