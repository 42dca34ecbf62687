/*
 * Checks how IoPass lowers transform feedback: each captured component becomes a scalar output of
 * its own with an xfb declaration, and stores to the source output are mirrored to it. Tests parse
 * a program, run the pass on its builder in place, then compare the printed program with a golden
 * text or the interpreted outputs with those from before. The last argument of
 * lowerTransformFeedback is the rasterized stream, with -1 for none; it decides which original
 * outputs survive and which locations are taken.
 */
#include <gtest/gtest.h>

#include "irkit/passes/io/io_test.h"

namespace irkit::test {

using namespace ir;

namespace {

const char* CapturedShader = R"(
  %pos = DclOutput f32x4 %ep 0 0
  %tex = DclOutput f32x4 %ep 1 0
  Semantic void %tex 0 "TEXCOORD"
  %in = DclInput f32x4 %ep 0 0
)";

// The outputs get different values, so a capture from the wrong one shows up: for the input 1, 2,
// 3, 4, %tex holds 2, 4, 6, 8.
const char* CapturedCode = R"(
  %v = InputLoad f32x4 %in null
  %w = FAdd f32x4 %v %v
  OutputStore void %pos null %v
  OutputStore void %tex null %w
)";

// Mask 0x3 captures x and y, which land at byte offsets 16 and 20 of a 32-byte vertex. The
// lower-case name still has to match the shader's TEXCOORD.
IoXfbEntry texcoordEntry() {
  return IoXfbEntry { .semanticName = "texcoord", .semanticIndex = 0, .componentMask = 0x3, .stream = 0,
    .buffer = 0, .offset = 16, .stride = 32 };
}

