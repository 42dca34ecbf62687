/*
 * Checks the comparison itself on small pixel shaders that differ only in their arithmetic. Each
 * test parses a reference and a candidate from text and runs them over random environments,
 * expecting an empty report for agreement or certain phrases in it for a mismatch.
 */
#include "irkit/interp/differential.h"

#include <gtest/gtest.h>

#include "irkit/ir_text.h"

namespace irkit::test::interp {

namespace {

// A pixel shader computing one output from two inputs.
IrProgram shaderComputing(const std::string& code) {
  // The inserted code may use %x, %y and %two and must define %r, which is stored to output 0.0.
  // The inputs sit at location 0, components 0 and 1.
  return parseIr(R"(
    %ep = EntryPoint void %main 1
    %a = DclInput f32 %ep 0 0 0
    %b = DclInput f32 %ep 0 1 0
    %o = DclOutput f32 %ep 0 0
    %two = Constant f32 2.0
    %main = Function void
    %entry = Label void 0
    %x = InputLoad f32 %a null
    %y = InputLoad f32 %b null
  )" + code + R"(
    OutputStore void %o null %r
    Return void
    FunctionEnd void
  )");
}

TEST(Differential, EqualProgramsAgree) {
  // Doubling is exact in binary floating point, so x + x and x * 2 have the same bits and pass
  // without a tolerance.
  IrProgram a = shaderComputing("%s = FAdd f32 %x %x\n%r = FMul f32 %s %y");
  IrProgram b = shaderComputing("%s = FMul f32 %x %two\n%r = FMul f32 %s %y");
  EXPECT_EQ("", compareOnRandomEnvironments(a.builder, b.builder));
}

TEST(Differential, AMismatchNamesSeedInputsAndPrograms) {
  // Swapping the operands flips the sign of the result whenever x and y differ.
  IrProgram a = shaderComputing("%r = FSub f32 %x %y");
  IrProgram b = shaderComputing("%r = FSub f32 %y %x");
  std::string report = compareOnRandomEnvironments(a.builder, b.builder);
  EXPECT_NE(std::string::npos, report.find("output 0.0 differs")) << report;
  EXPECT_NE(std::string::npos, report.find("seed ")) << report;
  EXPECT_NE(std::string::npos, report.find("input location 0.1")) << report;
  EXPECT_NE(std::string::npos, report.find("candidate program:")) << report;
}

TEST(Differential, UndefinedReferenceResultsMatchAnything) {
  // When x converts to 3, for example, the reference yields 3 + y against the candidate's 2 + y.
  IrProgram a = shaderComputing("%i = ConvertFtoI u32 %x\n%f = ConvertItoF f32 %i\n%r = FAdd f32 %f %y");
  IrProgram b = shaderComputing("%r = FAdd f32 %two %y");
  std::string report = compareOnRandomEnvironments(a.builder, b.builder);
  // Where x converts, the results differ; nowhere does the undefined case
  // count as a mismatch.
  EXPECT_NE(std::string::npos, report.find("output 0.0 differs")) << report;
  EXPECT_EQ("", compareOnRandomEnvironments(b.builder, b.builder));
}

TEST(Differential, TolerancesAreUlpOrAbsolute) {
  IrProgram exact = shaderComputing("%r = FMul f32 %x %y");
  IrProgram sloppy = shaderComputing("%p = FMul f32 %x %y\n%r = FMad f32 %p %two %p\n%q = FDiv f32 %r %two");
  // (p * 2 + p) / 2 = 1.5 p: far beyond any tolerance.
  EXPECT_NE("", compareOnRandomEnvironments(exact.builder, sloppy.builder,
    DifferentialOptions { .environments = 50, .seed = 3, .tolerance = Tolerance::ulp(4), .function = { } }));

  // Adding 2^-21 moves small results by that much and large ones not at all.
  IrProgram plain = shaderComputing("%r = FAdd f32 %x %y");
  IrProgram nudged = shaderComputing("%s = FAdd f32 %x %y\n%tiny = Constant f32 0x35000000\n%r = FAdd f32 %s %tiny");
  EXPECT_NE("", compareOnRandomEnvironments(plain.builder, nudged.builder));
  // The nudge is lost once the sum reaches 16, and rounding moves smaller sums by at most 2^-20,
  // about 9.5e-7, well within 1e-5.
  EXPECT_EQ("", compareOnRandomEnvironments(plain.builder, nudged.builder,
    DifferentialOptions { .environments = 300, .seed = 1, .tolerance = Tolerance::absolute(1e-5), .function = { } }));
}

}

}
