/*
 * Covers two rewrites of shader outputs: packing tessellation locations into a dense range, and
 * removing outputs whose keys are not in a given map. Programs are parsed from text, changed in
 * place by the pass, and then compared as printed text or by running them next to a reference. For
 * the packing, the map of the hull outputs is taken before the hull's own locations change,
 * because the domain stage is renumbered from that same map.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"
#include "irkit/interp/differential.h"
#include "irkit/recording_logger.h"

namespace irkit::test {

using namespace ir;

namespace {

// Operand 1 of an output or input declaration is its location. The result follows the order of the
// names passed in.
std::vector<uint32_t> locations(const IrProgram& program, std::initializer_list<const char*> names) {
  std::vector<uint32_t> result;
  for (const char* name : names)
    result.push_back(uint32_t(program.builder.getOp(program[name]).getOperand(1).getValue()));
  return result;
}

// The arrays of three hold a value per control point, the two without an array belong to the
// patch. Both groups start at location 0 and have gaps for the packing to close.
const char* PatchDeclarations = R"(
  %cp0 = DclOutput f32x4[3] %ep 0 0
  %cp2 = DclOutput f32x4[3] %ep 2 0
  %cp5 = DclOutput f32x4[3] %ep 5 0
  %p0 = DclOutput f32x4 %ep 0 0
  %p3 = DclOutput f32 %ep 3 0
  %tess = DclOutputBuiltIn f32[4] %ep 14
)";

TEST(IrkitIoPatchConstants, HullAndDomainShareOneDenseNumbering) {
  IrProgram hull = parseStage(8, PatchDeclarations, "");
  IoMap hullOutputs = IoMap::forOutputs(hull.builder, 0);
  EXPECT_TRUE(IoPass(hull.builder).assignPatchConstantLocations(hullOutputs));
  // Control point locations 0, 2 and 5 become 0, 1 and 2. The patch constants at 0 and 3 follow as
  // 3 and 4, so the groups no longer share numbers.
  EXPECT_EQ((std::vector<uint32_t> { 0, 1, 2, 3, 4 }), locations(hull, { "cp0", "cp2", "cp5", "p0", "p3" }));
  // For a built-in, operand 1 is its number and not a location, so it has to survive.
  EXPECT_EQ(14u, hull.builder.getOp(hull["tess"]).getOperand(1).getValue());

  // Declaration order and array size differ from the hull shader and must not influence the
  // numbers. For %cp4 the written locations 0 and 2 lie below, so it becomes 2, the same as %cp5.
  IrProgram domain = parseStage(16, R"(
    %cp2 = DclInput f32x4[32] %ep 2 0 0
    %cp5 = DclInput f32x4[32] %ep 5 0 0
    %cp4 = DclInput f32x4[32] %ep 4 0 0
    %p3 = DclInput f32 %ep 3 0 0
    %p0 = DclInput f32x4 %ep 0 0 0
  )", "");
  EXPECT_TRUE(IoPass(domain.builder).assignPatchConstantLocations(hullOutputs));
  // A location the hull shader does not write still counts the ones below.
  EXPECT_EQ((std::vector<uint32_t> { 1, 2, 2, 4, 3 }), locations(domain, { "cp2", "cp5", "cp4", "p3", "p0" }));

  // Stages other than hull and domain have nothing to pack; for this vertex shader the call
  // succeeds without a change.
  IrProgram vertex = parseStage(2, PatchDeclarations, "");
  std::string before = printProgram(vertex.builder);
  EXPECT_TRUE(IoPass(vertex.builder).assignPatchConstantLocations(hullOutputs));
  EXPECT_EQ(before, printProgram(vertex.builder));
}

TEST(IrkitIoPatchConstants, RunningOutOfLocationsChangesNothing) {
  std::string declarations;
  for (uint32_t i = 0; i < 30; i++)
    declarations += "DclOutput f32x4[3] %ep " + std::to_string(i) + " 0\n";
  // Thirty control point outputs and three patch constants together would need 33 locations.
  declarations += "%pa = DclOutput f32 %ep 0 0\n%pb = DclOutput f32 %ep 1 0\n%pc = DclOutput f32 %ep 2 0\n";
  IrProgram hull = parseStage(8, declarations, "");
  std::string before = printProgram(hull.builder);
  // The logger is not handed to the pass, so it has to exist before the call to catch the message.
  irkit::test::RecordingLogger log;
  EXPECT_FALSE(IoPass(hull.builder).assignPatchConstantLocations(IoMap::forOutputs(hull.builder, 0)));
  EXPECT_EQ(std::vector<std::string> { "No free patch constant location found." }, log.errors);
  // The shortage must be noticed before the first location is rewritten, or the program would be
  // left half renumbered.
  EXPECT_EQ(before, printProgram(hull.builder));
}

// %o2 is the output that the tests below drop. Its Semantic has to go with it, or it would refer
// to a removed definition.
const char* RenderTargets = R"(
  %o0 = DclOutput f32x4 %ep 0 0
  %o1 = DclOutput f32x4 %ep 1 0
  %o2 = DclOutput f32x4 %ep 2 0
  Semantic void %o2 0 "SV_Target"
  %in = DclInput f32x4 %ep 0 0 0
  %c0 = Constant u32 0
)";

// Full masks at locations 0 and 1. Location 2 is absent, which marks it as unread.
IoMap keepTargets01() {
  IoMap keep;
  keep.add(IoKey::fromBits(0x0F00), { });
  keep.add(IoKey::fromBits(0x0F01), { });
  return keep;
}

TEST(IrkitIoOutputDemotion, UnreadOutputsGoWithTheirStoresAndValues) {
  IrProgram program = parseStage(1, RenderTargets, R"(
    %v = InputLoad f32x4 %in null
    %w = FMul f32x4 %v %v
    OutputStore void %o0 null %v
    OutputStore void %o1 null %v
    OutputStore void %o2 null %w
  )");
  IrProgram reference = parseStage(1, RenderTargets, R"(
    %v = InputLoad f32x4 %in null
    OutputStore void %o0 null %v
    OutputStore void %o1 null %v
  )");
  EXPECT_TRUE(IoPass(program.builder).demoteUnmappedOutputs(keepTargets01()));
  // Remaining instructions keep their ids, so the gaps show what went: %4 with its semantic %5,
  // the unused constant %7, the product %11 and the store %14. The product had no use besides that
  // store.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %8 1
    %2 = DclOutput f32x4 %1 0 0
    %3 = DclOutput f32x4 %1 1 0
    %6 = DclInput f32x4 %1 0 0 0
    %8 = Function void
    %9 = Label void 0
    %10 = InputLoad f32x4 %6 null
    %12 = OutputStore void %2 null %10
    %13 = OutputStore void %3 null %10
    %15 = Return void
    %16 = FunctionEnd void
  )"), printProgram(program.builder));
  // Both programs get the same random environment; the reference was written without a store to
  // %o2, so the outputs can be compared directly.
  for (uint64_t seed = 1; seed <= 20; seed++) {
    irkit::test::interp::Environment environment = irkit::test::interp::makeRandomEnvironment(reference.builder, seed);
    EXPECT_EQ(irkit::test::outputsByComponent(reference.builder, irkit::test::runShader(reference.builder, environment)),
      irkit::test::outputsByComponent(program.builder, irkit::test::runShader(program.builder, environment)));
  }
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));

  std::string before = printProgram(program.builder);
  // The result tells whether something was demoted, so a second run returns false.
  EXPECT_FALSE(IoPass(program.builder).demoteUnmappedOutputs(keepTargets01()));
  EXPECT_EQ(before, printProgram(program.builder));
}

TEST(IrkitIoOutputDemotion, ReadBackOutputsBecomeScratch) {
  IrProgram program = parseStage(1, RenderTargets, R"(
    %v = InputLoad f32x4 %in null
    OutputStore void %o2 %c0 %v
    %r = OutputLoad f32x4 %o2 null
    OutputStore void %o0 null %r
  )");
  // The pass edits in place, so the copy to compare with is made through text beforehand.
  IrProgram reference = parseIr(printIr(program.builder));
  EXPECT_TRUE(IoPass(program.builder).demoteUnmappedOutputs(keepTargets01()));
  // %r still needs the stored value, so the accesses cannot simply vanish. The declaration keeps
  // id %4 but becomes scratch memory, and the store and the load are redirected to it with their
  // addresses unchanged.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %8 1
    %2 = DclOutput f32x4 %1 0 0
    %3 = DclOutput f32x4 %1 1 0
    %4 = DclScratch f32x4 %1
    %6 = DclInput f32x4 %1 0 0 0
    %7 = Constant u32 0
    %8 = Function void
    %9 = Label void 0
    %10 = InputLoad f32x4 %6 null
    %11 = ScratchStore void %4 %7 %10
    %12 = ScratchLoad f32x4 %4 null
    %13 = OutputStore void %2 null %12
    %14 = Return void
    %15 = FunctionEnd void
  )"), printProgram(program.builder));
  // The kept outputs hold what they held.
  irkit::test::interp::Environment environment = irkit::test::inputsFromComponents(reference.builder,
    { { { 0, 0 }, 1 }, { { 0, 1 }, 2 }, { { 0, 2 }, 3 }, { { 0, 3 }, 4 } });
  ComponentValues expected = irkit::test::outputsByComponent(reference.builder,
    irkit::test::runShader(reference.builder, environment));
  // Locations 0 and 2 are written with four components each; %o1 is declared but not stored.
  EXPECT_EQ(8u, expected.size());
  // The demoted target is no output any more, so its values leave the expectation.
  for (uint32_t c = 0; c < 4; c++)
    expected.erase({ 2u, c });
  EXPECT_EQ(expected, irkit::test::outputsByComponent(program.builder, irkit::test::runShader(program.builder, environment)));
}

TEST(IrkitIoOutputDemotion, KeysMatchByOverlappingMasksAndPatchFlag) {
  IrProgram vertex = parseStage(2, R"(
    %yz = DclOutput f32x2 %ep 1 1
    %zw = DclOutput f32x2 %ep 1 2
  )", "");
  IoMap keep;
  keep.add(IoKey::fromBits(0x0301), { });
  // Masks need to overlap, not to be equal: 0x3 meets %yz (0x6) in component 1 but shares nothing
  // with %zw (0xC).
  EXPECT_TRUE(IoPass(vertex.builder).demoteUnmappedOutputs(keep));
  std::string after = printProgram(vertex.builder);
  EXPECT_NE(std::string::npos, after.find("DclOutput f32x2 %1 1 1"));
  EXPECT_EQ(std::string::npos, after.find("DclOutput f32x2 %1 1 2"));

  IrProgram hull = parseStage(8, R"(
    %cp = DclOutput f32x4[3] %ep 1 0
    %patch = DclOutput f32x4 %ep 1 0
  )", "");
  IoMap ordinary;
  ordinary.add(IoKey::fromBits(0x0F01), { });
  // Both outputs have location 1 and a full mask. The patch flag makes their keys 0x0F01 and
  // 0x0F41, so the kept key saves the control point array alone.
  EXPECT_TRUE(IoPass(hull.builder).demoteUnmappedOutputs(ordinary));
  after = printProgram(hull.builder);
  EXPECT_NE(std::string::npos, after.find("DclOutput f32x4[3] %1 1 0"));
  EXPECT_EQ(std::string::npos, after.find("DclOutput f32x4 %1 1 0"));
}

}

}
