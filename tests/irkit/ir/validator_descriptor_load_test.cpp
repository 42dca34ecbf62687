/*
 * Checks that the validator reports a DescriptorLoad that names a whole descriptor array when an
 * op uses the result as one descriptor. makeProgram wraps a row's load and use in a fixed set of
 * declarations; the test parses that text, collects the errors and blanks their def numbers before
 * it compares them with the row's list. The expected messages come from whole, so the wording is
 * kept in one place.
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

// One declaration of each kind at register 0, %n descriptors each; %d is
// the load under test, %use its user.
std::string makeProgram(uint32_t count, const std::string& load, const std::string& use) {
  // The count is pasted in as the array size of %smp, %t, %b and %cb, where 0 stands for an
  // unbounded array. %smp1 keeps size 1, and %ctr has no size of its own: with count 2 its
  // expected error says 2, the size of %b. The load text must define %d, because the DebugName
  // refers to it.
  std::string n = std::to_string(count);
  return R"(
    %ep = EntryPoint void %main 32
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %f0 = Constant f32 0.0
    %uv = Constant f32x2 0.5 0.5
    %xy = Constant u32x2 0 0
    %smp1 = DclSampler void %ep 0 1 1
    %smp = DclSampler void %ep 0 0 )" + n + R"(
    %t = DclSrv f32 %ep 0 0 )" + n + R"( 5
    %b = DclUav u32[] %ep 0 0 )" + n + R"( 2 0
    %ctr = DclUavCounter u32 %ep %b
    %cb = DclCbv u32x4[4] %ep 0 0 )" + n + R"(
    DebugName void %d "d"
    %main = Function void
    %s = DescriptorLoad void %smp1 null
    )" + load + "\n" + use + R"(
    Return void
    FunctionEnd void
  )";
}

// The load text may hold several ops split by newlines, and the use text may be empty, which
// leaves %d with no user but its DebugName.
struct LoadCase {
  const char* name;
  uint32_t count;
  const char* load;
  const char* use;
  // With every def number written as "%".
  std::vector<std::string> errors;

  friend void PrintTo(const LoadCase& c, std::ostream* os) { *os << c.name; }
};

// With "DclSrv", "2" and "ImageSample" this gives "% DescriptorLoad: names all of % DclSrv, an
// array of 2, which % ImageSample uses as one descriptor".
std::string whole(const std::string& declaration, const std::string& size, const std::string& user) {
  return "% DescriptorLoad: names all of % " + declaration + ", an array of " + size + ", which % " + user
    + " uses as one descriptor";
}

class IrkitValidatorDescriptorLoad : public testing::TestWithParam<LoadCase> { };

TEST_P(IrkitValidatorDescriptorLoad, NamesOneDescriptorWhereCodeUsesIt) {
  IrProgram p = parseIr(makeProgram(GetParam().count, GetParam().load, GetParam().use));
  std::vector<std::string> errors;
  for (const std::string& error : Validator(p.builder).collectErrors())
    errors.push_back(std::regex_replace(error, std::regex("%[0-9]+"), "%"));
  // Compares the whole list, so an extra error fails a row just as an absent one does.
  EXPECT_EQ(GetParam().errors, errors) << printIr(p.builder);
}

// Takes its sampler from %s, a load of the single-descriptor %smp1, so %d is the one operand that
// can name an array.
const char* Sample = "%use = ImageSample f32x4 %d %s null %uv null %f0 null null null null null";

// A null index names everything the declaration holds: that is one descriptor at count 1 and an
// array at count 2. An index such as %c1 picks one element, so ElementOfAnArraySampled expects no
// error at the same count of 2.
INSTANTIATE_TEST_SUITE_P(Cases, IrkitValidatorDescriptorLoad, testing::Values(
  LoadCase { "OneImageSampled", 1, "%d = DescriptorLoad void %t null", Sample, { } },
  LoadCase { "ElementOfAnArraySampled", 2, "%d = DescriptorLoad void %t %c1", Sample, { } },
  LoadCase { "ArraySampled", 2, "%d = DescriptorLoad void %t null", Sample, { whole("DclSrv", "2", "ImageSample") } },
  LoadCase { "UnboundedArrayRead", 0, "%d = DescriptorLoad void %t null",
    "%use = ImageLoad f32x4 %d %c0 null %xy null null", { whole("DclSrv", "unbounded size", "ImageLoad") } },
  LoadCase { "ArrayQueried", 3, "%d = DescriptorLoad void %t null", "%use = ImageQuerySize u32x2 %d null",
    { whole("DclSrv", "3", "ImageQuerySize") } },
  LoadCase { "SamplerArrayInASample", 2, "%d = DescriptorLoad void %t %c0\n%s2 = DescriptorLoad void %smp",
    "%use = ImageSample f32x4 %d %s2 null %uv null %f0 null null null null null",
    { whole("DclSampler", "2", "ImageSample") } },
  LoadCase { "UavArrayWritten", 4, "%d = DescriptorLoad void %b null", "BufferStore void %d %c0 %c0 4",
    { whole("DclUav", "4", "BufferStore") } },
  LoadCase { "CounterOfAnArray", 2, "%d = DescriptorLoad void %ctr null", "%use = CounterAtomic u32 %d 13",
    { whole("DclUavCounter", "2", "CounterAtomic") } },
  LoadCase { "ConstantBufferArrayRead", 2, "%d = DescriptorLoad void %cb null", "%use = BufferLoad u32x4 %d %c0",
    { whole("DclCbv", "2", "BufferLoad") } },
  // Nothing reads it: the removal of unused ops takes it away.
  LoadCase { "UnusedArrayLoad", 2, "%d = DescriptorLoad void %t null", "", { } }),
  [] (const testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

}
