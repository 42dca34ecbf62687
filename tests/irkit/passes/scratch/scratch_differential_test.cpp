#include <functional>

#include <gtest/gtest.h>

#include "irkit/interp/differential.h"
#include "irkit/passes/remove_unused_pass.h"
#include "irkit/passes/scratch/scratch_test.h"
#include "irkit/spirv/spirv_test_utils.h"

using namespace irkit::ir;
using irkit::test::IrProgram;
using irkit::test::IrShaderScratchOptions;
using irkit::test::printIr;

namespace {

// A loop over %i from 0 to 4 whose body is the given code; the rest runs
// after it. %k and %r are computed from the input: %r is an index from 0
// to 7, so reads and writes land inside and outside the arrays.
std::string loopProgram(const std::string& declarations, const std::string& body, const std::string& after) {
  return R"(
    %ep = EntryPoint void %main 1
    %in = DclInput u32 %ep 0 0 1
    %out = DclOutput u32 %ep 0 0
    %c0 = Constant u32 0
    %c1 = Constant u32 1
    %c2 = Constant u32 2
    %c3 = Constant u32 3
    %c4 = Constant u32 4
    %c7 = Constant u32 7
  )" + declarations + R"(
    %main = Function void
    %entry = Label void 0
    %k = InputLoad u32 %in null
    %r = IAnd u32 %k %c7
    Branch void %header
    %header = Label void %merge %continue 2
    %i = Phi u32 %entry %c0 %continue %next
    %done = UGe bool %i %c4
    BranchConditional void %done %merge %body
    %body = Label void 0
  )" + body + R"(
    Branch void %continue
    %continue = Label void 0
    %next = IAdd u32 %i %c1
    Branch void %header
    %merge = Label void 0
  )" + after + R"(
    Return void
    FunctionEnd void
  )";
}

struct DifferentialCase {
  const char* name;
  std::string program;
};

using Step = std::function<bool(Builder&, const ScratchPass::Options&)>;

const std::pair<const char*, Step> Steps[] = {
  { "cbv arrays", ScratchPass::runCbvArraysPass },
  { "constant arrays", ScratchPass::runConstantArraysPass },
  { "promotion", ScratchPass::runPromoteArraysPass },
  { "bounds checks", ScratchPass::runBoundsCheckPass },
};

class IrkitScratchDifferential : public testing::TestWithParam<DifferentialCase> { };

TEST_P(IrkitScratchDifferential, KeepsWhatTheShaderReads) {
  IrProgram original = irkit::test::parseScratchIr(GetParam().program);
  ASSERT_TRUE(irkit::test::collectAllErrors(original.builder).empty()) << printIr(original.builder);

  // Sub-step by sub-step, each result checked on its own.
  IrProgram program = irkit::test::parseScratchIr(GetParam().program);
  for (const auto& [name, step] : Steps) {
    step(program.builder, IrShaderScratchOptions);
    EXPECT_EQ(std::vector<std::string> { }, irkit::test::collectAllErrors(program.builder))
      << "after " << name << "\n" << printIr(program.builder);
    EXPECT_EQ("", irkit::test::interp::compareOnRandomEnvironments(original.builder, program.builder))
      << "after " << name;
  }

  // The whole pass in one run gives the same program.
  IrProgram whole = irkit::test::parseScratchIr(GetParam().program);
  EXPECT_TRUE(ScratchPass::runPass(whole.builder, IrShaderScratchOptions));
  EXPECT_EQ(printIr(program.builder), printIr(whole.builder));

  RemoveUnusedPass::runPass(whole.builder);
  irkit::test::Lowering lowered = irkit::test::lowerProgram(whole.builder);
  ASSERT_TRUE(lowered.succeeded) << testing::PrintToString(lowered.errors) << printIr(whole.builder);
  EXPECT_TRUE(irkit::test::passesSpirvVal(lowered.words)) << printIr(whole.builder);
}

const char* BufferDeclarations = R"(
  %cb = DclCbv u32x4[16] %ep 0 0 1
  %c5 = Constant u32 5
  %c6 = Constant u32 6
)";

