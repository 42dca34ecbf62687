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

struct ModeCase {
  const char* name;
  const char* mode;
  // With every def number written as "%".
  std::vector<std::string> errors;

  friend void PrintTo(const ModeCase& c, std::ostream* os) { *os << c.name; }
};

class IrkitValidatorExecutionModes : public testing::TestWithParam<ModeCase> { };

TEST_P(IrkitValidatorExecutionModes, TakeTheOperandsTheLoweringReads) {
  IrProgram p = parseIr("%ep = EntryPoint void %main 4\n" + std::string(GetParam().mode)
    + "\n%main = Function void\nReturn void\nFunctionEnd void\n");
  std::vector<std::string> errors;
  for (const std::string& error : Validator(p.builder).collectErrors())
    errors.push_back(std::regex_replace(error, std::regex("%[0-9]+"), "%"));
  EXPECT_EQ(GetParam().errors, errors) << printIr(p.builder);
}

INSTANTIATE_TEST_SUITE_P(Cases, IrkitValidatorExecutionModes, testing::Values(
  ModeCase { "ControlPoints", "SetTessControlPoints void %ep 3 4", { } },
  ModeCase { "ThirtyTwoControlPoints", "SetTessControlPoints void %ep 32 1", { } },
  ModeCase { "ControlPointsWithoutOutputCount", "SetTessControlPoints void %ep 3",
    { "% SetTessControlPoints: has 2 operands" } },
  ModeCase { "NoOutputControlPoint", "SetTessControlPoints void %ep 3 0",
    { "% SetTessControlPoints: output control-point count 0 is not 1 to 32" } },
  ModeCase { "TooManyInputControlPoints", "SetTessControlPoints void %ep 33 3",
    { "% SetTessControlPoints: input control-point count 33 is not 1 to 32" } },
  ModeCase { "OneStream", "SetGsOutputPrimitive void %ep 3 1", { } },
  ModeCase { "NoStreamMask", "SetGsOutputPrimitive void %ep 3 0", { } },
  ModeCase { "FourStreams", "SetGsOutputPrimitive void %ep 1 15", { } },
  ModeCase { "StreamPastTheFourth", "SetGsOutputPrimitive void %ep 1 17",
    { "% SetGsOutputPrimitive: stream mask 0x11 names streams past the fourth" } },
  ModeCase { "PrimitiveWithoutMask", "SetGsOutputPrimitive void %ep 3", { "% SetGsOutputPrimitive: has 2 operands" } }),
  [] (const testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}