TEST(IrkitIoXfb, CapturedComponentsBecomeScalarOutputsWithMirroredStores) {
  IrProgram program = parseStage(2, CapturedShader, CapturedCode);
  ComponentValues before = irkit::test::runWithCountingInput(program.builder);
  IoXfbEntry entry = texcoordEntry();
  EXPECT_TRUE(IoPass(program.builder).lowerTransformFeedback(1, &entry, 0));
  // Both original outputs are rasterized and keep locations 0 and 1, so the captured scalars share
  // location 2 as components 0 and 1. Each mirrored store sits in front of the store it copies.
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %6 2
    %2 = DclOutput f32x4 %1 0 0
    %14 = DclOutput f32 %1 2 0 0
    %15 = DclXfb void %14 0 32 16
    %19 = DclOutput f32 %1 2 1 0
    %20 = DclXfb void %19 0 32 20
    %3 = DclOutput f32x4 %1 1 0
    %4 = Semantic void %3 0 4923084544520242516
    %5 = DclInput f32x4 %1 0 0
    %16 = Constant u32 0
    %21 = Constant u32 1
    %6 = Function void
    %7 = Label void 0
    %8 = InputLoad f32x4 %5 null
    %9 = FAdd f32x4 %8 %8
    %10 = OutputStore void %2 null %8
    %17 = CompositeExtract f32 %9 %16
    %18 = OutputStore void %14 null %17
    %22 = CompositeExtract f32 %9 %21
    %23 = OutputStore void %19 null %22
    %11 = OutputStore void %3 null %9
    %12 = Return void
    %13 = FunctionEnd void
  )"), printProgram(program.builder));
  ComponentValues after = irkit::test::runWithCountingInput(program.builder);
  // Comparing whole maps also proves that the original outputs are unchanged and that nothing else
  // was written. The two added entries are 2.0 and 4.0 for the counting input.
  ComponentValues expected = before;
  expected[{ 2, 0 }] = before[{ 1, 0 }];
  expected[{ 2, 1 }] = before[{ 1, 1 }];
  EXPECT_EQ(expected, after);
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoXfb, WithoutARasterizedStreamTheCapturedOutputIsDemoted) {
  IrProgram program = parseStage(2, CapturedShader, CapturedCode);
  ComponentValues before = irkit::test::runWithCountingInput(program.builder);
  IoXfbEntry entry = texcoordEntry();
  EXPECT_TRUE(IoPass(program.builder).lowerTransformFeedback(1, &entry, -1));
  std::string after = printProgram(program.builder);
  // Neither vector output may remain: %pos is not captured, and %tex lives on only as its two
  // scalars.
  EXPECT_EQ(std::string::npos, after.find("DclOutput f32x4")) << after;
  // Nothing is reserved: the captured scalars start at location 0.
  EXPECT_EQ((ComponentValues { { { 0, 0 }, before[{ 1, 0 }] }, { { 0, 1 }, before[{ 1, 1 }] } }),
    irkit::test::runWithCountingInput(program.builder));
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoXfb, DynamicComponentStoresChangeOnlyTheMatchingComponent) {
  IrProgram program = parseStage(2, R"(
    %tex = DclOutput f32x4 %ep 1 0
    Semantic void %tex 0 "TEXCOORD"
    %in = DclInput f32x4 %ep 0 0
    %sel = DclInput u32 %ep 1 0
    %c0 = Constant u32 0
    %c1 = Constant u32 1
  )", R"(
    %v = InputLoad f32x4 %in null
    %x = CompositeExtract f32 %v %c0
    %y = CompositeExtract f32 %v %c1
    %i = InputLoad u32 %sel null
    OutputStore void %tex %c0 %x
    OutputStore void %tex %c1 %x
    OutputStore void %tex %i %y
  )");
  // The pass rewrites its builder in place, so a second program is parsed from the printed text
  // beforehand to serve as the unlowered reference.
  IrProgram reference = parseIr(printIr(program.builder));
  IoXfbEntry entry = texcoordEntry();
  EXPECT_TRUE(IoPass(program.builder).lowerTransformFeedback(1, &entry, 0));
  std::string after = printProgram(program.builder);
  // With an index known only at run time, the lowered code has to compare it with the captured
  // component and select the value to store.
  EXPECT_NE(std::string::npos, after.find("IEq bool")) << after;
  EXPECT_NE(std::string::npos, after.find("Select f32")) << after;
  // The inputs are x = 1 and y = 2. Selector 0 gives the captured pair (2, 1), selector 1 gives
  // (1, 2), and 2 and 7 leave it at (1, 1), as they name no captured component.
  for (uint32_t selector : { 0u, 1u, 2u, 7u }) {
    ComponentValues inputs = { { { 0, 0 }, 0x3f800000 }, { { 0, 1 }, 0x40000000 }, { { 1, 0 }, selector } };
    ComponentValues before = irkit::test::outputsByComponent(reference.builder,
      irkit::test::runShader(reference.builder, irkit::test::inputsFromComponents(reference.builder, inputs)));
    ComponentValues lowered = irkit::test::outputsByComponent(program.builder,
      irkit::test::runShader(program.builder, irkit::test::inputsFromComponents(program.builder, inputs)));
    // Only location 1 is taken by the rasterized %tex, so the captured scalars move into the free
    // location 0.
    EXPECT_EQ((before[{ 1, 0 }]), (lowered[{ 0, 0 }])) << selector;
    EXPECT_EQ((before[{ 1, 1 }]), (lowered[{ 0, 1 }])) << selector;
  }
  EXPECT_TRUE(irkit::test::lowersToValidSpirv(program.builder));
}

TEST(IrkitIoXfb, LocationsAreGivenOutPerBuffer) {
  XfbLocationTable table;
  table.fill({ uint8_t(0), uint8_t(0xff) });
  // Location 0 starts out full and must be skipped, although its second value equals the buffer
  // asked for.
  table[0] = { uint8_t(0xff), uint8_t(0) };
  std::vector<std::pair<int32_t, int32_t>> given;
  for (uint32_t i = 0; i < 5; i++)
    given.push_back(allocateXfbLocation(table, 0));
  // A location serves one buffer only. Buffer 1 cannot use the three components left in location 2
  // and gets location 3, after which buffer 0 goes on at component 1 of location 2.
  given.push_back(allocateXfbLocation(table, 1));
  given.push_back(allocateXfbLocation(table, 0));
  EXPECT_EQ((std::vector<std::pair<int32_t, int32_t>> { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 1, 3 }, { 2, 0 }, { 3, 0 },
    { 2, 1 } }), given);

  // With every location full, the pair of -1 reports the failure.
  table.fill({ uint8_t(0xff), uint8_t(0) });
  EXPECT_EQ((std::pair<int32_t, int32_t> { -1, -1 }), allocateXfbLocation(table, 0));
}

