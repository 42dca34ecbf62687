/*
 * Runs small shader programs through an optimization round and checks constant folding, operand
 * order and the cases that must be left alone. A table row supplies text for constants and code,
 * parseOptimizationCase puts it behind common inputs and loads to make a program, and the
 * parameterized test compares the outcome with the row's golden listing. The program from before
 * the round and the one after it are then run on the same random environments, so a listing
 * recorded from a wrong rewrite still has to give equal results. Rows share no state and can run
 * alone or in any order.
 */
#include <gtest/gtest.h>

#include "irkit/passes/arithmetic/arithmetic_test.h"

namespace irkit::test {

namespace {

// A pixel shader that reads %x and %y (u32) and %f and %g (f32), with the
// declarations and code of the case between.
struct OptimizationCase {
  // Becomes the last part of the gtest test name, so it has to be unique in the table and hold
  // only letters, digits and underscores. Rows fill the struct by position and all four fields
  // have the same type, so reordering the fields would still compile and silently swap the texts.
  const char* name;
  // Lines put after the common declarations; empty when the case needs no constants of its own.
  // Rows separate several lines by a newline and leave out the last one, which
  // parseOptimizationCase adds. The names in, fin, out, c0 and c1 are already taken there.
  const char* declarations;
  // Instructions put after the common loads, so they can use %xy, %x, %y, %fg, %f and %g besides
  // the constants. The last one stores a u32 to %out, the shader's one output. A bool gets there
  // through a Select and an f32 through a Cast, since %out can't take them directly.
  const char* code;
  // Empty: no rule may fire.
  const char* golden;

