/*
 * Checks the validator's rules for the ops that set an entry point's execution modes: operand
 * counts, value ranges, modes a stage must have, modes given twice, and geometry streams that
 * outputs and emits name. The test builds a program from a row's stage, mode lines and function
 * code, parses it, collects the general errors and compares the full list in order. Def numbers
 * are blanked first, so rows can add declarations without renumbering the expected texts. Geometry
 * rows are put together from the shared Gs strings, leaving out the mode that the row sets itself.
 */
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "irkit/ir/validator.h"

#include "irkit/ir_text.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::parseIr;
using irkit::test::printIr;

namespace {

// The three modes every geometry entry point declares, each on its own.
const std::string GsInput = "SetGsInputPrimitive void %ep 3\n";
// The 3 is the output primitive Triangles and the 1 is a stream mask, in which bit n stands for
// stream n. Mask 5 is binary 101 and holds streams 0 and 2, 15 holds all four, and 17 is binary
// 10001, whose bit 4 would be a fifth stream and is reported.
const std::string GsOutput = "SetGsOutputPrimitive void %ep 3 1\n";
// Rows that try another vertex count must leave this string out, because a second
// SetGsOutputVertices on the same entry point adds an error of its own.
const std::string GsVertices = "SetGsOutputVertices void %ep 3\n";
// For rows that test something other than these three modes, or that repeat one of them on
// purpose. The strings are initialized in the order they are written, so this one has to stay
// below its parts.
const std::string GsModes = GsInput + GsOutput + GsVertices;

// A row with an empty errors list states that the validator accepts the program, which is how the
// table marks the allowed end of a range.
struct ModeCase {
  // Used as the gtest suffix, so two rows may not share a name.
  const char* name;
  // Pasted in as the last operand of EntryPoint. The expected messages call stage 8 Hull and stage
  // 4 Geometry, the two for which the rows expect an error when a mode is absent.
  uint32_t stage;
  // Declarations on %ep split by newlines, placed between the EntryPoint and the function. It may
  // be empty, and it may declare outputs as well as modes.
  std::string modes;
  // With every def number written as "%".
  std::vector<std::string> errors;
  // The entry function's ops before its return.
  std::string code = "";

  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

// Holds no state: a row's program and validator are built inside the test body, so rows cannot
// affect one another and may run in any order.
class IrkitValidatorExecutionModes : public testing::TestWithParam<ModeCase> { };

TEST_P(IrkitValidatorExecutionModes, TakeTheOperandsTheLoweringReads) {
  // The function body has no Label, which the general check accepts, so code can be given as bare
  // ops. An empty modes or code string leaves a blank line in the text, as in
  // HullWithoutControlPoints.
  IrProgram p = parseIr("%ep = EntryPoint void %main " + std::to_string(GetParam().stage) + "\n"
    + GetParam().modes + "\n%main = Function void\n" + GetParam().code + "\nReturn void\nFunctionEnd void\n");
  // Errors are kept in the order the validator gives them, and the comparison depends on it:
  // GeometryWithoutPrimitives lists the input primitive before the output primitive, and the
  // stream rows list the DclOutput error ahead of those for the emits.
  std::vector<std::string> errors;
  // The pattern needs a percent sign in front of the digits, so "%12 SetGsInstances" becomes "%
  // SetGsInstances" while counts such as 40 and masks such as 0x11 stay and are compared exactly.
  for (const std::string& error : Validator(p.builder).collectErrors())
    errors.push_back(std::regex_replace(error, std::regex("%[0-9]+"), "%"));
  EXPECT_EQ(GetParam().errors, errors) << printIr(p.builder);
}

// Ranges are tried at or just past their ends: 32 control points pass and 33 fail, 256 output
// vertices pass, and a workgroup depth of 4294967296 is one more than 32 bits can hold. A mode
// given twice is an error even when both values agree, as in SecondInstanceCount.
// SetPsDepthGreaterEqual and SetPsDepthLessEqual count as the same mode, so the later one is
// reported against the earlier. A geometry mode at stage 1 is accepted, and an output that names
// no stream counts as stream 0, which mask 2 does not hold.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitValidatorExecutionModes, testing::Values(
  ModeCase { "ControlPoints", 8, "SetTessControlPoints void %ep 3 4", { } },
  ModeCase { "ThirtyTwoControlPoints", 8, "SetTessControlPoints void %ep 32 1", { } },
  ModeCase { "ControlPointsWithoutOutputCount", 8, "SetTessControlPoints void %ep 3",
    { "% SetTessControlPoints: has 2 operands" } },
  ModeCase { "NoOutputControlPoint", 8, "SetTessControlPoints void %ep 3 0",
    { "% SetTessControlPoints: output control-point count 0 is not 1 to 32" } },
  ModeCase { "TooManyInputControlPoints", 8, "SetTessControlPoints void %ep 33 3",
    { "% SetTessControlPoints: input control-point count 33 is not 1 to 32" } },
  ModeCase { "HullWithoutControlPoints", 8, "",
    { "% EntryPoint: Hull entry point without SetTessControlPoints (input control-point count 1 to 32)" } },
  ModeCase { "OneStream", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 3 1", { } },
  ModeCase { "NoStreamMask", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 3 0", { } },
  ModeCase { "FourStreams", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 1 15", { } },
  ModeCase { "StreamPastTheFourth", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 1 17",
    { "% SetGsOutputPrimitive: stream mask 0x11 names streams past the fourth" } },
  ModeCase { "PrimitiveWithoutMask", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 3",
    { "% SetGsOutputPrimitive: has 2 operands" } },
  ModeCase { "OutputAdjacency", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 2 1",
    { "% SetGsOutputPrimitive: output primitive 2 is not Points 0, Lines 1 or Triangles 3" } },
  ModeCase { "InputQuads", 4, GsOutput + GsVertices + "SetGsInputPrimitive void %ep 5",
    { "% SetGsInputPrimitive: input primitive 5 is not 0 to 4" } },
  ModeCase { "GeometryModes", 4, GsModes + "SetGsInstances void %ep 32", { } },
  ModeCase { "MostOutputVertices", 4, GsInput + GsOutput + "SetGsOutputVertices void %ep 256", { } },
  ModeCase { "NoInstance", 4, GsModes + "SetGsInstances void %ep 0",
    { "% SetGsInstances: instance count 0 is not 1 to 32" } },
  ModeCase { "FortyInstances", 4, GsModes + "SetGsInstances void %ep 40",
    { "% SetGsInstances: instance count 40 is not 1 to 32" } },
  // A count past 32 bits would reach the lowering cut to 1.
  ModeCase { "InstancesPastThirtyTwoBits", 4, GsModes + "SetGsInstances void %ep 4294967297",
    { "% SetGsInstances: instance count 4294967297 is not 1 to 32" } },
  ModeCase { "NoOutputVertex", 4, GsInput + GsOutput + "SetGsOutputVertices void %ep 0",
    { "% SetGsOutputVertices: output vertex count 0 is not 1 to 256" } },
  ModeCase { "TwoThousandOutputVertices", 4, GsInput + GsOutput + "SetGsOutputVertices void %ep 2000",
    { "% SetGsOutputVertices: output vertex count 2000 is not 1 to 256" } },
  ModeCase { "GeometryWithoutOutputVertices", 4, GsInput + GsOutput,
    { "% EntryPoint: Geometry entry point without SetGsOutputVertices (output vertex count 1 to 256)" } },
  ModeCase { "GeometryWithoutPrimitives", 4, GsVertices,
    { "% EntryPoint: Geometry entry point without SetGsInputPrimitive (input primitive 0 to 4)",
      "% EntryPoint: Geometry entry point without SetGsOutputPrimitive (output primitive Points 0, Lines 1 or "
      "Triangles 3)" } },
  ModeCase { "GeometryModesOfAnotherStage", 1, GsInput, { } },
  ModeCase { "TessellationModes", 16, "SetTessDomain void %ep 5\nSetTessPrimitive void %ep 3 1 2", { } },
  ModeCase { "AdjacentDomain", 16, "SetTessDomain void %ep 4",
    { "% SetTessDomain: domain 4 is not Lines 1, Triangles 3 or Quads 5" } },
  ModeCase { "QuadTopology", 16, "SetTessPrimitive void %ep 5 0 0",
    { "% SetTessPrimitive: output topology 5 is not Points 0, Lines 1 or Triangles 3" } },
  ModeCase { "ThirdWinding", 16, "SetTessPrimitive void %ep 3 2 0",
    { "% SetTessPrimitive: winding 2 is not 0 to 1" } },
  ModeCase { "FourthSpacing", 16, "SetTessPrimitive void %ep 1 0 3",
    { "% SetTessPrimitive: spacing 3 is not 0 to 2" } },
  ModeCase { "Workgroup", 32, "SetCsWorkgroupSize void %ep 512 1 1", { } },
  ModeCase { "EmptyWorkgroup", 32, "SetCsWorkgroupSize void %ep 8 0 1",
    { "% SetCsWorkgroupSize: workgroup height 0 is not 1 to 4294967295" } },
  ModeCase { "WorkgroupPastThirtyTwoBits", 32, "SetCsWorkgroupSize void %ep 8 8 4294967296",
    { "% SetCsWorkgroupSize: workgroup depth 4294967296 is not 1 to 4294967295" } },
  // Streams that emits and outputs name must be in the mask; a mask of 0
  // names the first alone. Built-in outputs name none.
  ModeCase { "EmitsAndOutputsOnTheMasksStreams", 4,
    GsInput + GsVertices + "SetGsOutputPrimitive void %ep 0 5\n%o0 = DclOutput f32x4 %ep 0 0\n"
      "%o2 = DclOutput f32x4 %ep 1 0 2\n%pos = DclOutputBuiltIn f32x4 %ep 0",
    { }, "EmitVertex void 0\nEmitPrimitive void 0\nEmitVertex void 2\nEmitPrimitive void 2" },
  ModeCase { "EmitsAndOutputOnAStreamOutsideTheMask", 4,
    GsInput + GsVertices + "SetGsOutputPrimitive void %ep 0 1\n%o = DclOutput f32x4 %ep 0 0 1",
    { "% DclOutput: stream 1 is not in stream mask 0x1 of % SetGsOutputPrimitive",
      "% EmitVertex: stream 1 is not in stream mask 0x1 of % SetGsOutputPrimitive",
      "% EmitPrimitive: stream 1 is not in stream mask 0x1 of % SetGsOutputPrimitive" },
    "EmitVertex void 1\nEmitPrimitive void 1" },
  ModeCase { "EmitOnTheSecondStreamOfNoMask", 4, GsInput + GsVertices + "SetGsOutputPrimitive void %ep 0 0",
    { "% EmitVertex: stream 1 is not in stream mask 0x0 of % SetGsOutputPrimitive, which names the first "
      "stream alone" }, "EmitVertex void 0\nEmitVertex void 1" },
  ModeCase { "OutputOfTheFirstStreamOutsideTheMask", 4,
    GsInput + GsVertices + "SetGsOutputPrimitive void %ep 0 2\n%o = DclOutput f32x4 %ep 0 0",
    { "% DclOutput: stream 0 is not in stream mask 0x2 of % SetGsOutputPrimitive" } },
  ModeCase { "FifthStream", 4,
    GsInput + GsVertices + "SetGsOutputPrimitive void %ep 0 15\n%o = DclOutput f32x4 %ep 0 0 4",
    { "% DclOutput: stream 4 is past the fourth", "% EmitVertex: stream 4 is past the fourth",
      "% EmitPrimitive: stream 4 is past the fourth" }, "EmitVertex void 4\nEmitPrimitive void 4" },
  // Each mode op once per entry point.
  ModeCase { "SecondOutputVertexCount", 4, GsModes + "SetGsOutputVertices void %ep 200",
    { "% SetGsOutputVertices: entry point % already has SetGsOutputVertices %" } },
  ModeCase { "SecondInstanceCount", 4, GsModes + "SetGsInstances void %ep 2\nSetGsInstances void %ep 2",
    { "% SetGsInstances: entry point % already has SetGsInstances %" } },
  ModeCase { "SecondInputPrimitive", 4, GsModes + "SetGsInputPrimitive void %ep 0",
    { "% SetGsInputPrimitive: entry point % already has SetGsInputPrimitive %" } },
  ModeCase { "SecondOutputPrimitive", 4, GsModes + "SetGsOutputPrimitive void %ep 3 1",
    { "% SetGsOutputPrimitive: entry point % already has SetGsOutputPrimitive %" } },
  ModeCase { "SecondControlPointCount", 8, "SetTessControlPoints void %ep 3 4\nSetTessControlPoints void %ep 3 3",
    { "% SetTessControlPoints: entry point % already has SetTessControlPoints %" } },
  ModeCase { "SecondDomain", 8, "SetTessControlPoints void %ep 3 3\nSetTessDomain void %ep 3\n"
      "SetTessDomain void %ep 5",
    { "% SetTessDomain: entry point % already has SetTessDomain %" } },
  ModeCase { "SecondWinding", 8, "SetTessControlPoints void %ep 3 3\nSetTessPrimitive void %ep 3 0 0\n"
      "SetTessPrimitive void %ep 3 1 0",
    { "% SetTessPrimitive: entry point % already has SetTessPrimitive %" } },
  ModeCase { "SecondWorkgroupSize", 32, "SetCsWorkgroupSize void %ep 8 1 1\nSetCsWorkgroupSize void %ep 8 1 1",
    { "% SetCsWorkgroupSize: entry point % already has SetCsWorkgroupSize %" } },
  ModeCase { "SecondEarlyFragmentTest", 1, "SetPsEarlyFragmentTest void %ep\nSetPsEarlyFragmentTest void %ep",
    { "% SetPsEarlyFragmentTest: entry point % already has SetPsEarlyFragmentTest %" } },
  ModeCase { "DepthGreaterAndLess", 1, "SetPsDepthGreaterEqual void %ep\nSetPsDepthLessEqual void %ep",
    { "% SetPsDepthLessEqual: entry point % already has SetPsDepthGreaterEqual %" } },
  // A float mode per width, of a float scalar only: the lowering reads the
  // width of any other type's first scalar and would declare it again.
  ModeCase { "FloatModeOfEachWidth", 32, "SetFpMode f16 %ep 1 0\nSetFpMode f32 %ep 1 0\nSetFpMode f64 %ep 1 0", { } },
  ModeCase { "FloatModeOfAVector", 32, "SetFpMode f32 %ep 1 0\nSetFpMode f32x2 %ep 1 0",
    { "% SetFpMode: float type f32x2 is not f16, f32 or f64" } },
  ModeCase { "FloatModesOfOtherTypes", 32, "SetFpMode u32 %ep 0 0\nSetFpMode f16x4 %ep 0 1\nSetFpMode f64[2] %ep 1 0",
    { "% SetFpMode: float type u32 is not f16, f32 or f64", "% SetFpMode: float type f16x4 is not f16, f32 or f64",
      "% SetFpMode: float type f64[2] is not f16, f32 or f64" } },
  // A third is reported as the second is.
  ModeCase { "ThirdOutputVertexCount", 4, GsModes + "SetGsOutputVertices void %ep 4\nSetGsOutputVertices void %ep 5",
    { "% SetGsOutputVertices: entry point % already has SetGsOutputVertices %",
      "% SetGsOutputVertices: entry point % already has SetGsOutputVertices %" } }),
  [] (const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}