TEST(IrkitIoXfb, GeometryStreamsWithoutOutputsLoseTheirEmits) {
  IrProgram program = parseStage(4, R"(
    SetGsOutputPrimitive void %ep 3 3
    %a = DclOutput f32x4 %ep 0 0 0
    %b = DclOutput f32x4 %ep 1 0 1
    %in = DclInput f32x4 %ep 0 0
  )", R"(
    %v = InputLoad f32x4 %in null
    OutputStore void %a null %v
    EmitVertex void 0
    OutputStore void %b null %v
    EmitVertex void 1
    EmitPrimitive void 0
    EmitPrimitive void 1
  )");
  // No entries are passed, so %b on stream 1 is neither captured nor rasterized. Its declaration,
  // store, vertex emit and primitive emit all go, and the stream mask of SetGsOutputPrimitive
  // shrinks from 3 to 1.
  EXPECT_TRUE(IoPass(program.builder).lowerTransformFeedback(0, nullptr, 0));
  EXPECT_EQ(normalizeIr(R"(
    %1 = EntryPoint void %6 4
    %2 = SetGsOutputPrimitive void %1 3 1
    %3 = DclOutput f32x4 %1 0 0 0
    %5 = DclInput f32x4 %1 0 0
    %6 = Function void
    %7 = Label void 0
    %8 = InputLoad f32x4 %5 null
    %9 = OutputStore void %3 null %8
    %10 = EmitVertex void 0
    %13 = EmitPrimitive void 0
    %15 = Return void
    %16 = FunctionEnd void
  )"), printProgram(program.builder));
}

TEST(IrkitIoXfb, OutputsThatCannotBePlacedLeaveTheProgramUnchanged) {
  // A rasterized output at location 40 names no location slot.
  IrProgram far = parseStage(2, std::string(CapturedShader) + "%far = DclOutput f32 %ep 40 0\n", CapturedCode);
  std::string before = printProgram(far.builder);
  IoXfbEntry entry = texcoordEntry();
  EXPECT_FALSE(IoPass(far.builder).lowerTransformFeedback(1, &entry, 0));
  EXPECT_EQ(before, printProgram(far.builder));

  // 31 rasterized locations of stream 0 leave room for the four components
  // of the first entry, not for the two more of the second.
  std::string outputs = CapturedShader;
  // Locations 2 to 30 join %pos and %tex at 0 and 1. Location 31 belongs to %tex2 on stream 1,
  // which is not rasterized, so it is the one location left for captures.
  for (uint32_t location = 2; location < 31; location++)
    outputs += "DclOutput f32x4 %ep " + std::to_string(location) + " 0\n";
  outputs += "%tex2 = DclOutput f32x4 %ep 31 0 1\nSemantic void %tex2 1 \"TEXCOORD\"\n";
  IrProgram full = parseStage(4, outputs, CapturedCode);
  before = printProgram(full.builder);
  IoXfbEntry entries[2] = { texcoordEntry(), texcoordEntry() };
  // Four components fill location 31 completely, so the second entry fails after the first has
  // already been placed. The comparison below shows that no part of the first remains in the
  // program.
  entries[0].componentMask = 0xf;
  entries[1].semanticIndex = 1;
  entries[1].stream = 1;
  entries[1].offset = 0;
  EXPECT_FALSE(IoPass(full.builder).lowerTransformFeedback(2, entries, 0));
  EXPECT_EQ(before, printProgram(full.builder));

  // An entry whose semantic no output carries.
  IrProgram missing = parseStage(2, CapturedShader, CapturedCode);
  before = printProgram(missing.builder);
  IoXfbEntry unknown = texcoordEntry();
  unknown.semanticIndex = 3;
  // An unmatched entry is not an error: the call returns true, unlike the cases above, and
  // captures nothing.
  EXPECT_TRUE(IoPass(missing.builder).lowerTransformFeedback(1, &unknown, 0));
  EXPECT_EQ(before, printProgram(missing.builder));
}

}

}