  // gtest finds this overload by argument-dependent lookup when it prints a parameter. Without it
  // gtest would dump the bytes of the struct, which are four pointers and don't tell which row
  // failed.
  friend void PrintTo(const OptimizationCase& c, std::ostream* os) { *os << c.name; }
};

// Neither half of the text declares %ep or a function; the golden listings show the EntryPoint,
// Function, Label, Return and FunctionEnd that parseShaderBlock adds. Ids follow the order of the
// text: the common declarations are %2 to %6 and a case's own start at %7, so with one constant %x
// is %11, with two it is %12. A new line in the common part would shift the ids in the golden
// listings.
IrProgram parseOptimizationCase(const OptimizationCase& c) {
  // The std::string around each raw literal makes + join strings, as two character pointers can't
  // be added. %c0 and %c1 index the components in the extracts and also serve cases as operands,
  // for example as the zero divisor in UDivAndUModByZero and the shift count 1 in
  // SShrAndSBitExtract.
  return parseShaderBlock(std::string(R"(
    %in = DclInput u32x2 %ep 0 0 1
    %fin = DclInput f32x2 %ep 1 0 0
    %out = DclOutput u32 %ep 0 0
    %c0 = Constant u32 0
    %c1 = Constant u32 1
  )") + c.declarations + "\n", std::string(R"(
    %xy = InputLoad u32x2 %in null
    %x = CompositeExtract u32 %xy %c0
    %y = CompositeExtract u32 %xy %c1
    %fg = InputLoad f32x2 %fin null
    %f = CompositeExtract f32 %fg %c0
    %g = CompositeExtract f32 %fg %c1
  )") + c.code);
}

// Holds no state and only ties the row type to the test. The rows about order expect a constant in
// second place and integer values in order of definition, so %y + %x becomes %x + %y, while a
// float addition of two values stays as written. A comparison that swaps its operands must be
// mirrored too: 1.0 < %f becomes %f > 1.0. FMad swaps just its two factors, because the third
// operand is added and not multiplied.
class ConstantFoldAndOrder : public testing::TestWithParam<OptimizationCase> { };

// The two checks cover different mistakes. The listing pins which rewrite happened, which the
// comparison of runs can't see, as a program left untouched would pass it. The comparison catches
// a rewrite that changes results. Rows that expect no change, such as a bit field that ends at 30
// + 4 = 34 in a 32-bit word, depend on the first check, since their two programs should be the
// same.
TEST_P(ConstantFoldAndOrder, RewritesAsTheTableSays) {
  IrProgram program = parseOptimizationCase(GetParam());
  // The copy has to be taken before expectPassResult, which gets program to run the round on.
  // Taken later, both sides of the comparison would be the rewritten program and no difference
  // could show.
  IrProgram reference = program;
  // Ids in a listing tell where an op came from. Ops that remain keep their parsed id and gaps are
  // removed ops: in SelectOnTrue the Select was %16, and the store now reads %11. New constants
  // are listed ahead of the function and take the next id, as %22 in UDivAndUModByZero after
  // FunctionEnd %21. Ids of removed ops come back into use: the UMod there was %17, which then
  // names the folded sum.
  expectPassResult(program, optimizationRound(), GetParam().golden);
  // The fixed seed makes a failure repeat on the next run. The options hold commas that the
  // EXPECT_EQ macro would take for argument separators if they weren't inside the parentheses of
  // the call.
  EXPECT_EQ("", interp::compareOnRandomEnvironments(reference.builder, program.builder,
    interp::DifferentialOptions { .environments = 50, .seed = 1, .tolerance = { }, .floatLimit = 0.0, .function = { } }));
}

// Folding respects width and signedness. i8 -1 equals u8 255, as both are the byte 0xff, though
// the listing prints the first sign-extended to 64 bits. Count 33 shifts by 33 & 31 = 1. Division
// and remainder by zero both give 0xffffffff, so their sum wraps to 4294967294. SBitExtract takes
// bits 4 to 7 of 240, all ones, which is -1; with -8 >> 1 = -4 the sum is -5, or 4294967291 as
// u32. Comparisons with NaN are false except FNe. Floats are listed as raw bits, 1.0 as
// 1065353216.
INSTANTIATE_TEST_SUITE_P(Table, ConstantFoldAndOrder, testing::Values(
  OptimizationCase { "NothingToDo", "",
    "%r = IAdd u32 %x %y\nOutputStore void %out null %r\n", "" },
  OptimizationCase { "SelectOnTrue", "%t = Constant bool 1",
    "%r = Select u32 %t %x %y\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant bool 1
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%17 = OutputStore void %4 null %11
%18 = Return void
%19 = FunctionEnd void
)" },
  OptimizationCase { "SelectOnFalse", "%t = Constant bool 0",
    "%r = Select u32 %t %x %y\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant bool 0
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%17 = OutputStore void %4 null %12
%18 = Return void
%19 = FunctionEnd void
)" },
  OptimizationCase { "SelectMixedConstants", "%m = Constant boolx2 1 0\n%a = Constant u32x2 1 2\n%b = Constant u32x2 3 4",
    "%s = Select u32x2 %m %a %b\n%r = CompositeExtract u32 %s %c1\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant boolx2 1 0
%8 = Constant u32x2 1 2
%9 = Constant u32x2 3 4
%23 = Constant u32x2 1 4
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x2 %2 null
%13 = CompositeExtract u32 %12 %5
%14 = CompositeExtract u32 %12 %6
%15 = InputLoad f32x2 %3 null
%16 = CompositeExtract f32 %15 %5
%17 = CompositeExtract f32 %15 %6
%19 = CompositeExtract u32 %23 %6
%20 = OutputStore void %4 null %19
%21 = Return void
%22 = FunctionEnd void
)" },
  OptimizationCase { "SelectMixedValues", "%m = Constant boolx2 0 1",
    "%s = Select u32x2 %m %xy %xy\n%r = CompositeExtract u32 %s %c1\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant boolx2 0 1
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%21 = CompositeExtract u32 %10 %5
%22 = CompositeExtract u32 %10 %6
%16 = CompositeConstruct u32x2 %21 %22
%18 = OutputStore void %4 null %22
%19 = Return void
%20 = FunctionEnd void
)" },
  OptimizationCase { "FloatComparisonsWithNaN", "%nan = Constant f32 0x7fc00000\n%one = Constant f32 1.0",
    "%e = FEq bool %nan %nan\n%n = FNe bool %nan %one\n%l = FLt bool %nan %one\n%r = Select u32 %e %x %y\n%s = Select u32 %n %r %x\n%t = Select u32 %l %s %y\nOutputStore void %out null %t\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant f32 2143289344
%8 = Constant f32 1065353216
%26 = Constant bool 0
%17 = Constant bool 1
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%23 = OutputStore void %4 null %13
%24 = Return void
%25 = FunctionEnd void
)" },
  OptimizationCase { "SignedAndUnsignedOrder", "%m1 = Constant i32 -1\n%z = Constant i32 0\n%all = Constant u32 0xffffffff",
    "%s = SLt bool %m1 %z\n%u = ULt bool %all %c0\n%r = Select u32 %s %x %y\n%t = Select u32 %u %r %y\nOutputStore void %out null %t\n", R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant i32 18446744073709551615
%8 = Constant i32 0
%9 = Constant u32 4294967295
%25 = Constant bool 1
%18 = Constant bool 0
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x2 %2 null
%13 = CompositeExtract u32 %12 %5
%14 = CompositeExtract u32 %12 %6
%15 = InputLoad f32x2 %3 null
%16 = CompositeExtract f32 %15 %5
%17 = CompositeExtract f32 %15 %6
%22 = OutputStore void %4 null %14
%23 = Return void
%24 = FunctionEnd void
)" },
  OptimizationCase { "IEqReadsZeroExtended", "%a = Constant i8 -1\n%b = Constant u8 255",
    "%e = IEq bool %a %b\n%r = Select u32 %e %x %y\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant i8 18446744073709551615
%8 = Constant u8 255
%22 = Constant bool 1
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%19 = OutputStore void %4 null %12
%20 = Return void
%21 = FunctionEnd void
)" },
  OptimizationCase { "VectorComparisonFoldsPerComponent", "%a = Constant u32x4 1 2 0 0\n%b = Constant u32x4 1 3 0 0",
    "%e = IEq boolx4 %a %b\n%r = CompositeExtract bool %e %c1\n%s = Select u32 %r %x %y\nOutputStore void %out null %s\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant u32x4 1 2 0 0
%8 = Constant u32x4 1 3 0 0
%23 = Constant boolx4 1 0 1 1
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%18 = CompositeExtract bool %23 %6
%19 = Select u32 %18 %12 %13
%20 = OutputStore void %4 null %19
%21 = Return void
%22 = FunctionEnd void
)" },
  OptimizationCase { "UDivAndUModByZero", "%seven = Constant u32 7",
    "%d = UDiv u32 %seven %c0\n%m = UMod u32 %seven %c0\n%r = IAdd u32 %d %m\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant u32 7
%22 = Constant u32 4294967295
%17 = Constant u32 4294967294
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%19 = OutputStore void %4 null %17
%20 = Return void
%21 = FunctionEnd void
)" },
  OptimizationCase { "UDivIsUnsigned", "%all = Constant u32 0xffffffff\n%two = Constant u32 2",
    "%r = UDiv u32 %all %two\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant u32 4294967295
%8 = Constant u32 2
%21 = Constant u32 2147483647
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%18 = OutputStore void %4 null %21
%19 = Return void
%20 = FunctionEnd void
)" },
  OptimizationCase { "ShiftCountsUseFiveBits", "%one = Constant i32 1\n%n = Constant u32 33",
    "%s = IShl i32 %one %n\n%r = Cast u32 %s\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant i32 1
%8 = Constant u32 33
%22 = Constant i32 2
%17 = Constant u32 2
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%19 = OutputStore void %4 null %17
%20 = Return void
%21 = FunctionEnd void
)" },
  OptimizationCase { "SShrAndSBitExtract", "%m8 = Constant i32 -8\n%v = Constant i32 240\n%four = Constant u32 4",
    "%a = SShr i32 %m8 %c1\n%b = SBitExtract i32 %v %four %four\n%s = IAdd i32 %a %b\n%r = Cast u32 %s\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %10 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant i32 18446744073709551608
%8 = Constant i32 240
%9 = Constant u32 4
%25 = Constant i32 18446744073709551612
%18 = Constant i32 18446744073709551615
%19 = Constant i32 18446744073709551611
%20 = Constant u32 4294967291
%10 = Function void
%11 = Label void 0
%12 = InputLoad u32x2 %2 null
%13 = CompositeExtract u32 %12 %5
%14 = CompositeExtract u32 %12 %6
%15 = InputLoad f32x2 %3 null
%16 = CompositeExtract f32 %15 %5
%17 = CompositeExtract f32 %15 %6
%22 = OutputStore void %4 null %20
%23 = Return void
%24 = FunctionEnd void
)" },
  OptimizationCase { "WholeWordBitFieldsStay", "%k = Constant u32 0x12345678\n%n = Constant u32 32",
    "%a = UBitExtract u32 %k %c0 %n\n%b = IBitInsert u32 %k %k %c0 %n\n%r = IAdd u32 %a %b\nOutputStore void %out null %r\n", "" },
  OptimizationCase { "BitFieldsBeyondTheWidthStay", "%k = Constant u32 0x12345678\n%o = Constant u32 30\n%n = Constant u32 4",
    "%r = UBitExtract u32 %k %o %n\nOutputStore void %out null %r\n", "" },
  OptimizationCase { "SixtyFourBitShiftsStay", "%k = Constant u64 1\n%n = Constant u32 40",
    "%s = IShl u64 %k %n\n%r = ConvertItoI u32 %s\nOutputStore void %out null %r\n", "" },
  OptimizationCase { "IAbsOfTheMostNegative", "%k = Constant i32 -2147483648",
    "%a = IAbs i32 %k\n%r = Cast u32 %a\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant i32 18446744071562067968
%16 = Constant u32 2147483648
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%18 = OutputStore void %4 null %16
%19 = Return void
%20 = FunctionEnd void
)" },
  OptimizationCase { "FNegAndFAbsFlipBits", "%one = Constant f32 1.0\n%mz = Constant f32 0x80000000",
    "%n = FNeg f32 %one\n%a = FAbs f32 %mz\n%s = FAdd f32 %n %a\n%r = Cast u32 %s\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %9 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant f32 1065353216
%8 = Constant f32 2147483648
%24 = Constant f32 3212836864
%17 = Constant f32 0
%9 = Function void
%10 = Label void 0
%11 = InputLoad u32x2 %2 null
%12 = CompositeExtract u32 %11 %5
%13 = CompositeExtract u32 %11 %6
%14 = InputLoad f32x2 %3 null
%15 = CompositeExtract f32 %14 %5
%16 = CompositeExtract f32 %14 %6
%19 = FAdd f32 %24 %17
%20 = Cast u32 %19
%21 = OutputStore void %4 null %20
%22 = Return void
%23 = FunctionEnd void
)" },
  OptimizationCase { "ConstantGoesSecond", "%five = Constant u32 5",
    "%r = IAdd u32 %five %x\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant u32 5
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%16 = IAdd u32 %11 %7
%17 = OutputStore void %4 null %16
%18 = Return void
%19 = FunctionEnd void
)" },
  OptimizationCase { "IntegerOperandsByDef", "",
    "%r = IAdd u32 %y %x\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %7 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Function void
%8 = Label void 0
%9 = InputLoad u32x2 %2 null
%10 = CompositeExtract u32 %9 %5
%11 = CompositeExtract u32 %9 %6
%12 = InputLoad f32x2 %3 null
%13 = CompositeExtract f32 %12 %5
%14 = CompositeExtract f32 %12 %6
%15 = IAdd u32 %10 %11
%16 = OutputStore void %4 null %15
%17 = Return void
%18 = FunctionEnd void
)" },
  OptimizationCase { "FloatOperandsKeepTheirOrder", "",
    "%s = FAdd f32 %g %f\n%r = Cast u32 %s\nOutputStore void %out null %r\n", "" },
  OptimizationCase { "ComparisonsMirror", "%one = Constant f32 1.0",
    "%l = FLt bool %one %f\n%r = Select u32 %l %x %y\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant f32 1065353216
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%16 = FGt bool %14 %7
%17 = Select u32 %16 %11 %12
%18 = OutputStore void %4 null %17
%19 = Return void
%20 = FunctionEnd void
)" },
  OptimizationCase { "MadKeepsItsAddend", "%two = Constant f32 2.0",
    "%m = FMad f32 %two %f %g\n%r = Cast u32 %m\nOutputStore void %out null %r\n", R"(
%1 = EntryPoint void %8 1
%2 = DclInput u32x2 %1 0 0 1
%3 = DclInput f32x2 %1 1 0 0
%4 = DclOutput u32 %1 0 0
%5 = Constant u32 0
%6 = Constant u32 1
%7 = Constant f32 1073741824
%8 = Function void
%9 = Label void 0
%10 = InputLoad u32x2 %2 null
%11 = CompositeExtract u32 %10 %5
%12 = CompositeExtract u32 %10 %6
%13 = InputLoad f32x2 %3 null
%14 = CompositeExtract f32 %13 %5
%15 = CompositeExtract f32 %13 %6
%16 = FMad f32 %14 %7 %15
%17 = Cast u32 %16
%18 = OutputStore void %4 null %17
%19 = Return void
%20 = FunctionEnd void
)" }
), [](const testing::TestParamInfo<OptimizationCase>& info) { return std::string(info.param.name); });

}

}