INSTANTIATE_TEST_SUITE_P(Programs, IrkitScratchDifferential, testing::Values(
  // Too large to promote with a computed store: bounds checks guard the
  // store and clamp the read.
  DifferentialCase { "LoopFilledReadAtComputedIndex", loopProgram("%s = DclScratch u32[4] %ep\n",
    "%x = IMul u32 %i %k\nScratchStore void %s %i %x\n",
    "%v = ScratchLoad u32 %s %r\nOutputStore void %out null %v\n") },
  // Small enough to become temporaries.
  DifferentialCase { "SmallLoopFilledArray", loopProgram("%s = DclScratch u32[2] %ep\n",
    "%x = IAdd u32 %i %k\nScratchStore void %s %i %x\n",
    "%v = ScratchLoad u32 %s %r\nOutputStore void %out null %v\n") },
  // A write at a computed index inside the loop body, read back in it.
  DifferentialCase { "WrittenAndReadInTheLoop", loopProgram("%s = DclScratch u32[3] %ep\n",
    "ScratchStore void %s %r %i\n%y = ScratchLoad u32 %s %c0\n",
    "%v = ScratchLoad u32 %s %c2\nOutputStore void %out null %v\n") },
  // A copy of constant-buffer elements 5, 6 and 7 read at a computed index.
  DifferentialCase { "CopiedFromTheConstantBuffer", loopProgram(std::string(BufferDeclarations) + "%s = DclScratch u32[3] %ep\n",
    "", R"(
      %d = DescriptorLoad void %cb %c0
      %row5 = BufferLoad u32x4 %d %c5
      %x5 = CompositeExtract u32 %row5 %c1
      ScratchStore void %s %c0 %x5
      %row6 = BufferLoad u32x4 %d %c6
      %x6 = CompositeExtract u32 %row6 %c1
      ScratchStore void %s %c1 %x6
      %row7 = BufferLoad u32x4 %d %c7
      %x7 = CompositeExtract u32 %row7 %c1
      ScratchStore void %s %c2 %x7
      %v = ScratchLoad u32 %s %r
      OutputStore void %out null %v
    )") },
  // Only elements 1 and 2 of four come from the buffer, from elements r+1
  // and r+2 of a computed r.
  DifferentialCase { "PartlyCopiedAtAComputedBase", loopProgram(std::string(BufferDeclarations) + "%s = DclScratch u32[4] %ep\n",
    "", R"(
      %d = DescriptorLoad void %cb %c0
      %base = IAnd u32 %k %c3
      %e1 = IAdd u32 %base %c1
      %e2 = IAdd u32 %base %c2
      %row1 = BufferLoad u32x4 %d %e1
      %x1 = CompositeExtract u32 %row1 %c2
      ScratchStore void %s %c1 %x1
      %row2 = BufferLoad u32x4 %d %e2
      %x2 = CompositeExtract u32 %row2 %c2
      ScratchStore void %s %c2 %x2
      %v = ScratchLoad u32 %s %r
      OutputStore void %out null %v
    )") },
  // A table of constants read at a computed index: promoted to a chain.
  DifferentialCase { "ConstantTable", loopProgram("%s = DclScratch u32[4] %ep\n%c9 = Constant u32 9\n",
    "", R"(
      ScratchStore void %s %c0 %c9
      ScratchStore void %s %c1 %c9
      ScratchStore void %s %c3 %c4
      %v = ScratchLoad u32 %s %r
      OutputStore void %out null %v
    )") },
  // Too large for the chain: the constant grows and the read is clamped.
  DifferentialCase { "LargeConstantTable", loopProgram("%s = DclScratch u32[6] %ep\n",
    "", R"(
      ScratchStore void %s %c0 %c7
      ScratchStore void %s %c2 %c3
      ScratchStore void %s %c4 %c1
      %v = ScratchLoad u32 %s %r
      OutputStore void %out null %v
    )") },
  // An array constant of the program read at a computed index.
  DifferentialCase { "DeclaredConstantArray", loopProgram("%a = Constant u32[3] 8 0 8\n",
    "", "%v = ConstantLoad u32 %a %r\nOutputStore void %out null %v\n") },
  DifferentialCase { "DeclaredLargeConstantArray", loopProgram("%a = Constant u32[7] 1 2 3 4 5 6 7\n",
    "%w = ConstantLoad u32 %a %i\n", "%v = ConstantLoad u32 %a %r\nOutputStore void %out null %v\n") },
  // Vectors written whole at constant elements, read two components at a
  // computed element.
  DifferentialCase { "VectorsReadAtElementAndComponent", loopProgram(
    "%s = DclScratch u32x4[3] %ep\n%e0 = Constant u32x2 0 0\n%e2 = Constant u32x2 2 0\n", "", R"(
      %vec = CompositeConstruct u32x4 %k %r %c3 %k
      ScratchStore void %s %e0 %vec
      ScratchStore void %s %e2 %vec
      %at = CompositeConstruct u32x2 %r %c1
      %pair = ScratchLoad u32x2 %s %at
      %a = CompositeExtract u32 %pair %c0
      %b = CompositeExtract u32 %pair %c1
      %v = IAdd u32 %a %b
      OutputStore void %out null %v
    )") },
  // Vectors stored at computed elements: too many to promote, so both the
  // store and the read are checked.
  DifferentialCase { "VectorsStoredAtComputedElements", loopProgram("%s = DclScratch u32x4[4] %ep\n",
    R"(
      %vec = CompositeConstruct u32x4 %i %k %i %k
      ScratchStore void %s %i %vec
    )", R"(
      %rat = CompositeConstruct u32x2 %r %c2
      %v = ScratchLoad u32 %s %rat
      OutputStore void %out null %v
    )") },
  // Components the shader computes, written in the loop and read after
  // it: small enough to promote, but kept in memory.
  DifferentialCase { "ComputedComponents", loopProgram("%s = DclScratch u32x4[2] %ep\n",
    R"(
      %ei = IAnd u32 %i %c1
      %vec = CompositeConstruct u32x4 %k %i %k %i
      ScratchStore void %s %ei %vec
      %at = CompositeConstruct u32x2 %ei %i
      ScratchStore void %s %at %r
    )", R"(
      %comp = IAnd u32 %k %c3
      %rat = CompositeConstruct u32x2 %c1 %comp
      %v = ScratchLoad u32 %s %rat
      OutputStore void %out null %v
    )") },
  // A table of constant vectors read at a computed component.
  DifferentialCase { "ConstantTableAtComputedComponent", loopProgram(
    "%s = DclScratch u32x2[2] %ep\n%t0 = Constant u32x2 9 4\n%t1 = Constant u32x2 7 3\n", "", R"(
      ScratchStore void %s %c0 %t0
      ScratchStore void %s %c1 %t1
      %e = IAnd u32 %k %c1
      %half = UShr u32 %k %c1
      %comp = IAnd u32 %half %c1
      %at = CompositeConstruct u32x2 %e %comp
      %v = ScratchLoad u32 %s %at
      OutputStore void %out null %v
    )") },
  // Two dimensions, written at constant positions, read at computed ones.
  DifferentialCase { "TwoDimensions", loopProgram("%s = DclScratch u32[3][2] %ep\n%p01 = Constant u32x2 0 1\n"
    "%p12 = Constant u32x2 1 2\n", "", R"(
      ScratchStore void %s %p01 %k
      ScratchStore void %s %p12 %r
      %j = UShr u32 %k %c3
      %jr = IAnd u32 %j %c3
      %at = CompositeConstruct u32x2 %jr %r
      %v = ScratchLoad u32 %s %at
      OutputStore void %out null %v
    )") },
  // Constant indices throughout: promoted whatever the size.
  DifferentialCase { "ConstantIndexedLargeArray", loopProgram("%s = DclScratch u32[64] %ep\n%c63 = Constant u32 63\n",
    "", R"(
      ScratchStore void %s %c63 %k
      ScratchStore void %s %c2 %r
      %a = ScratchLoad u32 %s %c63
      %b = ScratchLoad u32 %s %c2
      %v = IAdd u32 %a %b
      OutputStore void %out null %v
    )") }),
  [](const testing::TestParamInfo<DifferentialCase>& info) { return std::string(info.param.name); });

}
